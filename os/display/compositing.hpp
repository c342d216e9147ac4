#pragma once
// Whether the desktop blends see-through windows with what lies beneath them. On X11 that
// takes a compositing manager; without one a half-transparent window shows solid, so a
// dimming overlay would black the screen out.

namespace vistrel::os {

class Compositing {
public:
    virtual ~Compositing() = default;
    virtual bool translucentWindows() = 0;
};

} // namespace vistrel::os
