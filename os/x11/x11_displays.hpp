#pragma once
// The os/ display interfaces on a real X server: displays and notices, modes,
// configuration transactions, gamma ramps and the pointer. All share one RandrScreen.

#include <memory>
#include <optional>
#include <vector>

#include "os/display/compositing.hpp"
#include "os/display/configuration.hpp"
#include "os/display/displays.hpp"
#include "os/display/gamma.hpp"
#include "os/display/modes.hpp"
#include "os/system/pointer.hpp"
#include "os/x11/gamma.hpp"
#include "os/x11/randr_screen.hpp"

namespace vistrel::os::x11 {

class X11Displays : public os::Displays {
public:
    explicit X11Displays(std::shared_ptr<RandrScreen> screen) : screen_(std::move(screen)) {}
    std::vector<DisplayId> online() override;
    std::vector<DisplayId> connected() override;
    std::optional<DisplayFacts> facts(DisplayId id) override;
    std::optional<DisplayId> mainDisplay() override;
    Point windowSystemOrigin() override;
    void refresh() override;
    nlohmann::json info(DisplayId id) override;
    Subscription observe(std::function<void(const DisplayNotice&)> listener) override;

private:
    std::shared_ptr<RandrScreen> screen_;
};

// X11 has one mode list per output; there is no richer source.
class X11Modes : public os::Modes {
public:
    explicit X11Modes(std::shared_ptr<RandrScreen> screen) : screen_(std::move(screen)) {}
    bool hasRichModes() override { return false; }
    std::optional<std::vector<DisplayModeInfo>> richModes(DisplayId) override { return std::nullopt; }
    std::vector<DisplayModeInfo> publicModes(DisplayId id) override;
    std::optional<std::int64_t> currentMode(DisplayId id) override;

private:
    std::shared_ptr<RandrScreen> screen_;
};

// Records changes and applies them in one careful RandR layout change (randr.hpp). X11 keeps
// nothing across server restarts, so both scopes apply alike.
class X11Configuration : public os::Configuration {
public:
    explicit X11Configuration(std::shared_ptr<RandrScreen> screen) : screen_(std::move(screen)) {}
    std::unique_ptr<ConfigTransaction> begin() override;

private:
    std::shared_ptr<RandrScreen> screen_;
};

// One ramp per CRTC; a display's ramp is that of the CRTC it shows on.
class X11Gamma : public os::Gamma {
public:
    explicit X11Gamma(std::shared_ptr<RandrScreen> screen);
    std::optional<std::size_t> rampSize(DisplayId id) override;
    std::optional<GammaRamp> ramp(DisplayId id) override;
    bool setRamp(DisplayId id, const GammaRamp& ramp) override;
    std::optional<GammaRamp> original(DisplayId id) override;
    bool restore(DisplayId id) override;
    void restoreAll() override;
    bool keptAfterExit() override { return true; }

private:
    std::shared_ptr<RandrScreen> screen_;
    GammaRamps ramps_;
};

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
