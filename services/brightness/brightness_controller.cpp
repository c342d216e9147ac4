/*
 * Turns one brightness value per display into a hardware level, a colour table or a dimming
 * overlay, and keeps that value for whoever shows it. set() asks method() for the means, splits
 * the value into a hardware and a software part and stores it in values_, which value() and
 * known() prefer to a reading. After start(), displaysChanged() drops the state of displays that
 * left and restores the saved dimming of new ones. Profile writes wait on a timer per display, so
 * flushSaves() is needed to write them early. When compositing or the overlay preference changes,
 * moveSoftwareToMethods() carries the present dimming over to the means that now applies.
 */
#include "services/brightness/brightness_controller.hpp"

#include <algorithm>
#include <cmath>

#include "core/brightness/brightness_curve.hpp"
#include "core/common/clamp01.hpp"
#include "core/common/log.hpp"
#include "core/ddc/ddc_packet.hpp"
#include "core/model/display_identity.hpp"
#include "os/appearance/appearance.hpp"
#include "services/brightness/brightness_sync_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/displays/change_handler.hpp"
#include "services/displays/stored_profile.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {
namespace {

constexpr double kFull = 0.999; // a software level from here on is no dimming

// One NaN or infinity in a listed field rejects the whole adjustment; nothing is repaired field by
// field.
bool finite(const PictureAdjustment& p) {
    for (double field : {p.brightness, p.contrast, p.gamma, p.redGain, p.greenGain, p.blueGain, p.temperature, p.boost})
        if (!std::isfinite(field)) return false;
    return true;
}

} // namespace

BrightnessController::BrightnessController(DisplayManager& manager, GammaController& gamma, DimOverlay& overlay,
                                           SettingsViewModel& settings, DisplaySafety& safety, Neighbours neighbours,
                                           QObject* parent)
    : QObject(parent), manager_(manager), gamma_(gamma), overlay_(overlay), settings_(settings), safety_(safety),
      neighbours_(std::move(neighbours)) {
    // Tables written or dropped (panic among others) change the pictures in use.
    connect(&gamma_, &GammaController::writtenChanged, this, &BrightnessController::picturesChanged);
}

// Destroying the controller ends the save timers without writing, so flushSaves() must come first
// if waiting values are to be kept.
BrightnessController::~BrightnessController() = default;

// Null while the manager has no features object, so callers test the result and then the single
// service they need.
const os::Backend* BrightnessController::backend() const {
    const auto& apis = manager_.features();
    return apis ? &apis->backend() : nullptr;
}

void BrightnessController::start() {
    // A second run would add another change handler and another settings connection.
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](BrightnessController& self, bool) { self.displaysChanged(); });
    if (const os::Backend* b = backend(); b && b->compositing) {
        // The observer holds only a weak pointer, so a notification that arrives after the
        // controller is gone does nothing.
        QPointer<BrightnessController> weak(this);
        compositingChanges_ = b->compositing->observe([weak](bool) {
            if (weak) weak->compositingChanged();
        });
    }
    // Another dimming method asked for: what dims now moves over at once.
    preferOverlay_ = settings_.settings().displaysPreferOverlay;
    connect(&settings_, &SettingsViewModel::settingsChanged, this, [this] {
        const bool prefer = settings_.settings().displaysPreferOverlay;
        // The signal also comes for unrelated settings; comparing with the last preference seen
        // keeps those from applying all dimming again.
        if (prefer == preferOverlay_) return;
        preferOverlay_ = prefer;
        log::info("dimming by %s", prefer ? "overlay where one can" : "colour table");
        moveSoftwareToMethods();
    });
    // Displays already connected are observed and restored here, without waiting for a change to
    // be reported.
    displaysChanged();
}

// While a display is locked, set() ignores it. The change is made on a copy so that lockedChanged
// is sent only when the set really differs.
void BrightnessController::setLocked(bool locked, DisplayId display) {
    auto next = locked_;
    if (locked) next.insert(display);
    else next.erase(display);
    if (next == locked_) return;
    locked_ = std::move(next);
    emit lockedChanged();
}

// The one place that writes values_. Callers copy the map, edit the copy and hand it in, so
// valuesChanged is sent once per real change, and listeners already read the new values.
void BrightnessController::setValues(std::map<std::uint32_t, double> values) {
    if (values == values_) return;
    values_ = std::move(values);
    emit valuesChanged();
}

// ---- methods ----

bool BrightnessController::overlayAvailable() const {
    const os::Backend* b = backend();
    return b && b->compositing && b->compositing->translucentWindows();
}

bool BrightnessController::gammaHasNoEffect() const {
    const os::Backend* b = backend();
    return b && b->gamma && b->gamma->hasNoEffect();
}

// A true result also means neighbours_.ddc is not null; code that runs only for the ddc method
// relies on this and uses the pointer unchecked.
bool BrightnessController::ddcUsable(const DisplayInfo& display, const DisplayProfile& profile) const {
    // A monitor that answered it has no brightness it can set (no such control, or a
    // maximum of 0) is dimmed by software: DDC would take the level and change nothing.
    return neighbours_.ddc && neighbours_.ddc->isAvailable(display.id) && profile.ddc.enabled &&
           !neighbours_.ddc->isUnsupported(VCPCode::brightness, display);
}

// The automatic choice, in order of preference: hardware control comes before software dimming.
// Software-only displays are settled first, as neither a backlight, DDC nor a colour table is
// considered for them.
BrightnessMethod BrightnessController::resolve(const DisplayInfo& display, const DisplayProfile& profile) const {
    if (isSoftwareOnly(display.kind)) return BrightnessMethod::overlay;
    if (display.hasAppleBrightness) return BrightnessMethod::apple;
    if (ddcUsable(display, profile)) return BrightnessMethod::ddc;
    return softwareMethod(display);
}

// The profile's choice counts only while it can work; otherwise the switch is left and resolve()
// decides. A profile that asks for ddc while the monitor is unavailable may thus get gamma, and
// ddc again later, without the profile changing. The result is never automatic.
BrightnessMethod BrightnessController::method(const DisplayInfo& display) const {
    const DisplayProfile& profile = profileIn(manager_.profiles(), display.key);
    switch (profile.brightnessMethod) {
    case BrightnessMethod::overlay:
        // Without blending an overlay would black the screen out.
        if (overlayAvailable() || isSoftwareOnly(display.kind)) return BrightnessMethod::overlay;
        break;
    case BrightnessMethod::gamma:
        if (!isSoftwareOnly(display.kind)) return BrightnessMethod::gamma;
        break;
    case BrightnessMethod::ddc:
        if (ddcUsable(display, profile)) return BrightnessMethod::ddc;
        break;
    case BrightnessMethod::apple:
        if (display.hasAppleBrightness) return BrightnessMethod::apple;
        break;
    case BrightnessMethod::automatic:
        break;
    }
    return resolve(display, profile);
}

// No profile service, no path and an empty path all count as having no custom profile.
bool BrightnessController::hasCustomProfile(DisplayId display) const {
    if (!neighbours_.colorProfiles) return false;
    const auto path = neighbours_.colorProfiles->customProfile(display);
    return path && !path->empty();
}

// The means for the software part, also on a DDC display. The order matters: without blending the
// colour table is taken before its effect or the user's preference is looked at, because an
// overlay would hide the picture. Only after that can a table without effect, the preference or a
// custom colour profile lead to the overlay.
BrightnessMethod BrightnessController::softwareMethod(const DisplayInfo& display) const {
    if (isSoftwareOnly(display.kind)) return BrightnessMethod::overlay;
    if (!overlayAvailable()) return BrightnessMethod::gamma;
    if (gammaHasNoEffect()) return BrightnessMethod::overlay;
    if (settings_.settings().displaysPreferOverlay) return BrightnessMethod::overlay;
    if (hasCustomProfile(display.id)) return BrightnessMethod::overlay;
    return BrightnessMethod::gamma;
}

// The conditions are those method() tests, so a choice offered here is one it would honour at this
// moment. Change both together.
std::vector<BrightnessMethod> BrightnessController::availableMethods(const DisplayInfo& display) const {
    std::vector<BrightnessMethod> methods{BrightnessMethod::automatic};
    if (display.hasAppleBrightness) methods.push_back(BrightnessMethod::apple);
    if (ddcUsable(display, manager_.profile(display))) methods.push_back(BrightnessMethod::ddc);
    if (!isSoftwareOnly(display.kind)) methods.push_back(BrightnessMethod::gamma);
    if (overlayAvailable() || isSoftwareOnly(display.kind)) methods.push_back(BrightnessMethod::overlay);
    return methods;
}

// ---- setting ----

void BrightnessController::set(double value, const DisplayInfo& display) {
    if (locked_.count(display.id)) return;
    // std::clamp would let a NaN through, and it would then reach the hardware and values_.
    if (std::isnan(value)) return;
    // Above 1 only where a boost can run now: a value kept above 1 while a low battery or
    // heat holds every boost off would be reported while nothing brightens the screen.
    const auto* extended = neighbours_.extended;
    const double upper = extended && extended->isAllowed(display) && !extended->heldBack() ? 2.0 : 1.0;
    value = std::clamp(value, 0.0, upper);
    const DisplayProfile profile = manager_.profile(display);
    const BrightnessMethod m = method(display);
    // The hardware, colour table and overlay only know 0 to 1. With a boost allowed, 1.4 is kept
    // as the value while 1.0 is applied and saved; without one, 1.4 has already been cut to 1.0.
    const double standard = std::min(value, 1.0);

    switch (m) {
    case BrightnessMethod::ddc: {
        // The hardware part goes to the monitor and the rest to softwareMethod(), because
        // applySoftware() cannot take ddc as a means.
        const auto parts =
            BrightnessCurve::split(standard, true, profile.combinedBrightness, profile.dimToBlack);
        neighbours_.ddc->setFraction(parts.hardware, VCPCode::brightness, display);
        applySoftware(parts.software, display, softwareMethod(display));
        break;
    }
    case BrightnessMethod::apple:
        manager_.features()->setBrightness(display.id, standard);
        break;
    case BrightnessMethod::gamma:
    case BrightnessMethod::overlay:
    case BrightnessMethod::automatic: {
        const auto parts = BrightnessCurve::split(standard, false, true, profile.dimToBlack);
        applySoftware(parts.software, display, m);
        break;
    }
    }

    // Gets the uncut value, also at 1 and below, so the extended controller learns of a slider
    // that has left the upper range.
    if (neighbours_.extended) neighbours_.extended->setSlider(value, display);
    auto values = values_;
    values[display.id] = value;
    setValues(std::move(values));
    if (display.kind == DisplayKind::builtIn && neighbours_.builtInFollower)
        neighbours_.builtInFollower->builtInBrightnessChanged();
    safety_.updatePanicHotKey(); // software dimming counts as something applied
    scheduleSave(display, standard);
}

// Each new value restarts the display's timer and replaces the waiting one, so dragging a slider
// from 0.8 through 0.6 to 0.5 without a pause writes the profile once, with 0.5, when kSaveDelay
// has passed.
void BrightnessController::scheduleSave(const DisplayInfo& display, double value) {
    const DisplayId id = display.id;
    auto& timer = saveWork_[id];
    // The timer is made once per display and then reused; it captures the id, not the DisplayInfo,
    // which may be out of date when it fires.
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setInterval(kSaveDelay);
        connect(timer.get(), &QTimer::timeout, this, [this, id] { save(id); });
    }
    unsaved_[id] = value;
    timer->start();
}

// Reached from the timer and from flushSaves(). The waiting value is taken out first, so it is
// written at most once, and it is dropped if the display has left meanwhile.
void BrightnessController::save(DisplayId display) {
    auto it = unsaved_.find(display);
    if (it == unsaved_.end()) return;
    const double value = it->second;
    unsaved_.erase(it);
    // Only the standard range is stored: a display never comes back in the range above.
    if (auto now = manager_.display(display))
        manager_.updateProfile(*now, [value](DisplayProfile& p) { p.brightness = value; });
}

bool BrightnessController::hasPendingSave(DisplayId display) const {
    auto it = saveWork_.find(display);
    return it != saveWork_.end() && it->second->isActive();
}

void BrightnessController::flushSaves() {
    for (const auto& [display, timer] : saveWork_) {
        if (!timer->isActive()) continue;
        // Stopped first, so the timer does not fire again for a value written here. save() itself
        // edits unsaved_ and not saveWork_, which keeps this loop valid.
        timer->stop();
        save(display);
    }
}

// Takes a software level where 1 is undimmed. Any method but overlay is treated as the colour
// table, so callers must turn ddc into softwareMethod() beforehand. A level of 0.6 is set as it
// is; 0.9995 is past kFull and removes the dimming.
void BrightnessController::applySoftware(double level, const DisplayInfo& display, BrightnessMethod method) {
    const DisplayId id = display.id;
    if (method != BrightnessMethod::overlay) {
        overlay_.setLevel(id, std::nullopt);
        overlay_.layout();
        gamma_.setDimming(id, level >= kFull ? std::nullopt : std::optional<double>(level));
        gamma_.apply(id);
        return;
    }
    // Never both: switching between the two means drops the other.
    gamma_.setDimming(id, std::nullopt);
    // The table is put back before the overlay is laid out, so the two dimmings do not add up on
    // screen.
    gamma_.apply(id);
    overlay_.setLevel(id, level >= kFull ? std::nullopt : std::optional<double>(std::max(level, 0.0)));
    overlay_.layout();
}

// ---- reading ----

double BrightnessController::softwareLevel(const DisplayInfo& display) const {
    const bool overlay =
        method(display) == BrightnessMethod::overlay || softwareMethod(display) == BrightnessMethod::overlay;
    const auto& levels = overlay ? overlay_.levels() : gamma_.dimming();
    auto it = levels.find(display.id);
    // A display without an entry is undimmed, which matches applySoftware() passing none from
    // kFull upwards.
    return it == levels.end() ? 1.0 : it->second;
}

// Works the value out from what is applied, the reverse of the split in set(). A hardware level
// that has not been read is taken as 1.0; where such a guess is not acceptable, use known().
double BrightnessController::current(const DisplayInfo& display) const {
    const DisplayProfile& profile = profileIn(manager_.profiles(), display.key);
    const double d = softwareLevel(display);
    switch (method(display)) {
    case BrightnessMethod::ddc: {
        const double h = neighbours_.ddc ? neighbours_.ddc->fraction(VCPCode::brightness, display).value_or(1.0) : 1.0;
        return BrightnessCurve::value(h, d, true, profile.combinedBrightness, profile.dimToBlack);
    }
    case BrightnessMethod::apple:
        return manager_.features()->brightness(display.id).value_or(1.0);
    default:
        return BrightnessCurve::value(1, d, false, true, profile.dimToBlack);
    }
}

double BrightnessController::value(const DisplayInfo& display) const {
    auto it = values_.find(display.id);
    return it != values_.end() ? it->second : current(display);
}

// Unlike value(), gives none when a DDC monitor has not answered and no usable level is saved.
// step() depends on this to avoid starting from an assumed full brightness.
std::optional<double> BrightnessController::known(const DisplayInfo& display) const {
    if (auto it = values_.find(display.id); it != values_.end()) return it->second;
    if (method(display) != BrightnessMethod::ddc) return current(display);
    const DisplayProfile profile = manager_.profile(display);
    // The monitor's level as read, else as saved before it answered.
    if (auto level = neighbours_.ddc->known(VCPCode::brightness, display))
        return BrightnessCurve::value(level->fraction(), softwareLevel(display), true, profile.combinedBrightness,
                                      profile.dimToBlack);
    // The profile may hold a number outside the range, so it is cut to 0 to 1 before use.
    if (profile.brightness && std::isfinite(*profile.brightness)) return clamp01(*profile.brightness);
    return std::nullopt;
}

// False means only that no starting level is known. On a locked display the result is still true,
// though set() ignores the step.
bool BrightnessController::step(const DisplayInfo& display, bool up, bool fine) {
    const auto from = known(display);
    if (!from) return false;
    if (method(display) != BrightnessMethod::ddc) {
        // Backlight, colour table and overlay follow every grid point.
        set(BrightnessCurve::stepExtended(*from, up, fine), display);
        return true;
    }
    // A monitor has whole levels: a grid point that rounds to the level it is at, with the
    // same software part, would change nothing.
    const DisplayProfile profile = manager_.profile(display);
    // Not null here: method() answers ddc only when ddcUsable() has found the controller.
    DDCController& ddc = *neighbours_.ddc;
    const auto level = ddc.known(VCPCode::brightness, display);
    // A level not yet read, or one with a maximum of 0, gives no scale to count steps on, so the
    // assumed maximum stands in.
    const std::uint16_t maximum = level && level->maximum != 0 ? level->maximum : DDCController::kAssumedMaximum;
    const auto parts = [&](double v) {
        return BrightnessCurve::split(std::min(v, 1.0), true, profile.combinedBrightness, profile.dimToBlack);
    };
    const auto levelOf = [&](double v) { return DDCPacket::value(parts(v).hardware, maximum); };
    // Before the monitor has answered, the saved value's own level serves as the present one.
    const std::uint16_t now = level ? level->current : levelOf(*from);
    const double software = parts(*from).software;
    // Tells stepChanging() whether a candidate is worth taking. With a maximum of 10 and the
    // monitor at 5, a hardware part of 0.52 still gives 5 and does not count, unless the software
    // part moves. The small tolerance absorbs floating-point noise in that part.
    const auto changes = [&](double v) {
        return levelOf(v) != now || std::fabs(parts(v).software - software) > 1e-9;
    };
    set(BrightnessCurve::stepChanging(*from, up, fine, true, changes), display);
    return true;
}

// ---- clearing ----

void BrightnessController::clearSoftware(const DisplayInfo& display) {
    // Removes software dimming only; the monitor's or backlight's level and the saved brightness
    // stay as they are.
    gamma_.setDimming(display.id, std::nullopt);
    gamma_.apply(display.id);
    overlay_.setLevel(display.id, std::nullopt);
    overlay_.layout();
    auto values = values_;
    // With the stored value gone, value() falls back to current() and reports what is still
    // applied.
    values.erase(display.id);
    setValues(std::move(values));
}

void BrightnessController::resetSoftware() {
    // Empties the overlay for all ids at once, while the colour tables are cleared one by one for
    // the displays now listed. Pictures are left alone.
    overlay_.setLevels({});
    overlay_.layout();
    for (const DisplayInfo& display : manager_.displays()) {
        gamma_.setDimming(display.id, std::nullopt);
        gamma_.apply(display.id);
    }
    setValues({});
}

void BrightnessController::boostEnded() {
    auto values = values_;
    // Cuts 1.4 to 1.0 and leaves 0.7 alone. Nothing is sent to a display, since set() had already
    // applied 1.0 for any value above it.
    for (auto& entry : values) entry.second = std::min(entry.second, 1.0);
    setValues(std::move(values));
}

bool BrightnessController::setPicture(const PictureAdjustment& picture, const DisplayInfo& display) {
    // A field that is not a finite number (automation, an archive) never reaches a table.
    if (!finite(picture)) return false;
    // Stored even when an overlay dims the display and no table is written:
    // moveSoftwareToMethods() applies the stored picture once the colour table is in use again.
    manager_.updateProfile(display, [&picture](DisplayProfile& p) { p.picture = picture; });
    applyPicture(picture, display);
    safety_.updatePanicHotKey();
    return true;
}

void BrightnessController::applyPicture(const PictureAdjustment& picture, const DisplayInfo& display) {
    // A display dimmed by an overlay gets no colour table.
    const PictureAdjustment effective =
        softwareMethod(display) == BrightnessMethod::gamma ? picture : PictureAdjustment::neutral();
    // A neutral picture is passed as none, which also takes away one set earlier when the display
    // has moved to an overlay.
    gamma_.setPicture(display.id, effective.pictureIsNeutral() ? std::nullopt : std::optional(effective));
    gamma_.apply(display.id);
}

void BrightnessController::compositingChanged() {
    log::info("compositing manager %s", overlayAvailable() ? "running" : "gone");
    moveSoftwareToMethods();
}

void BrightnessController::moveSoftwareToMethods() {
    // Walks a copy, so a change of the display list during the calls below cannot invalidate the
    // loop.
    for (const DisplayInfo& display : std::vector<DisplayInfo>(manager_.displays())) {
        const DisplayProfile profile = manager_.profile(display);
        if (finite(profile.picture) && !profile.picture.isNeutral()) applyPicture(profile.picture, display);
        // The level as it is applied now, by whichever means holds it.
        std::optional<double> level;
        // applySoftware() clears one means when it uses the other, so the first entry found is the
        // level in force.
        if (auto it = overlay_.levels().find(display.id); it != overlay_.levels().end()) level = it->second;
        else if (auto g = gamma_.dimming().find(display.id); g != gamma_.dimming().end()) level = g->second;
        if (!level) continue;
        const BrightnessMethod m = method(display);
        if (m == BrightnessMethod::apple) continue;
        // Example: an overlay holds 0.4 on a DDC display and compositing stops. softwareMethod()
        // now gives gamma, so the overlay is dropped and 0.4 goes to the colour table; the
        // monitor's own level is not touched.
        applySoftware(*level, display, m == BrightnessMethod::ddc ? softwareMethod(display) : m);
    }
    // Sent even when no dimming was moved, because the methods on offer may have changed all the
    // same.
    emit methodsChanged();
}

// Reports the picture on the table, which can differ from the stored one, for example while an
// overlay dims the display.
PictureAdjustment BrightnessController::pictureInUse(const DisplayInfo& display) const {
    const auto it = gamma_.pictures().find(display.id);
    if (it != gamma_.pictures().end()) return it->second;
    // None on the table: neutral, with the stored brightness and boost, which the table
    // takes from elsewhere.
    return manager_.profile(display).picture.withoutPictureChanges();
}

// ---- displays coming and going ----

void BrightnessController::displaysChanged() {
    const auto& displays = manager_.displays();
    std::set<std::uint32_t> ids;
    for (const DisplayInfo& d : displays) ids.insert(d.id);

    // Forgetting a display that left is what makes it count as new, and be restored again, when it
    // returns.
    for (auto it = observed_.begin(); it != observed_.end();) {
        if (ids.count(*it)) ++it;
        else it = observed_.erase(it);
    }
    // The backlight is watched only while a display has one (watching may mean polling).
    if (std::none_of(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.hasAppleBrightness; }))
        backlightChanges_.reset();

    // Stale values must go, or a display that later appears under the same id would show them.
    auto values = values_;
    std::erase_if(values, [&](const auto& entry) { return !ids.count(entry.first); });
    setValues(std::move(values));
    // Locks are filtered in one pass rather than through setLocked(), so listeners get one signal
    // however many displays left.
    std::set<std::uint32_t> locked;
    for (DisplayId id : locked_)
        if (ids.count(id)) locked.insert(id);
    if (locked != locked_) {
        locked_ = std::move(locked);
        emit lockedChanged();
    }

    bool restored = false;
    for (const DisplayInfo& display : std::vector<DisplayInfo>(displays)) {
        if (observed_.count(display.id)) continue; // restored once, when first seen
        restored = true;
        // Marks the display as seen before restore() runs, so a nested displaysChanged() would not
        // restore it a second time.
        observe(display);
        const DisplayId id = display.id;
        // The preset is looked up on the next turn of the event loop, so restore() below runs
        // before the lock is known. With this as context, the call is dropped if the controller is
        // destroyed first.
        QTimer::singleShot(0, this, [this, id] {
            const auto presets = manager_.features()->presets(id);
            // Stays false when no preset is active or the active one is not in the list, and
            // setLocked() then lifts any lock.
            bool fixed = false;
            if (presets.active)
                for (const auto& preset : presets.all)
                    if (preset.id == *presets.active) fixed = preset.isFixedBrightness;
            setLocked(fixed, id);
        });
        restore(display);
    }
    // A display that came back reads its restored brightness now: whoever shows values
    // (a group's slider) reads them again.
    if (restored) emit valuesChanged();
}

void BrightnessController::observe(const DisplayInfo& display) {
    observed_.insert(display.id);
    if (!display.hasAppleBrightness) return;
    const os::Backend* b = backend();
    if (!b || !b->backlight) {
        log::info("no brightness notifications for display {}", display.id);
        return;
    }
    if (backlightChanges_) return; // one subscription serves every display
    QPointer<BrightnessController> weak(this);
    backlightChanges_ = b->backlight->observe([weak](DisplayId, double) {
        // Handled on a later turn of the event loop, hence the second check of the pointer. The
        // reported level is ignored: appleBrightnessChanged() reads every backlight again.
        if (weak) QTimer::singleShot(0, weak, [weak] { if (weak) weak->appleBrightnessChanged(); });
    });
}

// Does nothing in safe mode or when remembering is switched off. The picture comes before the
// brightness, because the returns further down would otherwise skip it.
void BrightnessController::restore(const DisplayInfo& display) {
    if (!settings_.settings().displaysRemember || safety_.isSafeMode()) return;
    const DisplayProfile profile = manager_.profile(display);
    if (profile.ditheringOff) manager_.features()->setDithering(false, display.identity.location);

    if (!profile.picture.isNeutral() && finite(profile.picture) &&
        softwareMethod(display) == BrightnessMethod::gamma) {
        gamma_.setPicture(display.id, profile.picture.pictureIsNeutral() ? std::nullopt : std::optional(profile.picture));
        gamma_.apply(display.id);
        safety_.updatePanicHotKey();
    }

    const BrightnessMethod m = method(display);
    // Without a finite saved value there is nothing to bring back, and a backlight display keeps
    // the level it already has.
    if (!profile.brightness || !std::isfinite(*profile.brightness) || m == BrightnessMethod::apple) return;
    const bool ddc = m == BrightnessMethod::ddc;
    const auto parts = BrightnessCurve::restorable(
        BrightnessCurve::split(*profile.brightness, ddc, ddc && profile.combinedBrightness, profile.dimToBlack));
    if (parts.software >= kFull) return; // nothing to dim
    // Restoring never writes a hardware value and never enters the range above 1.
    applySoftware(parts.software, display, ddc ? softwareMethod(display) : m);
    safety_.updatePanicHotKey();
}

// Takes over backlight changes made elsewhere, such as by the system. The new level goes into
// values_ but is not scheduled for saving to the profile.
void BrightnessController::appleBrightnessChanged() {
    auto values = values_;
    for (const DisplayInfo& display : manager_.displays()) {
        if (method(display) != BrightnessMethod::apple) continue;
        auto level = manager_.features()->brightness(display.id);
        if (!level) continue;
        const double u = *level;
        auto it = values.find(display.id);
        // The -1 stands for no stored value; it is far from any level between 0 and 1, so a first
        // reading is always taken.
        const double v = it == values.end() ? -1 : it->second;
        // The panel stays at its top while extended brightness runs above it.
        if (v > 1 && u > kFull) continue;
        // Keeps the echo of our own write from counting as a change: after 0.5 was set, a reading
        // of 0.5004 is skipped, while 0.52 is taken.
        if (std::fabs(v - u) <= 0.001) continue;
        values[display.id] = u;
        setValues(values);
        // v is still the old value here. If it was 1.4 and the panel now reads 0.8, the panel was
        // turned down from outside, so the boost above it has to end.
        if (v > 1 && neighbours_.extended) neighbours_.extended->stop(display.id);
        if (display.kind == DisplayKind::builtIn && neighbours_.builtInFollower)
            neighbours_.builtInFollower->builtInBrightnessChanged();
    }
}

} // namespace vistrel
