/*
 * Asks the X server, over a connection opened and closed within each call, how far below the
 * root's top a window's inside and its outermost ancestor stand.
 */
#include "tests/ui/shell/x11_frame.hpp"

#include <X11/Xlib.h>

namespace vistrel::test {

std::optional<ServerFrame> serverFrameOf(const std::string& displayName, unsigned long window) {
    Display* d = XOpenDisplay(displayName.c_str());
    if (!d) return std::nullopt;
    std::optional<ServerFrame> result;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes;
    // A mapped window under an unmapped ancestor is not viewable either, so the result stays empty
    // and a caller can poll.
    if (XGetWindowAttributes(d, window, &attributes) && attributes.map_state == IsViewable) {
        int x = 0, clientTop = 0;
        Window child = 0;
        XTranslateCoordinates(d, window, root, 0, 0, &x, &clientTop, &child);
        // Climb to the child of the root: the manager's frame (the window itself unframed).
        Window top = window;
        // A manager may nest the window several levels deep, so one step up is not enough.
        for (;;) {
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, top, &rootReturn, &parent, &children, &count)) break;
            if (children) XFree(children);
            if (parent == 0 || parent == root) break;
            top = parent;
        }
        int frameTop = 0;
        // Unframed, top is still the window itself and both values are equal; a frame at 540 with
        // a 20 pixel title bar gives 540 and 560.
        XTranslateCoordinates(d, top, root, 0, 0, &x, &frameTop, &child);
        result = ServerFrame{frameTop, clientTop};
    }
    XCloseDisplay(d);
    return result;
}

} // namespace vistrel::test
