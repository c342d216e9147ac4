#pragma once
// Other programs' windows, as far as the display keys need them.

#include <cstdint>
#include <optional>

#include "core/common/geometry.hpp"

namespace vistrel::os {

class Windows {
public:
    virtual ~Windows() = default;
    // The frame (with its decorations, global points) of the window that has the focus;
    // nothing when there is none or it cannot be read.
    virtual std::optional<Rect> focusedWindowFrame() = 0;
    // Puts one of the program's own top-level windows (its native id), one that the window
    // manager leaves alone, exactly over `global` (global points, whole pixels): for an area
    // the toolkit's scaled coordinates cannot express. False when this can't be done here.
    virtual bool placeOwnWindow(std::uintptr_t window, const Rect& global) = 0;
};

} // namespace vistrel::os
