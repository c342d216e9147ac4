/*
 * Keeps the other displays' brightness in step with one source, either the built-in panel or the
 * ambient light sensor. A settings change goes through track(), which runs the sampling timer only
 * for the light source and then tries a panel pass. Display changes go straight to
 * sourceChanged(). Both paths filter the displays with followers(), add each profile's offset and
 * write through setIfApart(). The shared applying_ flag is up during those writes, so a panel pass
 * they trigger returns at once.
 */
#include "services/brightness/brightness_sync_controller.hpp"

#include <algorithm>
#include <cmath>

#include "core/brightness/brightness_sync.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/displays/change_handler.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

BrightnessSyncController::BrightnessSyncController(DisplayManager& manager, SettingsViewModel& settings,
                                                   BrightnessController& brightness, XDRController& xdr,
                                                   QObject* parent)
    : QObject(parent), manager_(manager), settings_(settings), brightness_(brightness), xdr_(xdr) {
    sampler_.setInterval(kSampleInterval);
    sampler_.setTimerType(Qt::CoarseTimer); // a loose tolerance is fine for light sampling
    connect(&sampler_, &QTimer::timeout, this, &BrightnessSyncController::readSensor);
}

void BrightnessSyncController::start() {
    // A second call would connect the handlers twice, so each change would run its pass twice.
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](BrightnessSyncController& self, bool) { self.sourceChanged(); });
    connect(&settings_, &SettingsViewModel::settingsChanged, this, &BrightnessSyncController::track);
    track();
}

void BrightnessSyncController::track() {
    const bool ambient = settings_.settings().displaysSyncSource == BrightnessSyncSource::ambientLight;
    if (!ambient) sampler_.stop();
    // An active timer is left alone, so an unrelated settings change neither clears the samples
    // nor delays the next reading.
    if (ambient && !sampler_.isActive()) {
        // A fresh start: the first mean always applies.
        samples_.clear();
        applied_.reset();
        sampler_.start();
    }
    sourceChanged();
}

// With a null source no display is left out as the source. Locked displays are skipped because
// set() does nothing on them.
std::vector<DisplayInfo> BrightnessSyncController::followers(const DisplayInfo* source) const {
    std::vector<DisplayInfo> out;
    for (const DisplayInfo& d : manager_.displays()) {
        if (source && d.id == source->id) continue;
        if (d.mirrorOf) continue;
        if (manager_.profile(d).syncExcluded) continue;
        if (brightness_.isLocked(d.id)) continue;
        out.push_back(d);
    }
    return out;
}

void BrightnessSyncController::sourceChanged() {
    const AppSettings& s = settings_.settings();
    if (s.displaysSyncSource != BrightnessSyncSource::builtIn || applying_) return;
    const auto& displays = manager_.displays();
    auto it = std::find_if(displays.begin(), displays.end(),
                           [](const DisplayInfo& d) { return d.kind == DisplayKind::builtIn; });
    if (it == displays.end()) return;
    const DisplayInfo source = *it;
    // Capped because the panel may be in the range above 1: at 1.6 the followers are given 1.0.
    const double value = std::min(brightness_.value(source), 1.0);
    std::optional<double> nits;
    if (s.displaysSyncByNits) {
        nits = xdr_.nits(source);
        // The system's own reading stands in only when the XDR controller has no sliders at all;
        // if nits stays empty, apply() matches by plain value.
        if (!nits && xdr_.sliders().empty()) nits = manager_.features()->builtInNits();
    }
    apply(value, nits, followers(&source));
}

// Small differences are left alone, which spares needless writes. A target that is not a number
// fails the comparison, so nothing is set.
void BrightnessSyncController::setIfApart(double target, const DisplayInfo& display) {
    if (std::fabs(brightness_.value(display) - target) > kWriteThreshold) brightness_.set(target, display);
}

void BrightnessSyncController::apply(double value, std::optional<double> nits, const std::vector<DisplayInfo>& targets) {
    applying_ = true;
    for (const DisplayInfo& follower : targets) {
        const DisplayProfile profile = manager_.profile(follower);
        double target = 0;
        if (nits) {
            // The range handed over runs from a tenth of the follower's peak to the peak: 40 to
            // 400 for a peak of 400.
            const double peak = static_cast<double>(profile.peakNits);
            target = BrightnessSync::target(BrightnessSync::targetForNits(*nits, 0.1 * peak, peak), profile.syncOffset);
        } else {
            target = BrightnessSync::target(value, profile.syncOffset);
        }
        setIfApart(target, follower);
    }
    applying_ = false;
}

void BrightnessSyncController::readSensor() {
    auto lux = manager_.features()->ambientLux();
    if (!lux || !std::isfinite(*lux)) return;
    // Drops the oldest sample first, so the window never grows past kSamples.
    if (samples_.size() >= kSamples) samples_.erase(samples_.begin());
    samples_.push_back(BrightnessSync::valueForLux(*lux));
    auto mean = BrightnessSync::smoothed(samples_, applied_, kLightThreshold);
    if (!mean) return; // too small a change to act on
    // Later means are compared with this one, so slow drift adds up until it passes the threshold.
    applied_ = mean;
    // The system already adjusts built-in panels to the room.
    auto targets = followers(nullptr);
    std::erase_if(targets, [](const DisplayInfo& d) { return d.kind == DisplayKind::builtIn; });
    applying_ = true;
    for (const DisplayInfo& follower : targets)
        setIfApart(BrightnessSync::target(*mean, manager_.profile(follower).syncOffset), follower);
    applying_ = false;
}

} // namespace vistrel
