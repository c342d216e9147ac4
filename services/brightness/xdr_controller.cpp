/*
 * Runs the brightness boost per display, from the requested value to the light on the panel.
 * setSlider() stores the value and opens the headroom with a trigger surface; apply() then derives
 * a factor from the headroom reported at that moment and hands it either to the gamma controller
 * or to an overlay surface. Headroom changes over time, so timers and display changes run apply()
 * again through reapply(). The maps for sliders, triggers, factors and overlays share display ids,
 * and stop() clears a display from all four. The limit timer and the night light pause are shared
 * by all boosts and end with the last one.
 */
#include "services/brightness/xdr_controller.hpp"

#include <set>
#include <string>

#include "core/common/log.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/displays/change_handler.hpp"
#include "services/keepawake/display_keep_awake.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

namespace {
// The SDR white assumed when the screen cannot tell.
constexpr double kFallbackSdrNits = 500;
// Re-applies after a boost starts: the system opens the headroom a little later.
constexpr int kReapplyMillis[] = {500, 1500, 3000};
} // namespace

XDRController::XDRController(DisplayManager& manager, GammaController& gamma, SettingsViewModel& settings,
                             DisplaySafety& safety, SoftwareBrightness* brightness, QObject* parent)
    : QObject(parent), manager_(manager), gamma_(gamma), settings_(settings), safety_(safety),
      brightness_(brightness) {
    // Only the interval is set here; the timer runs from the first boost until stop() removes the
    // last one.
    watch_.setInterval(kLimitCheck);
    connect(&watch_, &QTimer::timeout, this, &XDRController::checkLimits);
}

XDRController::~XDRController() = default;

void XDRController::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](XDRController& self, bool) { self.displaysChanged(); });
    const auto& backend = manager_.features()->backend();
    if (backend.events) {
        // The weak pointer guards the callback the backend holds, in case an event is delivered
        // once this object is gone.
        QPointer<XDRController> weak(this);
        thermal_ = backend.events->observe([weak](os::SystemEvent event) {
            if (weak && event == os::SystemEvent::thermalStateChanged) weak->checkLimits();
        });
    }
}

os::ExtendedRange* XDRController::range() const { return manager_.features()->backend().extendedRange.get(); }

// The display's bounds, but only where the backend reports a potential headroom; an empty result
// therefore also means that no surface can help there.
std::optional<Rect> XDRController::screen(DisplayId id) const {
    auto* r = range();
    if (!r || !r->potentialHeadroom(id)) return std::nullopt;
    auto display = manager_.display(id);
    if (!display) return std::nullopt;
    return display->bounds;
}

std::optional<double> XDRController::potentialHeadroom(DisplayId id) const {
    auto* r = range();
    return r ? r->potentialHeadroom(id) : std::nullopt;
}

bool XDRController::isCapable(const DisplayInfo& display) const {
    if (!display.hasAppleBrightness) return false;
    auto potential = potentialHeadroom(display.id);
    return potential && *potential > kCapableHeadroom;
}

bool XDRController::isAllowed(const DisplayInfo& display) const {
    return isCapable(display) && manager_.profile(display).xdrBoost;
}

// An unknown thermal state counts as no heat, so a system that cannot report it does not block
// boosts.
std::optional<XDRBoost::StopReason> XDRController::limitReason() const {
    const auto& backend = manager_.features()->backend();
    bool heat = false;
    if (backend.power)
        if (auto state = backend.power->thermalState())
            heat = *state == os::ThermalState::serious || *state == os::ThermalState::critical;
    return XDRBoost::stopReason(DisplayKeepAwake::battery(backend),
                                static_cast<int>(settings_.settings().displaysXDRBatteryMinimum), heat, std::nullopt);
}

void XDRController::setSlider(double value, const DisplayInfo& display) {
    // Written as a negation so that NaN also ends the boost. A limit already in force is checked
    // here too, so a boost cannot start on a low battery and wait for the next timer tick to be
    // ended.
    if (!(value > 1) || !isAllowed(display) || limitReason()) {
        stop(display.id);
        return;
    }
    const DisplayId id = display.id;
    const bool fresh = !sliders_.count(id);
    // Stored before apply(), which reads the value from this map and does nothing for a display
    // without an entry.
    sliders_[id] = value;
    // Emitted when a display joins the map, not when its value moves.
    if (fresh) emit slidersChanged();

    // One trigger per display is kept across value changes. If the surface could not be made, the
    // next value tries again.
    if (!triggers_.count(id)) {
        if (auto frame = screen(id)) {
            // The screen's top-left point.
            if (auto surface = range()->makeSurface(Rect{frame->x, frame->y, 1, 1}, kTriggerValue, false))
                triggers_[id] = std::move(surface);
            const auto& apis = *manager_.features();
            // The flag is set only when night light was known to be on and was switched off here,
            // so stop() does not switch on a night light the user had off.
            if (settings_.settings().displaysXDRPauseNightShift && apis.nightShiftIsOn().value_or(false)) {
                apis.setNightShift(false);
                pausedNightShift_ = true;
            }
        }
    }
    if (!watch_.isActive()) watch_.start();
    apply(display);
    // The timers carry no value: reapply() reads sliders_ when it fires, so a boost ended in the
    // meantime is not brought back.
    QPointer<XDRController> weak(this);
    for (int millis : kReapplyMillis)
        QTimer::singleShot(millis, this, [weak] {
            if (weak) weak->reapply();
        });
    safety_.updatePanicHotKey();
}

void XDRController::setFactor(DisplayId id, std::optional<double> factor) {
    auto it = factors_.find(id);
    if (!factor) {
        if (it == factors_.end()) return;
        factors_.erase(it);
    } else {
        if (it != factors_.end() && it->second == *factor) return;
        factors_[id] = *factor;
    }
}

void XDRController::apply(const DisplayInfo& display) {
    const DisplayId id = display.id;
    auto slider = sliders_.find(id);
    if (slider == sliders_.end()) return;
    const DisplayProfile profile = manager_.profile(display);
    auto* r = range();
    const auto frame = screen(id);
    // Stays 1 until the headroom opens, which keeps the display in factors_ without brightening
    // it.
    double factor = 1;
    if (frame) {
        const auto current = r->currentHeadroom(id);
        if (current && *current > kOpenHeadroom) {
            // The panel's peak divided by the current headroom gives the present normal white: at
            // a headroom of 2, white sits at half the peak.
            const double sdr = XDRBoost::panelPeakNits / *current;
            factor = XDRBoost::factor(slider->second, sdr, static_cast<double>(profile.xdrMaxNits), *current);
        }
    }
    setFactor(id, factor);

    const BrightnessMethod method =
        brightness_ ? brightness_->softwareMethod(display) : BrightnessMethod::gamma;
    // The picture is brightened by one path at a time. Each branch withdraws the other's boost
    // before adding its own, since both together would multiply the factor twice.
    if (method != BrightnessMethod::overlay) {
        overlays_.erase(id);
        gamma_.setBoost(id, factor > kNoBoost ? std::optional<double>(factor) : std::nullopt);
        gamma_.apply(id);
        return;
    }
    gamma_.setBoost(id, std::nullopt);
    gamma_.apply(id);
    if (factor > kNoBoost && frame) {
        auto overlay = overlays_.find(id);
        // An existing overlay is moved and retuned in place, so a slider drag does not create a
        // new full-screen surface for each value.
        if (overlay != overlays_.end()) {
            overlay->second->setFrame(*frame);
            overlay->second->setValue(factor);
        } else if (auto surface = r->makeSurface(*frame, factor, true)) {
            overlays_[id] = std::move(surface);
        }
    } else {
        overlays_.erase(id);
    }
}

void XDRController::stop(DisplayId id) {
    // setSlider() calls this for ordinary values as well, so a display that has no boost leaves
    // before its colour table is touched.
    if (!sliders_.count(id) && !triggers_.count(id)) return;
    if (sliders_.erase(id)) emit slidersChanged();
    setFactor(id, std::nullopt);
    // Clearing the request changes nothing on screen by itself; apply() writes the table without
    // the boost.
    gamma_.setBoost(id, std::nullopt);
    gamma_.apply(id);
    triggers_.erase(id);
    overlays_.erase(id);
    if (sliders_.empty()) {
        watch_.stop();
        if (pausedNightShift_) {
            manager_.features()->setNightShift(true);
            pausedNightShift_ = false;
        }
    }
    safety_.updatePanicHotKey();
}

void XDRController::stopAll() {
    // The ids are collected first because stop() erases from both maps while the loop runs.
    std::set<std::uint32_t> ids;
    for (const auto& entry : sliders_) ids.insert(entry.first);
    for (const auto& entry : triggers_) ids.insert(entry.first);
    for (DisplayId id : ids) stop(id);
}

void XDRController::setStopReason(std::optional<XDRBoost::StopReason> reason) {
    if (stopReason_ == reason) return;
    stopReason_ = reason;
    emit stopReasonChanged();
}

void XDRController::setEnabled(bool on, const DisplayInfo& display) {
    manager_.updateProfile(display, [on](DisplayProfile& p) { p.xdrBoost = on; });
    if (!on) stop(display.id);
    // Either switch position clears the reason, so an old battery or heat notice does not outlive
    // the user's choice.
    setStopReason(std::nullopt);
}

std::optional<double> XDRController::nits(const DisplayInfo& display) const {
    auto it = factors_.find(display.id);
    if (it == factors_.end()) return std::nullopt;
    // Used while the headroom is closed or unreadable; otherwise the white is derived as in
    // apply().
    double sdr = kFallbackSdrNits;
    if (auto* r = range(); r && screen(display.id)) {
        const auto current = r->currentHeadroom(display.id);
        if (current && *current > kOpenHeadroom) sdr = XDRBoost::panelPeakNits / *current;
    }
    return XDRBoost::nits(it->second, sdr);
}

void XDRController::checkLimits() {
    if (sliders_.empty()) return;
    const auto reason = limitReason();
    if (!reason) return;
    log::info("XDR boost off: %s", std::string(XDRBoost::name(*reason)));
    // The boosts end before the reason is published and the brightness controller is told, so both
    // find no boost running.
    stopAll();
    setStopReason(reason);
    if (brightness_) brightness_->boostEnded();
}

void XDRController::displaysChanged() {
    const auto online = manager_.features()->onlineDisplays();
    std::set<std::uint32_t> ids;
    for (const auto& entry : sliders_) ids.insert(entry.first);
    for (const auto& entry : triggers_) ids.insert(entry.first);
    // Checked against the displays that are online, and triggers count too, so no surface is kept
    // for a display that left.
    for (DisplayId id : ids)
        if (std::find(online.begin(), online.end(), id) == online.end()) stop(id);
    reapply();
}

void XDRController::reapply() {
    // Works on a copy of the ids, so the loop does not depend on sliders_ staying unchanged during
    // apply(). An id the manager does not know is skipped but keeps its value for a later pass.
    std::vector<std::uint32_t> ids;
    for (const auto& entry : sliders_) ids.push_back(entry.first);
    for (DisplayId id : ids)
        if (auto display = manager_.display(id)) apply(*display);
}

} // namespace vistrel
