#pragma once
// Extended brightness: a panel with extended-dynamic-range headroom shows ordinary content
// brighter than its normal white for a brightness value above 1. Per boosted display it
// keeps a one-point extended-range surface on the screen (which makes the system open the
// panel's headroom), turns the value into a factor bounded by that headroom and by the
// user's nits limit, and brightens the picture by that factor: through the colour table,
// or, for a display dimmed by an overlay, through a full-screen multiplying surface. It ends
// a boost on low battery, heat, the display leaving, a value of 1 or less, and on request,
// and can pause night light while a display is boosted.
//
// The surfaces come from the backend's extended-range concern; without it (X11) nothing is
// ever boosted. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <QObject>
#include <QTimer>

#include "core/brightness/xdr_boost.hpp"
#include "core/displays/display_info.hpp"
#include "core/records/picture_adjustment.hpp"
#include "os/display/extended_range.hpp"
#include "os/display/subscription.hpp"
#include "services/brightness/extended_brightness.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

class DisplaySafety;
class GammaController;
class SettingsViewModel;

class XDRController : public QObject, public ExtendedBrightness {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kLimitCheck{15};
    // The trigger surface's grey level: enough to make the system open the headroom.
    static constexpr double kTriggerValue = 1.6;
    // A potential headroom above this makes a panel capable.
    static constexpr double kCapableHeadroom = 1.5;
    // A current headroom above this counts as open.
    static constexpr double kOpenHeadroom = 1.05;
    // A factor up to this is no boost.
    static constexpr double kNoBoost = 1.001;

    // `brightness` is the brightness controller; none: software dims by colour table and
    // nobody hears that a boost ended. It calls this controller too: where it is made
    // later, it is linked afterwards through linkBrightness().
    XDRController(DisplayManager& manager, GammaController& gamma, SettingsViewModel& settings, DisplaySafety& safety,
                  SoftwareBrightness* brightness = nullptr, QObject* parent = nullptr);
    ~XDRController() override;

    // Once: joins the change handlers and follows the thermal state.
    void start();
    bool isStarted() const { return started_; }
    void linkBrightness(SoftwareBrightness* brightness) { brightness_ = brightness; }

    // The display's panel has the backlight the system drives and headroom above 1.5.
    bool isCapable(const DisplayInfo& display) const override;
    // The most the display's screen could show above SDR white; nothing without a screen
    // or where the system reports no headroom (X11).
    std::optional<double> potentialHeadroom(DisplayId id) const;
    // Capable and the profile allows extended brightness: the brightness range runs to 2.
    bool isAllowed(const DisplayInfo& display) const override;
    // A low battery or heat that keeps every boost off now.
    std::optional<XDRBoost::StopReason> heldBack() const override { return limitReason(); }

    // Every new brightness value of a display (from the brightness controller), also 1 and
    // below, which end the display's boost.
    void setSlider(double value, const DisplayInfo& display) override;
    // Stores the profile's switch; off ends the display's boost. Clears the stop reason.
    void setEnabled(bool on, const DisplayInfo& display) override;
    void stop(DisplayId id) override;
    void stopAll();
    // The estimated white of a boosted display in nits; nothing without a factor.
    std::optional<double> nits(const DisplayInfo& display) const;

    // Display → the factor applied now (1 while the headroom is not open yet).
    const std::map<std::uint32_t, double>& factors() const { return factors_; }
    // Display → the value above 1 asked for. Not empty: something is boosted.
    const std::map<std::uint32_t, double>& sliders() const { return sliders_; }
    bool anyRunning() const { return !sliders_.empty(); }
    std::optional<XDRBoost::StopReason> stopReason() const { return stopReason_; }
    bool hasTrigger(DisplayId id) const { return triggers_.count(id) > 0; }
    bool hasOverlay(DisplayId id) const { return overlays_.count(id) > 0; }
    bool isWatching() const { return watch_.isActive(); }
    bool pausedNightShift() const { return pausedNightShift_; }

    // The display-change step: stops displays that left, then re-applies.
    void displaysChanged();
    // Recomputes every boosted display from the headroom its screen reports now.
    void reapply();
    // Ends every boost on low battery or heat.
    void checkLimits();

signals:
    void stopReasonChanged();
    void slidersChanged();

private:
    void apply(const DisplayInfo& display);
    void setFactor(DisplayId id, std::optional<double> factor);
    void setStopReason(std::optional<XDRBoost::StopReason> reason);
    std::optional<XDRBoost::StopReason> limitReason() const;
    os::ExtendedRange* range() const;
    std::optional<Rect> screen(DisplayId id) const;

    DisplayManager& manager_;
    GammaController& gamma_;
    SettingsViewModel& settings_;
    DisplaySafety& safety_;
    SoftwareBrightness* brightness_;

    std::map<std::uint32_t, double> factors_;
    std::optional<XDRBoost::StopReason> stopReason_;
    std::map<std::uint32_t, std::unique_ptr<os::ExtendedRangeSurface>> triggers_;
    std::map<std::uint32_t, std::unique_ptr<os::ExtendedRangeSurface>> overlays_;
    std::map<std::uint32_t, double> sliders_;
    QTimer watch_;
    bool pausedNightShift_ = false;
    bool started_ = false;
    os::Subscription thermal_;
};

} // namespace vistrel
