#pragma once
// Other programs' windows, as far as the display keys need them.

#include <optional>

#include "core/common/geometry.hpp"

namespace vistrel::os {

class Windows {
public:
    virtual ~Windows() = default;
    // The frame (with its decorations, global points) of the window that has the focus;
    // nothing when there is none or it cannot be read.
    virtual std::optional<Rect> focusedWindowFrame() = 0;
};

} // namespace vistrel::os
