#pragma once
// The keyboard's brightness, volume and mute keys, for displays the system cannot serve
// itself: brightness keys step external or software-dimmed displays (chosen by the key-
// target setting), volume and mute keys change the loudspeakers of the DDC/CI monitor that
// plays the sound. The keys are taken from the desktop only while the keys setting is on,
// the accessibility grant is there and some display can be controlled.
//
// A key without a target is given back where the backend can (sim); on X11 a taken key
// cannot be handed back to the desktop, so while the keys are taken the desktop does not see
// them. Main thread only.

#include <optional>
#include <vector>

#include <QObject>

#include "core/displays/display_info.hpp"
#include "os/keys/global_keys.hpp"

namespace vistrel {

class BrightnessController;
class DDCController;
class DisplayManager;
class DisplayShortcuts;
class Permissions;
class SettingsViewModel;

class MediaKeyTap : public QObject {
    Q_OBJECT
public:
    using Key = os::MediaKey;

    MediaKeyTap(DisplayManager& manager, SettingsViewModel& settings, BrightnessController& brightness,
                DDCController& ddc, Permissions& permissions, DisplayShortcuts& shortcuts, QObject* parent = nullptr);
    ~MediaKeyTap() override;

    // Once: joins the change handlers and follows the settings, the grant and the DDC
    // monitors; each runs update().
    void start();
    bool isStarted() const { return started_; }

    // Takes the keys when they should be taken, gives them back when not.
    void update();
    // Whether the keys are taken now.
    bool isActive() const { return active_; }

    // One key; true when it was handled (swallowed). Key-ups of handled keys are swallowed
    // too and change nothing.
    bool pressed(Key key, bool isDown, os::Modifiers modifiers);

    // Some connected display's brightness is not driven by the system itself.
    bool hasDisplayToControl() const;
    // The displays the brightness keys act on; with Control held a system-driven choice
    // gives way to the first controllable display.
    std::vector<DisplayInfo> brightnessTargets(bool control) const;
    // The DDC/CI monitor whose loudspeakers are the default output, if any.
    std::optional<DisplayInfo> volumeTarget() const;

private:
    bool controllable(const DisplayInfo& display) const;
    std::optional<DisplayInfo> displayOfFocusedWindow() const;
    std::optional<std::string> defaultOutputName() const;
    os::GlobalKeys* keys() const;

    DisplayManager& manager_;
    SettingsViewModel& settings_;
    BrightnessController& brightness_;
    DDCController& ddc_;
    Permissions& permissions_;
    DisplayShortcuts& shortcuts_;
    bool active_ = false;
    bool started_ = false;
};

} // namespace vistrel
