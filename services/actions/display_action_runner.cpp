/*
 * Carries out display actions, names them in the user's language and lists those on offer for hot
 * keys. A hot key arrives as a text key, is turned into a DisplayAction, and is applied to the
 * display under the pointer; callers that already know the display use the other perform(). The
 * work itself is done by the controllers in `uses_`, and the helpers here read the current state
 * first, then ask for the opposite or the next one. Where that state or a target cannot be found,
 * most helpers leave the display as it is. canPerform() judges by what the system offers rather
 * than by one display, so the helpers still check the display they are given.
 */
#include "services/actions/display_action_runner.hpp"

#include <algorithm>
#include <variant>

#include "core/common/log.hpp"
#include "core/model/display_modes.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/extended_brightness.hpp"
#include "services/brightness/osd_and_volume.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {
namespace {

// The translation tools read the title keys here; core/actions holds the same English texts.
[[maybe_unused]] const char* const kTitleKeys[] = {
    QT_TRANSLATE_NOOP("Vistrel", "Increase Brightness"),
    QT_TRANSLATE_NOOP("Vistrel", "Decrease Brightness"),
    QT_TRANSLATE_NOOP("Vistrel", "Increase Display Volume"),
    QT_TRANSLATE_NOOP("Vistrel", "Decrease Display Volume"),
    QT_TRANSLATE_NOOP("Vistrel", "Mute or Unmute the Display"),
    QT_TRANSLATE_NOOP("Vistrel", "More Space"),
    QT_TRANSLATE_NOOP("Vistrel", "Larger Text"),
    QT_TRANSLATE_NOOP("Vistrel", "Turn HiDPI On or Off"),
    QT_TRANSLATE_NOOP("Vistrel", "Show or Hide the Camera Housing Area"),
    QT_TRANSLATE_NOOP("Vistrel", "Favorite Resolution %1"),
    QT_TRANSLATE_NOOP("Vistrel", "Turn HDR On or Off"),
    QT_TRANSLATE_NOOP("Vistrel", "Next Reference Preset"),
    QT_TRANSLATE_NOOP("Vistrel", "Turn XDR Brightness On or Off"),
    QT_TRANSLATE_NOOP("Vistrel", "Invert Colors"),
    QT_TRANSLATE_NOOP("Vistrel", "Rotate to 0°"),
    QT_TRANSLATE_NOOP("Vistrel", "Rotate to 90°"),
    QT_TRANSLATE_NOOP("Vistrel", "Rotate to 180°"),
    QT_TRANSLATE_NOOP("Vistrel", "Rotate to 270°"),
    QT_TRANSLATE_NOOP("Vistrel", "Make This the Main Display"),
    QT_TRANSLATE_NOOP("Vistrel", "Mirror or Stop Mirroring"),
    QT_TRANSLATE_NOOP("Vistrel", "Switch the Display Off"),
    QT_TRANSLATE_NOOP("Vistrel", "Switch Every Display Back On"),
    QT_TRANSLATE_NOOP("Vistrel", "Put the Kept Arrangement Back"),
    QT_TRANSLATE_NOOP("Vistrel", "Show This Display in a Floating Window"),
    QT_TRANSLATE_NOOP("Vistrel", "Close Every Picture"),
    QT_TRANSLATE_NOOP("Vistrel", "Turn Night Light On or Off"),
    QT_TRANSLATE_NOOP("Vistrel", "Turn True Tone On or Off"),
    QT_TRANSLATE_NOOP("Vistrel", "Switch Between Light and Dark"),
    QT_TRANSLATE_NOOP("Vistrel", "Brightness"),
    QT_TRANSLATE_NOOP("Vistrel", "Volume"),
    QT_TRANSLATE_NOOP("Vistrel", "Resolution"),
    QT_TRANSLATE_NOOP("Vistrel", "Picture"),
    QT_TRANSLATE_NOOP("Vistrel", "Arrangement"),
    QT_TRANSLATE_NOOP("Vistrel", "Picture in Picture"),
    QT_TRANSLATE_NOOP("Vistrel", "System"),
};

// The copy into a std::string is needed because a string_view need not end in a null character,
// which c_str() guarantees. The temporary lives until the call returns.
QString localizedKey(std::string_view key) { return AppLocale::localized(std::string(key).c_str()); }

} // namespace

DisplayActionRunner::DisplayActionRunner(Uses uses) : uses_(uses) {}

// ---- titles ----

QString DisplayActionRunner::title(DisplayAction action) {
    QString text = localizedKey(DisplayActions::titleKey(action));
    // The index counts from 0 and the title from 1: index 0 fills the %1 of the favourite title
    // with 1.
    if (auto index = DisplayActions::favoriteIndex(action)) text = text.arg(*index + 1);
    return text;
}

QString DisplayActionRunner::title(DisplayActionSection section) { return localizedKey(DisplayActions::titleKey(section)); }

QString DisplayActionRunner::title(const std::string& key) {
    // These two keys have titles of their own and are matched before the display actions. A key
    // that is neither these nor an action comes back unchanged, so the caller still has something
    // to show.
    if (key == "panic") return AppLocale::localized("Undo Everything on Displays");
    if (key == "togglePanel") return AppLocale::localized("Open the menu bar panel");
    if (auto action = DisplayActions::fromRawValue(key)) return title(*action);
    return QString::fromStdString(key);
}

// ---- performing ----

void DisplayActionRunner::perform(DisplayAction action, const DisplayInfo& display) {
    using A = DisplayAction;
    // All favourites share this branch, as only their index differs. It must return here, because
    // the switch below has no case for them.
    if (auto index = DisplayActions::favoriteIndex(action)) {
        uses_.modes.setFavorite(*index, display);
        return;
    }
    const SystemToggles toggles(*uses_.manager.features());
    switch (action) {
    case A::brightnessUp: stepBrightness(display, true); break;
    case A::brightnessDown: stepBrightness(display, false); break;
    case A::volumeUp: changeVolume(display, VolumeKey::up, false); break;
    case A::volumeDown: changeVolume(display, VolumeKey::down, false); break;
    case A::mute: changeVolume(display, VolumeKey::mute, false); break;
    case A::largerResolution: stepResolution(display, true); break;
    case A::smallerResolution: stepResolution(display, false); break;
    case A::toggleHiDPI: toggleHiDPI(display); break;
    case A::toggleNotch: toggleNotch(display); break;
    case A::toggleHDR: toggleHDR(display); break;
    case A::nextPreset: nextPreset(display); break;
    case A::toggleXDR: toggleExtended(display); break;
    case A::invertColors: invertColors(display); break;
    case A::rotate0: rotate(0, display); break;
    case A::rotate90: rotate(90, display); break;
    case A::rotate180: rotate(180, display); break;
    case A::rotate270: rotate(270, display); break;
    case A::makeMain: uses_.configuration.setMain(display); break;
    case A::toggleMirror: toggleMirror(display); break;
    case A::switchOff: uses_.connection.disconnect(display, true); break;
    case A::switchAllOn: uses_.connection.reconnectAll(); break;
    case A::applyLayout: uses_.layouts.restoreNow(); break;
    case A::pictureInPicture: togglePicture(display); break;
    case A::stopPictures: uses_.streams.stopAll(); break;
    case A::nightShift:
        // No value means the state cannot be told, so there is nothing to reverse and the setting
        // is left alone. True Tone below follows the same rule.
        if (auto on = toggles.nightShift()) toggles.setNightShift(!*on);
        break;
    case A::trueTone:
        if (auto on = toggles.trueTone()) toggles.setTrueTone(!*on);
        break;
    case A::darkMode: toggles.setDarkMode(!toggles.darkMode()); break;
    default: break; // the favourites, handled above
    }
}

// Takes no display, so a yes means the action can make sense on this system, not that it will work
// on the display the pointer is on. sections() uses it to leave out actions that have nothing
// behind them.
bool DisplayActionRunner::canPerform(DisplayAction action) const {
    using A = DisplayAction;
    const DisplayFeatures& features = *uses_.manager.features();
    const os::Backend& backend = features.backend();
    switch (action) {
    case A::toggleHiDPI:
    case A::toggleNotch: return features.hasRichModes();
    case A::toggleHDR:
    case A::nextPreset: return backend.panel != nullptr;
    // Needs both the service that does the work and the system's support for it; either may be
    // null.
    case A::toggleXDR: return uses_.extended != nullptr && backend.extendedRange != nullptr;
    case A::nightShift:
    case A::trueTone: return backend.color != nullptr;
    case A::darkMode: return backend.appearance != nullptr;
    case A::volumeUp:
    case A::volumeDown:
    case A::mute: return canChangeVolume();
    case A::rotate0:
    case A::rotate90:
    case A::rotate180:
    case A::rotate270: {
        // Asked of the system itself: the hot keys start before the registry lists displays.
        const auto online = features.onlineDisplays();
        // One display that can turn is enough to offer the action; rotate() asks again for the
        // display it is given. With no display online the answer is false.
        return std::any_of(online.begin(), online.end(), [&](std::uint32_t id) { return features.canRotate(id); });
    }
    // Actions not named above are offered everywhere, among them brightness, mirroring and the
    // favourites. A new action that depends on a part of the backend needs its own case, or it is
    // offered without that part.
    default: return true;
    }
}

bool DisplayActionRunner::stepBrightness(const DisplayInfo& display, bool up) {
    // The controller keeps the result within what the display allows (1, or 2 with
    // extended brightness).
    if (!uses_.brightness.step(display, up, false)) return false;
    showBrightnessOSD(display);
    return true;
}

bool DisplayActionRunner::changeVolume(const DisplayInfo& display, VolumeKey key, bool fine) {
    if (!uses_.osdAndVolume) return true;
    // Anything other than up or down becomes mute, so a value added to VolumeKey would mute unless
    // it is handled here.
    const os::MediaKey media = key == VolumeKey::up     ? os::MediaKey::soundUp
                               : key == VolumeKey::down ? os::MediaKey::soundDown
                                                        : os::MediaKey::mute;
    return uses_.osdAndVolume->changeVolume(display, media, fine);
}

void DisplayActionRunner::showBrightnessOSD(const DisplayInfo& display) {
    if (uses_.osdAndVolume) uses_.osdAndVolume->showBrightnessOSD(display);
}

void DisplayActionRunner::stepResolution(const DisplayInfo& display, bool larger) {
    auto current = uses_.modes.current(display.id);
    if (!current) return;
    const auto modes = uses_.modes.modes(display.id);
    // Without a neighbour in the wanted direction the mode stays as it is; the steps do not wrap
    // round as the presets do.
    if (auto target = DisplayModes::neighbor(*current, modes, larger)) uses_.modes.set(*target, display);
}

void DisplayActionRunner::toggleHiDPI(const DisplayInfo& display) {
    auto current = uses_.modes.current(display.id);
    if (!current) return;
    const auto modes = uses_.modes.modes(display.id);
    // Same size, opposite HiDPI: from 1920 × 1080 with HiDPI the twin is 1920 × 1080 without it.
    // The current refresh rate goes along to the search, and if no mode is found nothing changes.
    const DisplayResolution twin{current->width, current->height, !current->isHiDPI};
    if (auto target = DisplayModes::mode(twin, current->refreshRate, modes)) uses_.modes.set(*target, display);
}

void DisplayActionRunner::toggleNotch(const DisplayInfo& display) {
    auto current = uses_.modes.current(display.id);
    if (!current) return;
    const auto modes = uses_.modes.modes(display.id);
    // Not every mode has a twin with or without the camera housing area; lacking one, the current
    // mode stays.
    if (auto target = DisplayModes::notchTwin(*current, modes)) uses_.modes.set(*target, display);
}

void DisplayActionRunner::toggleHDR(const DisplayInfo& display) {
    // No value means the display's HDR preference cannot be told, so no change is asked for.
    if (auto on = uses_.manager.features()->prefersHDR(display.id)) uses_.configuration.setHDR(!*on, display);
}

void DisplayActionRunner::nextPreset(const DisplayInfo& display) {
    const auto presets = uses_.manager.features()->presets(display.id);
    // Without a known active preset there is no place in the list to count from, so nothing is
    // switched. The same holds below when the active preset is not in the list.
    if (presets.all.empty() || !presets.active) return;
    auto it = std::find_if(presets.all.begin(), presets.all.end(),
                           [&](const DisplayFeatures::Preset& p) { return p.id == *presets.active; });
    if (it == presets.all.end()) return;
    // Wraps round at the end: with three presets, index 2 gives (2 + 1) % 3 = 0. With a single
    // preset this is that preset again.
    const std::size_t next = (static_cast<std::size_t>(it - presets.all.begin()) + 1) % presets.all.size();
    uses_.configuration.setPreset(presets.all[next].id, display, 1.5);
}

void DisplayActionRunner::toggleExtended(const DisplayInfo& display) {
    if (!uses_.extended) return; // without extended brightness the switch does nothing
    const bool capable = uses_.extended->isCapable(display);
    // A flag left in the profile of a display that is not capable counts as off, so the toggle
    // then asks to switch on. The value is taken before setEnabled() because the brightness step
    // below needs the state from before.
    const bool wasOn = capable && uses_.manager.profile(display).xdrBoost;
    uses_.extended->setEnabled(!wasOn, display);
    // Values above 1 belong to extended brightness. Once that is off, 1.6 is brought down to 1.0,
    // while 0.7 stays untouched.
    if (wasOn && uses_.brightness.value(display) > 1.0) uses_.brightness.set(1.0, display);
}

void DisplayActionRunner::invertColors(const DisplayInfo& display) {
    // A copy of the whole adjustment is changed and handed back, so the display's other picture
    // settings survive the inversion.
    PictureAdjustment picture = uses_.manager.profile(display).picture;
    picture.invert = !picture.invert;
    uses_.brightness.setPicture(picture, display);
}

void DisplayActionRunner::rotate(int degrees, const DisplayInfo& display) {
    // Turning the built-in panel is a risky setting.
    if (display.kind == DisplayKind::builtIn && !uses_.settings.settings().displaysAdvanced) {
        log::notice("rotation to %d degrees not done: turning the built-in display is a risky setting, off now", degrees);
        return;
    }
    // canPerform() may have said yes because of another display, so this one is asked by itself.
    if (!uses_.manager.features()->canRotate(display.id)) {
        log::notice("rotation to %d degrees not done: %s cannot rotate", degrees, display.systemName);
        return;
    }
    if (!uses_.configuration.setRotation(degrees, display))
        log::notice("rotation to %d degrees not done: the system refused it for %s", degrees, display.systemName);
}

void DisplayActionRunner::toggleMirror(const DisplayInfo& display) {
    // The loop below works on this local list, so the changes made by setMirror() cannot upset the
    // walk through it.
    const std::vector<DisplayInfo> displays = uses_.manager.displays();
    // A display that mirrors another only stops doing so; a second press is needed to start again.
    if (display.mirrorOf) {
        uses_.configuration.setMirror(display, std::nullopt);
        return;
    }
    // The display others show (the pointer always finds that side of a mirrored pair):
    // their mirroring ends.
    bool mirrored = false;
    for (const DisplayInfo& other : displays) {
        // A display that mirrors nothing has an empty mirrorOf, which never equals an id, so it is
        // skipped here too.
        if (other.mirrorOf != display.id) continue;
        mirrored = true;
        uses_.configuration.setMirror(other, std::nullopt);
    }
    // Having ended the mirroring is the whole action; going on could start a new one in the same
    // press.
    if (mirrored) return;
    auto main = std::find_if(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.isMain; });
    // With main display A and separate display B, a press on B makes B mirror A, and the next
    // press on either of them ends it. On the main display itself, with nothing mirroring it,
    // nothing happens, as it cannot mirror itself.
    if (main != displays.end() && main->id != display.id) uses_.configuration.setMirror(display, *main);
}

void DisplayActionRunner::togglePicture(const DisplayInfo& display) {
    // The picture is tied to the display's key; the title is the name from its profile, or the
    // system's name where none is set.
    uses_.streams.toggleWindowPicture(display.key, uses_.manager.profile(display).name.value_or(display.systemName));
}

// ---- hot keys ----

std::vector<HotKeyActions::Section> DisplayActionRunner::sections() const {
    std::vector<Section> sections;
    for (DisplayActionSection section : DisplayActions::allSections) {
        Section entry{title(section), {}};
        // Going through all actions for each section keeps the order of allCases inside a section,
        // whatever order the sections have.
        for (DisplayAction action : DisplayActions::allCases) {
            if (DisplayActions::section(action) != section) continue;
            if (!canPerform(action)) continue; // not offered where it would do nothing
            const auto name = DisplayActions::rawValue(action);
            // The length is passed because the raw name is a view that need not end in a null
            // character. This text is the key that perform(const QString&) later turns back into
            // the action.
            entry.actions.push_back({QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), title(action)});
        }
        // A section whose actions were all left out is dropped, so no heading stands over an empty
        // list.
        if (!entry.actions.empty()) sections.push_back(std::move(entry));
    }
    return sections;
}

void DisplayActionRunner::perform(const QString& key) {
    const auto action = DisplayActions::fromRawValue(key.toStdString());
    if (!action) return;
    // Looked up at the moment of the press, so the same hot key acts on whichever display holds
    // the pointer then. Without one, even actions that concern no single display, such as
    // switching all displays on, are not performed.
    const auto display = uses_.manager.displayUnderPointer();
    if (!display) return;
    perform(*action, *display);
}

QString DisplayActionRunner::titleOf(const QString& key) const { return title(key.toStdString()); }

} // namespace vistrel
