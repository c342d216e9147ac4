#pragma once
// The desktop around the displays on a real X server, through XFixes: whether a compositing
// manager runs, and the pointer.

#include <functional>
#include <memory>
#include <optional>

#include "os/display/compositing.hpp"
#include "os/system/pointer.hpp"
#include "os/x11/connection.hpp"
#include "os/x11/randr_screen.hpp"

namespace vistrel::os::x11 {

// A compositing manager owns the screen's _NET_WM_CM_S<n> selection while it runs. The
// owner is read once and then followed through XFixes selection notices (a new owner, the
// owner's window destroyed or its client gone), so asking costs no round trip; without
// XFixes every question asks the server.
class X11Compositing : public os::Compositing {
public:
    explicit X11Compositing(std::shared_ptr<Connection> connection);
    bool translucentWindows() override;
    Subscription observe(std::function<void(bool)> listener) override;

private:
    bool ownerNow() const;

    std::shared_ptr<Connection> connection_;
    unsigned long selection_ = 0;
    bool following_ = false;
    bool translucent_ = false;
    std::shared_ptr<void> handler_;
    std::shared_ptr<ListenerList<bool>> listeners_ = std::make_shared<ListenerList<bool>>();
};

class X11Pointer : public os::Pointer {
public:
    explicit X11Pointer(std::shared_ptr<RandrScreen> screen) : screen_(std::move(screen)) {}
    std::optional<Point> location() override;
    // XFixes hide/show of the cursor on the root window: hidden everywhere while this
    // client lives (the server shows it again when the connection ends).
    bool setHidden(bool hidden) override;

private:
    std::shared_ptr<RandrScreen> screen_;
};

} // namespace vistrel::os::x11
