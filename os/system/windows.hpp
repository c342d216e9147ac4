#pragma once
// Other programs' windows, as far as the display keys need them.

#include <cstdint>
#include <optional>

#include "core/common/geometry.hpp"

namespace vistrel::os {

// Where the window system has one of the program's own top-level windows, in global points.
struct OwnWindowPlace {
    Rect frame;  // with the window manager's decoration around it (the window itself without one)
    Rect inside; // the window's own area
    bool operator==(const OwnWindowPlace&) const = default;
};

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
    // Where one of the program's own shown top-level windows (its native id) stands as the
    // window system has it: the toolkit's idea may lag behind the window manager's framing.
    // Nothing when it is not shown or this can't be read here.
    virtual std::optional<OwnWindowPlace> ownWindowPlace(std::uintptr_t window) = 0;
};

} // namespace vistrel::os
