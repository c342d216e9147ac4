#pragma once
// Whether the desktop blends see-through windows with what lies beneath them. On X11 that
// takes a compositing manager; without one a half-transparent window shows solid, so a
// dimming overlay would black the screen out. A compositing manager may quit or start at
// any time: the backend follows it and tells its listeners (subscription.hpp).

#include <functional>

#include "os/display/subscription.hpp"

namespace vistrel::os {

class Compositing {
public:
    virtual ~Compositing() = default;
    // Cheap: the backend keeps the answer and refreshes it as the desktop changes.
    virtual bool translucentWindows() = 0;
    // Called with the new answer each time it changes.
    virtual Subscription observe(std::function<void(bool translucent)> listener) = 0;
};

} // namespace vistrel::os
