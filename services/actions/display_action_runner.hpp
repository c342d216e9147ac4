#pragma once
// Carries out one named display action (core/actions/display_action.hpp) on a display, or
// on the whole system for the six system actions. Hot keys press it for the display under
// the pointer, panel buttons and automation for the display they name. It only decides
// which service to call with which value: confirmation, refusals and failures belong to the
// services. A reading that is missing (no current mode, no neighbour mode, no active preset,
// an unavailable switch, no saved layout) makes the action do nothing. Main thread only.

#include <functional>
#include <string>

#include <QString>

#include "core/actions/display_action.hpp"
#include "core/displays/display_info.hpp"
#include "services/hotkeys/hot_key_actions.hpp"

namespace vistrel {

class BrightnessController;
class ConfigurationController;
class ExtendedBrightness;
class OSDAndVolume;
class ConnectionController;
class DisplayManager;
class LayoutGuard;
class ModeController;
class SettingsViewModel;
class StreamController;

class DisplayActionRunner : public HotKeyActions {
public:
    enum class VolumeKey { up, down, mute };

    struct Uses {
        DisplayManager& manager;
        ModeController& modes;
        ConfigurationController& configuration;
        ConnectionController& connection;
        LayoutGuard& layouts;
        StreamController& streams;
        BrightnessController& brightness;
        SettingsViewModel& settings;
        // Extended brightness (the extended-brightness controller); none: its switch does
        // nothing.
        ExtendedBrightness* extended = nullptr;
        // The on-screen display and the monitors' loudspeakers (the display shortcuts);
        // none: a brightness step shows nothing and the volume actions do nothing.
        OSDAndVolume* osdAndVolume = nullptr;
    };

    explicit DisplayActionRunner(Uses uses);

    // The volume actions reach a monitor's loudspeakers.
    bool canChangeVolume() const { return uses_.osdAndVolume != nullptr; }

    // Performs the action. `display` is not looked at by the system actions.
    void perform(DisplayAction action, const DisplayInfo& display);

    // Whether this machine can carry the action out at all: HiDPI and camera-housing modes
    // need the rich mode source, HDR and presets the panel features, extended brightness
    // the extended range, the colour switches the colour features, dark mode the desktop's
    // appearance, the volume actions the monitors' loudspeakers and the rotations a display
    // online now that can turn. What a machine cannot
    // do is not offered (the Shortcuts page, the examples) and is refused as such.
    bool canPerform(DisplayAction action) const;

    // One brightness step with the range above 1, then the on-screen display. False (and
    // nothing shown) when the display's brightness is not known yet.
    bool stepBrightness(const DisplayInfo& display, bool up);
    // False when a volume step was refused: the monitor's volume is not known yet.
    bool changeVolume(const DisplayInfo& display, VolumeKey key, bool fine);
    void showBrightnessOSD(const DisplayInfo& display);

    // The picture switch: a running picture of the display in a floating window stops;
    // else the first stored one starts (one is made, named after the display, when none is
    // stored).
    void togglePicture(const DisplayInfo& display);

    // The localized title of an action, of a section, or of any hot-key key: "panic" and
    // "togglePanel" have their own; any other text is given back as it is.
    static QString title(DisplayAction action);
    static QString title(DisplayActionSection section);
    static QString title(const std::string& key);

    // The display actions as the hot keys and the Shortcuts page see them: by section,
    // titles in the language chosen when asked, each performed on the display under the
    // pointer (nothing when the pointer is on no display).
    std::vector<Section> sections() const override;
    void perform(const QString& key) override;
    QString titleOf(const QString& key) const override;

private:
    void stepResolution(const DisplayInfo& display, bool larger);
    void toggleHiDPI(const DisplayInfo& display);
    void toggleNotch(const DisplayInfo& display);
    void toggleHDR(const DisplayInfo& display);
    void nextPreset(const DisplayInfo& display);
    void toggleExtended(const DisplayInfo& display);
    void invertColors(const DisplayInfo& display);
    void rotate(int degrees, const DisplayInfo& display);
    void toggleMirror(const DisplayInfo& display);

    Uses uses_;
};

} // namespace vistrel
