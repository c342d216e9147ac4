#include "services/shell/displays.hpp"

#include <chrono>

#include "core/common/log.hpp"
#include "services/automation/automation_server.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/automation/settings_model_source.hpp"
#include "services/brightness/brightness_sync_controller.hpp"
#include "services/brightness/color_pause.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/media_key_tap.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/pictures/virtual_screen_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/keepawake/display_keep_awake.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/textsize/text_size_matcher.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {
namespace {

bool started = false;
std::function<bool()> shiftQuery;

bool shiftHeldNow() { return shiftQuery ? shiftQuery() : false; }

} // namespace

bool Displays::isStarted() { return started; }

void Displays::setShiftQuery(std::function<bool()> query) { shiftQuery = std::move(query); }

void Displays::start() {
    if (started) return;
    started = true;

    // Each service guards itself with its own started flag, and this is the only caller
    // of these starts. The order below is the order of DisplayManager::onChange handlers.
    // A service that has not been built yet has its line here and joins at that line.

    // Settings first: every service reads them when it acts.
    SettingsViewModel::shared().loadIfNeeded();

    // Safe mode is decided before any service applies saved settings.
    DisplaySafety& safety = DisplaySafety::shared();
    safety.beginLaunch(shiftHeldNow());
    safety.guardLaunch(std::chrono::seconds(30));

    DisplayManager::shared().start();
    ModeController::shared().start();                           // handler 1
    GammaController::shared().start();                          // handler 2
    DimOverlay::shared().start();                               // handler 3
    DDCController::shared().start();                            // handler 4
    BrightnessController::shared().start();                     // handler 5
    XDRController::shared().start();                            // handler 6
    BrightnessSyncController::shared().start();                 // handler 7
    ConnectionController::shared().start();                      // handler 8
    LayoutGuard::shared().start();                              // handler 9
    VirtualScreenController::shared().start();                  // handler 10
    StreamController::shared().start();                         // handler 11
    AutomationServer& automation = AutomationServer::shared();
    if (!automation.started) {
        automation.started = true;
        static auto* source = new SettingsModelAutomationSource(SettingsViewModel::shared());
        automation.setSettingsSource(source);
        automation.track();
    }
    MediaKeyTap::shared().start();                              // handler 12
    DisplayKeepAwake::shared().start();
    ColorPauseController::shared().start();                     // handler 13
    TextSizeMatcher::shared().start();                          // handler 14

    safety.appendActivityCheck(&Displays::somethingApplied);
    safety.appendPanicAction(&Displays::dropEverythingApplied);
    safety.updatePanicHotKey();

    log::info("display services started");
}

bool Displays::somethingApplied() {
    // In this order: gamma tables written, dimming overlays, extended brightness,
    // displays switched off, virtual screens connected, pictures running.
    if (!GammaController::shared().written().empty()) return true;
    if (!DimOverlay::shared().levels().empty()) return true;
    if (!XDRController::shared().sliders().empty()) return true;
    if (!ConnectionController::shared().disconnected().empty()) return true;
    if (!VirtualScreenController::shared().connected().empty()) return true;
    return !StreamController::shared().running().empty();
}

void Displays::dropEverythingApplied() {
    StreamController::shared().stopAll();
    VirtualScreenController::shared().disconnectAll();
    ConnectionController::shared().reconnectAll();
    XDRController::shared().stopAll();
    BrightnessController::shared().resetSoftware();
    GammaController::shared().resetAll();
}

} // namespace vistrel
