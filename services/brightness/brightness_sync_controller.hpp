#pragma once
// Brightness sync: external displays follow a source, the built-in display's brightness
// (the same percentage plus each follower's offset, or the same light in nits) or the room's
// light from the ambient light sensor (read once a second only while that is the source,
// smoothed over five readings). Every write goes through BrightnessController::set, and
// only when a follower is more than 0.005 away from its target. Main thread only.

#include <optional>
#include <vector>

#include <QObject>
#include <QTimer>

#include "core/displays/display_info.hpp"
#include "services/brightness/built_in_brightness_follower.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

class BrightnessController;
class SettingsViewModel;
class XDRController;

class BrightnessSyncController : public QObject, public BuiltInBrightnessFollower {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSampleInterval{1000};
    static constexpr std::size_t kSamples = 5;
    static constexpr double kLightThreshold = 0.03;
    static constexpr double kWriteThreshold = 0.005;

    BrightnessSyncController(DisplayManager& manager, SettingsViewModel& settings, BrightnessController& brightness,
                             XDRController& xdr, QObject* parent = nullptr);

    // Once: joins the change handlers, which call sourceChanged(); follows the settings.
    void start();
    bool isStarted() const { return started_; }

    // Applies the built-in display's brightness to its followers (source "builtIn" only).
    void sourceChanged();
    // The brightness controller's word that the built-in display's value changed.
    void builtInBrightnessChanged() override { sourceChanged(); }
    // One sensor reading (each tick of the sampling timer).
    void readSensor();

    bool isSampling() const { return sampler_.isActive(); }
    const std::vector<double>& samples() const { return samples_; }
    std::optional<double> applied() const { return applied_; }
    // The displays that follow, in the registry's order: not the source, no mirror, not
    // excluded in their profile, not locked by a fixed-brightness preset.
    std::vector<DisplayInfo> followers(const DisplayInfo* source) const;

private:
    void track();
    void apply(double value, std::optional<double> nits, const std::vector<DisplayInfo>& followers);
    void setIfApart(double target, const DisplayInfo& display);

    DisplayManager& manager_;
    SettingsViewModel& settings_;
    BrightnessController& brightness_;
    XDRController& xdr_;
    QTimer sampler_;
    std::vector<double> samples_;
    std::optional<double> applied_;
    bool started_ = false;
    bool applying_ = false;
};

} // namespace vistrel
