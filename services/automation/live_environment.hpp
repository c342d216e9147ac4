#pragma once
// The router's environment over the running program's services: the display registry,
// the settings model, the private display services and the safety service, each handed in
// by the composition root. A service this build does not have is left null, so its names
// answer the router's unknown-name errors.

#include <memory>

#include "services/automation/automation_environment.hpp"

namespace vistrel {

class BrightnessController;
class ConfigurationController;
class ConnectionController;
class DDCController;
class DDCService;
class DisplayActionRunner;
class DisplayFeatures;
class DisplayManager;
class DisplaySafety;
class LayoutGuard;
class ModeController;
class SettingsViewModel;
class StreamController;
class XDRController;

struct LiveAutomationServices {
    DisplayManager& displays;
    SettingsViewModel& settings;
    DisplayFeatures& features;
    ModeController& modes;
    ConfigurationController& configuration;
    ConnectionController& connection;
    BrightnessController& brightness;
    DisplaySafety& safety;
    LayoutGuard& layouts;
    // Each may be null: absent.
    XDRController* extended = nullptr;
    DDCController* ddc = nullptr;
    DDCService* ddcService = nullptr;
    DisplayActionRunner* actions = nullptr;
    StreamController* pictures = nullptr;
};

// The live environment over these services, which must outlive it. The composition root
// makes the AutomationRouter with it. Main thread.
std::unique_ptr<AutomationEnvironment> makeLiveAutomationEnvironment(const LiveAutomationServices& services);

} // namespace vistrel
