#pragma once
// The composition root: every service of the program is made here, once, and handed what
// it uses through its constructor; nothing else makes one, and nothing reaches one but
// through what it was handed. start() is the bootstrap: the services in their start
// order, the display-change pipeline among them.
//
// Adding a service:
//  1. Give it a constructor that takes what it uses (other services by reference, the
//     backend or its concern by shared_ptr).
//  2. Add a member below after everything it uses, and make it in the constructor with
//     make().
//  3. Start it in start(): a service with a display-change handler joins the pipeline
//     (displayChangePipeline(), at the place its handler must run: later handlers read
//     what earlier ones did), any other one starts after the pipeline.
//  4. If it keeps something applied that the panic key must undo, add it to
//     somethingApplied() and dropEverythingApplied().
//  5. If it shows something (a window, a panel), give it a host interface and a setter;
//     the UI's composition root (app/app_ui.hpp) makes the host and hands it over.
//  6. If the UI shows it or acts on it, add it to UIServices, the one thing the UI's root
//     is handed.
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/launch_steps.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/settings/database_location.hpp"
#include "services/tools/display_diagnostics.hpp"

namespace vistrel {

namespace os {
struct Backend;
class PrivacyGrants;
} // namespace os

class AppNavigationState;
class AppUpdater;
class AutomationEnvironment;
class AutomationRouter;
class AutomationServer;
class AutomationSettingsSource;
class SettingsModelAutomationSource;
class AutomationToken;
class BrightnessController;
struct BrightnessNeighbours;
class BrightnessSyncController;
class ColorPauseController;
class ConfigurationController;
class ConnectionController;
class DDCController;
class DDCService;
class DimOverlay;
class DisplayActionRunner;
class DisplayDiagnostics;
class DisplayKeepAwake;
class DisplayManager;
class DisplayOSD;
class DisplayShortcuts;
class DisplayFeatures;
class DisplaySafety;
class DisplayEvents;
class HotKeyManager;
class GammaController;
class LayoutGuard;
class LogModel;
class LoginItemManager;
class LutCache;
class MediaKeyTap;
class ModeController;
class OverrideInstaller;
class Permissions;
class PointerHider;
class Preferences;
class SettingsViewModel;
class ShortcutBus;
class StreamController;
class TextSizeMatcher;
class VirtualScreenController;
class XDRController;

// What the UI's composition root (app/app_ui.hpp) is handed: the services the windows,
// pages, panel and hosts show and act on, and the backend they ask what the system offers.
struct UIServices {
    const os::Backend& backend;
    const OpenedDatabase& database;
    Preferences& preferences;
    SettingsViewModel& settings;
    Permissions& permissions;
    AppNavigationState& navigation;
    AppUpdater& updater;
    LoginItemManager& loginItem;
    DisplaySafety& safety;
    HotKeyManager& hotKeys;
    DisplayEvents& displayEvents;
    DisplayFeatures& features;
    DisplayManager& displays;
    ModeController& modes;
    BrightnessController& brightness;
    ConfigurationController& configuration;
    GammaController& gamma;
    DimOverlay& dimOverlay;
    DDCService& ddcService;
    DDCController& ddc;
    XDRController& xdr;
    DisplayOSD& osd;
    ConnectionController& connection;
    LayoutGuard& layoutGuard;
    VirtualScreenController& virtualScreens;
    StreamController& streams;
    DisplayActionRunner& actions;
    AutomationToken& automationToken;
    // Its waiting requests are answered before the main window is built.
    AutomationServer& automation;
    LogModel& logModel;
    OverrideInstaller& overrides;
    DisplayDiagnostics& diagnostics;
    // Whether the session bus carries the display actions, as the Automation page says.
    const ShortcutBus& shortcutBus;
};

class AppServices final : public ServiceSteps {
public:
    // Where the services keep their state; the defaults are the user's folders and the
    // process's own executable and id.
    struct Places {
        std::string preferencesFile;    // the preferences (QSettings) file
        std::string tokenFile;          // the HTTP token where no secret store answers
        std::string autostartFolder;    // where the login item's desktop file goes
        std::string executable;         // what the login item starts
        // The settings database; empty: "vistrel.db" beside the preferences file.
        std::string databaseFile = {};
        static Places standard();
    };

    // Over the running backend (os/backend/factory.hpp) and its privacy grants. The
    // database at places.databaseFile is opened here, once, for the whole run.
    AppServices(std::shared_ptr<os::Backend> backend, std::shared_ptr<os::PrivacyGrants> grants,
                const Places& places = Places::standard());
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The bootstrap. Runs once (later calls return at once). `shiftHeld`: Shift is held at
    // this moment, which makes the launch a safe-mode one; the application asks the window
    // system (services know no keyboard).
    void start(bool shiftHeld = false);
    bool isStarted() const { return started_; }

    // Writes every change still waiting for its delayed save (brightness, the monitors'
    // DDC values, a kept arrangement): the program is quitting or the session ends.
    void flushSaves() override;

    // The launch's and the clean-up's steps (app/launch_steps.hpp).
    std::pair<QString, std::optional<QString>> openedDatabase() const override;
    void startServices(bool shiftHeld) override { start(shiftHeld); }
    // Requests already waiting are answered first: what comes next takes a while.
    void serveWaiting() override;
    CommandRunner& linkCommands() override;
    const AutomationSwitch& automationSwitch() const override;
    void reconnectDisplays() override;
    void restoreColorPause() override;
    void restoreColorTables() override;
    void removeLaunchMarker() override;

    // What the UI's composition root is handed.
    UIServices ui();

    // The check handed to the safety service: is anything revertible applied now?
    bool somethingApplied() const;
    // The action handed to the safety service: drop everything kept applied.
    void dropEverythingApplied();

    // One stage of the display-change pipeline: the service (by class name) and its start,
    // which joins its handler to the registry's.
    struct Stage {
        std::string name;
        std::function<void()> start;
    };
    // After every display change the registry runs these services' change handlers, in
    // this order.
    std::vector<Stage> displayChangePipeline();

    const std::shared_ptr<os::Backend>& backend() const { return backend_; }
    // The settings database as opened at construction: the database, or why not.
    const OpenedDatabase& database() const { return database_; }

    Preferences& preferences() { return *preferences_; }
    SettingsViewModel& settings() { return *settings_; }
    Permissions& permissions() { return *permissions_; }
    AppNavigationState& navigation() { return *navigation_; }
    AppUpdater& updater() { return *updater_; }
    LoginItemManager& loginItem() { return *loginItem_; }
    DisplaySafety& safety() { return *safety_; }
    HotKeyManager& hotKeys() { return *hotKeys_; }
    DisplayEvents& displayEvents() { return *displayEvents_; }
    DisplayFeatures& features() { return *features_; }
    DisplayManager& displays() { return *displays_; }
    ModeController& modes() { return *modes_; }
    BrightnessController& brightness() { return *brightness_; }
    ConfigurationController& configuration() { return *configuration_; }
    GammaController& gamma() { return *gamma_; }
    DimOverlay& dimOverlay() { return *dimOverlay_; }
    DDCService& ddcService() { return *ddcService_; }
    DDCController& ddc() { return *ddc_; }
    XDRController& xdr() { return *xdr_; }
    DisplayOSD& osd() { return *osd_; }
    DisplayShortcuts& shortcuts() { return *shortcuts_; }
    ConnectionController& connection() { return *connection_; }
    LayoutGuard& layoutGuard() { return *layoutGuard_; }
    VirtualScreenController& virtualScreens() { return *virtualScreens_; }
    StreamController& streams() { return *streams_; }
    DisplayActionRunner& actions() { return *actions_; }
    AutomationToken& automationToken() { return *automationToken_; }
    AutomationServer& automation() { return *automation_; }
    AutomationRouter& router() { return *router_; }
    DisplayKeepAwake& keepAwake() { return *keepAwake_; }
    ColorPauseController& colorPause() { return *colorPause_; }
    TextSizeMatcher& textSize() { return *textSize_; }
    LogModel& logModel() { return *logModel_; }
    OverrideInstaller& overrides() { return *overrides_; }
    DisplayDiagnostics& diagnostics() { return *diagnostics_; }

private:
    template <typename Service, typename... Args>
    void make(std::unique_ptr<Service>& slot, Args&&... args);

    std::shared_ptr<os::Backend> backend_;
    OpenedDatabase database_;
    bool started_ = false;

    // What the brightness controller calls beside its constructor's services.
    BrightnessNeighbours brightnessNeighbours();
    // Hands the extended-brightness controller the brightness controller made after it,
    // and the brightness controller brightness sync, made after both.
    void linkBrightness();

    // In the order they are made; each may use the ones above it.
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<SettingsViewModel> settings_;
    std::unique_ptr<Permissions> permissions_;
    std::unique_ptr<AppNavigationState> navigation_;
    std::unique_ptr<AppUpdater> updater_;
    std::unique_ptr<LoginItemManager> loginItem_;
    std::unique_ptr<DisplaySafety> safety_;
    std::unique_ptr<HotKeyManager> hotKeys_;
    std::unique_ptr<DisplayEvents> displayEvents_;
    std::shared_ptr<DisplayFeatures> features_;
    std::unique_ptr<DisplayManager> displays_;
    std::unique_ptr<ModeController> modes_;
    std::unique_ptr<GammaController> gamma_;
    std::unique_ptr<DimOverlay> dimOverlay_;
    std::unique_ptr<DDCService> ddcService_;
    std::unique_ptr<DDCController> ddc_;
    std::unique_ptr<XDRController> xdr_;
    std::unique_ptr<BrightnessController> brightness_;
    std::unique_ptr<BrightnessSyncController> brightnessSync_;
    std::unique_ptr<DisplayOSD> osd_;
    std::unique_ptr<DisplayShortcuts> shortcuts_;
    std::unique_ptr<ConfigurationController> configuration_;
    std::unique_ptr<ConnectionController> connection_;
    std::unique_ptr<LayoutGuard> layoutGuard_;
    std::unique_ptr<VirtualScreenController> virtualScreens_;
    std::unique_ptr<PointerHider> pointerHider_;
    std::unique_ptr<LutCache> lutCache_;
    std::unique_ptr<StreamController> streams_;
    std::unique_ptr<DisplayActionRunner> actions_;
    std::unique_ptr<AutomationToken> automationToken_;
    std::unique_ptr<AutomationEnvironment> automationEnvironment_;
    std::unique_ptr<AutomationRouter> router_;
    std::unique_ptr<AutomationServer> automation_;
    std::unique_ptr<SettingsModelAutomationSource> automationSettings_;
    std::unique_ptr<ShortcutBus> shortcutBus_;
    std::unique_ptr<MediaKeyTap> mediaKeys_;
    std::unique_ptr<DisplayKeepAwake> keepAwake_;
    std::unique_ptr<ColorPauseController> colorPause_;
    std::unique_ptr<TextSizeMatcher> textSize_;
    std::unique_ptr<LogModel> logModel_;
    std::unique_ptr<OverrideInstaller> overrides_;
    std::unique_ptr<DisplayDiagnostics> diagnostics_;

    // The language settings' hold on the preferences; dropped first.
    std::vector<std::shared_ptr<void>> registrations_;
};

} // namespace vistrel
