#include "os/x11/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>

#include "os/x11/connection.hpp"

namespace vistrel::os::x11 {

namespace {

// The window _NET_ACTIVE_WINDOW names on the root window; 0 when none.
Window activeWindow(Display* d, Window root) {
    const Atom property = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
    if (property == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window window = 0;
    if (XGetWindowProperty(d, root, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (type == XA_WINDOW && format == 32 && count == 1) window = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return window;
}

// The child of the root that holds `window`: the window manager's frame around it, or the
// window itself where nothing frames it.
Window topLevelOf(Display* d, Window root, Window window) {
    for (;;) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, window, &rootReturn, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == 0 || parent == root) return window;
        window = parent;
    }
}

// A viewable window's area on the root window, in pixels: with its border (a frame's
// outline) or without it (a client's inside).
std::optional<Rect> rootArea(Display* d, Window root, Window window, bool withBorder = true) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child)) return std::nullopt;
    const int border = withBorder ? attributes.border_width : 0;
    return Rect{double(x - border), double(y - border), double(attributes.width + 2 * border),
                double(attributes.height + 2 * border)};
}

} // namespace

std::optional<Rect> X11Windows::focusedWindowFrame() {
    Connection& c = screen_->connection();
    Display* d = c.display();
    const Window root = c.root();
    std::optional<Rect> frame;
    c.trap([&] {
        const Window window = activeWindow(d, root);
        if (window != 0) frame = rootArea(d, root, topLevelOf(d, root, window));
    });
    if (!frame || frame->isEmpty()) return std::nullopt;
    const Point origin = screen_->mainRootOrigin();
    frame->x -= origin.x;
    frame->y -= origin.y;
    return frame;
}

std::optional<OwnWindowPlace> X11Windows::ownWindowPlace(std::uintptr_t id) {
    if (id == 0) return std::nullopt;
    Connection& c = screen_->connection();
    Display* d = c.display();
    const Window root = c.root();
    const auto window = static_cast<Window>(id);
    std::optional<Rect> frame, inside;
    // A window that is gone (or not a window) reports an error: nothing.
    if (c.trap([&] {
            inside = rootArea(d, root, window, false);
            if (inside) frame = rootArea(d, root, topLevelOf(d, root, window));
        }) != 0 ||
        !frame || !inside || frame->isEmpty() || inside->isEmpty())
        return std::nullopt;
    const Point origin = screen_->mainRootOrigin();
    for (Rect* r : {&*frame, &*inside}) {
        r->x -= origin.x;
        r->y -= origin.y;
    }
    return OwnWindowPlace{*frame, *inside};
}

bool X11Windows::placeOwnWindow(std::uintptr_t window, const Rect& global) {
    if (window == 0 || global.isEmpty()) return false;
    const Point origin = screen_->mainRootOrigin();
    const long x = std::lround(global.x + origin.x);
    const long y = std::lround(global.y + origin.y);
    const long width = std::lround(global.width);
    const long height = std::lround(global.height);
    if (width <= 0 || height <= 0) return false;
    Connection& c = screen_->connection();
    Display* d = c.display();
    // A window that is gone (or not a window) reports an error: not placed.
    return c.trap([&] {
        XMoveResizeWindow(d, static_cast<Window>(window), int(x), int(y), unsigned(width), unsigned(height));
    }) == 0;
}

} // namespace vistrel::os::x11
