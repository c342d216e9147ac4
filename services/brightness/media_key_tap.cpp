/*
 * Holds the media keys while they are of use and turns each press into a brightness or volume
 * step. Changes to displays, settings, the grant, DDC monitors or profiles all end in update(),
 * which compares what is wanted with active_ and takes or releases the keys on a difference. While
 * they are held, the backend calls pressed() for each event. That picks its targets afresh from
 * the current displays and settings, so nothing about a target is remembered between presses, and
 * its result tells the backend whether the key was used.
 */
#include "services/brightness/media_key_tap.hpp"

#include <QPointer>

#include "core/common/log.hpp"
#include "core/ddc/vcp.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/display_shortcuts.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/displays/change_handler.hpp"
#include "services/permissions/permissions.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

MediaKeyTap::MediaKeyTap(DisplayManager& manager, SettingsViewModel& settings, BrightnessController& brightness,
                         DDCController& ddc, Permissions& permissions, DisplayShortcuts& shortcuts, QObject* parent)
    : QObject(parent), manager_(manager), settings_(settings), brightness_(brightness), ddc_(ddc),
      permissions_(permissions), shortcuts_(shortcuts) {}

MediaKeyTap::~MediaKeyTap() {
    if (active_)
        if (auto* k = keys()) k->releaseMediaKeys();
}

// Null when the manager has no display features or its backend offers no global keys; callers
// check for both at once.
os::GlobalKeys* MediaKeyTap::keys() const {
    const auto& apis = manager_.features();
    return apis ? apis->backend().keys.get() : nullptr;
}

void MediaKeyTap::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](MediaKeyTap& self, bool) { self.update(); });
    connect(&settings_, &SettingsViewModel::settingsChanged, this, &MediaKeyTap::update);
    connect(&permissions_, &Permissions::accessibilityChanged, this, &MediaKeyTap::update);
    connect(&ddc_, &DDCController::availableChanged, this, &MediaKeyTap::update);
    // A method chosen in a profile can make a display controllable or not.
    connect(&manager_, &DisplayManager::profilesChanged, this, &MediaKeyTap::update);
    // The handlers above report later changes only, so the state at start needs its own pass.
    update();
}

void MediaKeyTap::update() {
    const bool want = settings_.settings().displaysKeysEnabled && permissions_.accessibility() && hasDisplayToControl();
    auto* k = keys();
    if (want && !active_) {
        // The backend keeps this callback, so it holds a weak pointer: a key that arrives after
        // this object is gone returns false instead of reaching a dead object.
        QPointer<MediaKeyTap> weak(this);
        const bool taken = k && k->takeMediaKeys([weak](os::MediaKey key, bool down, os::Modifiers mods) {
            return weak && weak->pressed(key, down, mods);
        });
        if (!taken) {
            log::error("media key tap not created"); // the next update tries again
            return;
        }
        active_ = true;
        log::info("media key tap installed");
    } else if (!want && active_) {
        // active_ is cleared even when the backend has no keys object any more, so a later
        // update() can take the keys again.
        if (k) k->releaseMediaKeys();
        active_ = false;
        log::info("media key tap removed");
    }
}

bool MediaKeyTap::controllable(const DisplayInfo& display) const {
    return brightness_.method(display) != BrightnessMethod::apple;
}

bool MediaKeyTap::hasDisplayToControl() const {
    for (const DisplayInfo& d : manager_.displays())
        if (controllable(d)) return true;
    return false;
}

std::optional<DisplayInfo> MediaKeyTap::displayOfFocusedWindow() const {
    const auto& windows = manager_.features()->backend().windows;
    auto frame = windows ? windows->focusedWindowFrame() : std::nullopt;
    if (!frame) return std::nullopt;
    // The window's centre decides, so a window across two displays belongs to one of them: x 1800
    // and width 400 give 2000, which lies on a display spanning 1920 to 3840.
    const double cx = frame->x + frame->width / 2, cy = frame->y + frame->height / 2;
    for (const DisplayInfo& d : manager_.displays()) {
        // A mirroring display is passed over, leaving the match to the display it mirrors.
        if (d.mirrorOf) continue;
        const Rect& b = d.bounds;
        // The right and bottom edges are excluded, so a centre at exactly 1920 falls on the
        // display that starts there and not also on the one that ends there.
        if (cx >= b.x && cx < b.maxX() && cy >= b.y && cy < b.maxY()) return d;
    }
    return std::nullopt;
}

std::vector<DisplayInfo> MediaKeyTap::brightnessTargets(bool control) const {
    std::vector<DisplayInfo> controllables;
    for (const DisplayInfo& d : manager_.displays())
        if (controllable(d)) controllables.push_back(d);
    const AppSettings& s = settings_.settings();
    std::optional<DisplayInfo> picked;
    switch (s.displaysKeyTarget) {
    case DisplayKeyTarget::all: return controllables;
    case DisplayKeyTarget::pointer: picked = manager_.displayUnderPointer(); break;
    case DisplayKeyTarget::focusedWindow:
        picked = displayOfFocusedWindow();
        // With no focused window, or its centre outside every display, the pointer decides.
        if (!picked) picked = manager_.displayUnderPointer();
        break;
    case DisplayKeyTarget::fixed: picked = manager_.display(s.displaysKeyFixedDisplay); break;
    }
    if (!picked) return {};
    if (controllable(*picked)) return {*picked};
    // The chosen display is driven by the system, so with Control the first controllable one in
    // the manager's order takes the key. Without Control the result is empty and pressed() reports
    // the key as unused.
    if (control && !controllables.empty()) return {controllables.front()};
    return {};
}

std::optional<std::string> MediaKeyTap::defaultOutputName() const {
    const auto& audio = manager_.features()->backend().audio;
    auto output = audio ? audio->defaultOutput() : std::nullopt;
    if (!output || output->transport == os::AudioOutputInfo::Transport::other || output->name.empty())
        return std::nullopt;
    return output->name;
}

std::optional<DisplayInfo> MediaKeyTap::volumeTarget() const {
    auto name = defaultOutputName();
    if (!name) return std::nullopt;
    for (const DisplayInfo& d : manager_.displays()) {
        if (!ddc_.isAvailable(d.id) || !manager_.profile(d).ddc.enabled) continue;
        if (!ddc_.value(VCPCode::volume, d)) continue; // nothing read or seeded: not a target
        // An empty name would be contained in every name.
        if (d.systemName.empty()) continue;
        // The two names rarely agree exactly, so either may contain the other: output "Panel A
        // Stereo" matches display "Panel A". The comparison is case-sensitive and the first match
        // in display order wins.
        if (d.systemName == *name || name->find(d.systemName) != std::string::npos ||
            d.systemName.find(*name) != std::string::npos)
            return d;
    }
    return std::nullopt;
}

bool MediaKeyTap::pressed(Key key, bool isDown, os::Modifiers modifiers) {
    const bool fine = (modifiers & os::modifiers::shift) && (modifiers & os::modifiers::alt);
    const bool control = (modifiers & os::modifiers::control) != 0;
    if (key == Key::soundUp || key == Key::soundDown || key == Key::mute) {
        auto target = volumeTarget();
        if (!target) return false;
        // The key counts as handled even when the step is refused for an unknown volume, so the
        // result of changeVolume() is not looked at.
        if (isDown) shortcuts_.changeVolume(*target, key, fine);
        return true;
    }
    const auto targets = brightnessTargets(control);
    if (targets.empty()) return false;
    if (isDown) {
        // The sound keys have returned above, so whatever is not brightness up steps down.
        const bool up = key == Key::brightnessUp;
        // A display whose brightness is not known yet (a monitor that has not answered and
        // has nothing saved) is not stepped from a guess.
        for (const DisplayInfo& d : targets)
            if (brightness_.step(d, up, fine)) shortcuts_.showBrightnessOSD(d);
    }
    return true;
}

} // namespace vistrel
