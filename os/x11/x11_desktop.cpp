/*
 * Tells whether a compositing manager is running, and finds, hides and shows the pointer. The
 * compositing part keeps a cached flag: selection notices update it and pass each change on to the
 * listeners, and without the notices every question goes to the server. The pointer part keeps no
 * state of its own and shifts root coordinates by the main display's origin.
 */
#include "os/x11/x11_desktop.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <string>

namespace vistrel::os::x11 {

// ---- Compositing ----

X11Compositing::X11Compositing(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {
    Display* d = connection_->display();
    if (!d) return;
    // The selection is per screen: screen 0 has _NET_WM_CM_S0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    selection_ = XInternAtom(d, name.c_str(), False);
    int eventBase = 0, errorBase = 0;
    if (selection_ != None && XFixesQueryExtension(d, &eventBase, &errorBase)) {
        XFixesSelectSelectionInput(d, connection_->root(), selection_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        following_ = true;
        const int notify = eventBase + XFixesSelectionNotify;
        handler_ = connection_->addHandler([this, notify](XEvent& event) {
            if (event.type != notify) return;
            const auto& e = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (e.selection != selection_) return;
            // A destroyed window or a closed client means no owner, whatever the owner field says.
            // When one manager takes over from another the flag stays true, so listeners are not
            // called.
            const bool now = e.subtype == XFixesSetSelectionOwnerNotify && e.owner != None;
            if (now == translucent_) return;
            translucent_ = now;
            listeners_->notify(now);
        });
    }
    // Read after asking for the notices: a change in between comes as a notice.
    translucent_ = ownerNow();
}

bool X11Compositing::ownerNow() const {
    Display* d = connection_->display();
    return d && selection_ != None && XGetSelectionOwner(d, selection_) != None;
}

bool X11Compositing::translucentWindows() { return following_ ? translucent_ : ownerNow(); }

Subscription X11Compositing::observe(std::function<void(bool)> listener) { return subscribe(listeners_, std::move(listener)); }

// ---- Pointer ----------------------------------------------------------------------------

std::optional<Point> X11Pointer::location() {
    Display* d = screen_->connection().display();
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // False means the pointer is on another screen of the server, so there is no place to give.
    if (!XQueryPointer(d, screen_->connection().root(), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;
    const Point shift = screen_->mainRootOrigin();
    // With the main display at root (1920, 0), a pointer at root x 2000 is reported at 80.
    return Point{rootX - shift.x, rootY - shift.y};
}

bool X11Pointer::setHidden(bool hidden) {
    Display* d = screen_->connection().display();
    int event = 0, error = 0;
    if (!XFixesQueryExtension(d, &event, &error)) return false;
    if (hidden) XFixesHideCursor(d, screen_->connection().root());
    else XFixesShowCursor(d, screen_->connection().root());
    // Xlib only queues the request; without the flush the cursor would change at some later round
    // trip.
    XFlush(d);
    return true;
}

} // namespace vistrel::os::x11
