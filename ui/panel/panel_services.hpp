#pragma once
// What the menu-bar panel's content works through: the shared services by reference (the
// composition root hands its own; tests hand services over the sim machine). The system-wide
// switches (night light, true tone, the desktop's dark mode) are read from the registry's
// display features, which answer "not on this system" where there is no such switch.

#include "services/shell/sidebar_section.hpp"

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

struct PanelServices {
    DisplayManager& manager;
    SettingsViewModel& settings;
    BrightnessController& brightness;
    ModeController& modes;
    ConfigurationController& configuration;
    DDCController& ddc;
    ConnectionController& connection;
    // The extended-range headroom of the displays' screens; none: no display has any, no
    // XDR switch is ever turned.
    XDRController* xdr = nullptr;
    // The display's floating picture (the picture-in-picture action); none: the picture
    // button starts nothing and never shows a running picture.
    StreamController* streams = nullptr;
    // Where the page button shows the display's page; none: it shows nothing.
    MainWindowPages* pages = nullptr;
};

} // namespace vistrel
