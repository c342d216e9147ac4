#pragma once
// What the menu-bar panel's content works through: the shared services by reference (the
// composition root hands its own; tests hand services over the sim machine), and the
// system-wide switches as functions so each can answer "not on this system".

#include <functional>
#include <optional>

#include "core/displays/display_info.hpp"
#include "ui/display/brightness_slider.hpp"

namespace vistrel {

class BrightnessController;
class ConfigurationController;
class ConnectionController;
class DDCController;
class DisplayFeatures;
class DisplayManager;
class ModeController;
class SettingsViewModel;
class StreamController;
class XDRController;

// Night Shift (the system's night light), True Tone and Dark Mode. A reader that answers
// nothing, or is unset, means the system has no such switch: its row hides.
struct SystemSwitches {
    std::function<std::optional<bool>()> nightShift;
    std::function<bool(bool)> setNightShift;
    std::function<std::optional<bool>()> trueTone;
    std::function<bool(bool)> setTrueTone;
    std::function<std::optional<bool>()> darkMode;
    std::function<bool(bool)> setDarkMode;
    // 0 (cool) to 1 (warm).
    std::function<std::optional<double>()> nightShiftStrength;
    std::function<bool(double)> setNightShiftStrength;

    // Night Shift, True Tone and the warmth through the display features; Dark Mode through
    // the desktop's colour-scheme setting (os::Appearance), when one is installed.
    static SystemSwitches live(const DisplayFeatures& features);
};

struct PanelServices {
    DisplayManager& manager;
    SettingsViewModel& settings;
    BrightnessController& brightness;
    ModeController& modes;
    ConfigurationController& configuration;
    DDCController& ddc;
    ConnectionController& connection;
    XDRController* xdr = nullptr;         // none: no XDR switch is ever turned
    StreamController* streams = nullptr;  // none: the picture button never shows a running picture
    // Starts or stops the display's floating picture (the picture-in-picture action).
    std::function<void(const DisplayInfo&)> togglePicture;
    // Shows the display's page in the main window.
    std::function<void(const DisplayInfo&)> showPage;
    // The extended-range headroom of a display's screen; none: no display has any.
    BrightnessSlider::Headroom headroom;
    BrightnessSlider::ExtendedNits extendedNits;
    SystemSwitches switches;
};

} // namespace vistrel
