#pragma once
// The os/ display interfaces on a real X server: displays and notices, modes,
// configuration transactions and gamma ramps. All share one RandrScreen.

#include <memory>
#include <optional>
#include <vector>

#include "os/display/configuration.hpp"
#include "os/display/displays.hpp"
#include "os/display/gamma.hpp"
#include "os/display/modes.hpp"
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

} // namespace vistrel::os::x11
