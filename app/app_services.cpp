#include "app/app_services.hpp"

#include <chrono>

#include <QFileInfo>

#include "app/launcher.hpp"
#include "core/common/log.hpp"
#include "core/store/display_store.hpp"
#include "os/appearance/appearance.hpp"
#include "os/backend.hpp"
#include "os/bus/bus_link.hpp"
#include "os/common/paths.hpp"
#include "os/permissions/privacy_grants.hpp"
#include "os/power/linux_inhibitors.hpp"
#include "os/process/process.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/automation/automation_router.hpp"
#include "services/automation/automation_server.hpp"
#include "services/automation/automation_token.hpp"
#include "services/automation/display_events.hpp"
#include "services/automation/live_environment.hpp"
#include "services/automation/settings_model_source.hpp"
#include "services/automation/shortcut_bus.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/brightness_sync_controller.hpp"
#include "services/brightness/color_pause.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/media_key_tap.hpp"
#include "services/brightness/display_osd.hpp"
#include "services/brightness/display_shortcuts.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/ddc/serial_executor.hpp"
#include "app/app_program.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/hotkeys/hot_key_manager.hpp"
#include "services/language/root_preferences.hpp"
#include "services/keepawake/display_keep_awake.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/permissions/permissions.hpp"
#include "services/pictures/lut_cache.hpp"
#include "services/pictures/pointer_hider.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/pictures/virtual_screen_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/database_location.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/log_model.hpp"
#include "services/shell/login_item.hpp"
#include "services/shell/navigation_state.hpp"
#include "services/shell/updater.hpp"
#include "services/textsize/text_size_matcher.hpp"
#include "services/tools/display_diagnostics.hpp"
#include "services/tools/override_installer.hpp"

namespace vistrel {
namespace {

// The watcher's own small program beside this one (app/app_program.hpp). A program that has
// none beside it (a test's) starts itself in watcher mode, as it always could.
std::string watcherProgram() {
    const std::string self = os::process::ownExecutable();
    const std::string beside = self.substr(0, self.rfind('/') + 1) + kWatcherProgramFile;
    return QFileInfo(QString::fromStdString(beside)).isExecutable() ? beside : self;
}

std::optional<DisplayStore> displayStore(const OpenedDatabase& opened) {
    if (!opened.database) return std::nullopt;
    return DisplayStore(opened.database->dbQueue());
}

std::string databaseFileOf(const AppServices::Places& places) {
    if (!places.databaseFile.empty()) return places.databaseFile;
    const auto slash = places.preferencesFile.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : places.preferencesFile.substr(0, slash);
    return folder + "/" + AppDatabaseLocation::kFileName;
}

// On a real desktop the display server's own hold is not always enough: the session's
// idle inhibitor and screen-saver interface are asked too.
std::shared_ptr<os::Backend> keepAwakeBackend(const std::shared_ptr<os::Backend>& backend) {
    if (backend->name != "x11") return backend;
    auto own = std::make_shared<os::Backend>(*backend);
    own->power = os::power::withDesktopInhibitors(backend->power, os::BusLink::system(), os::BusLink::session());
    return own;
}

template <typename Service>
AppServices::Stage stage(Service& service) {
    return {Service::staticMetaObject.className(), [&service] { service.start(); }};
}

} // namespace

AppServices::Places AppServices::Places::standard() {
    const std::string config = os::configDirectory();
    os::makeDirectories(config);
    return {config + "/preferences.conf", os::dataDirectory() + "/http-token",
            LoginItemManager::defaultAutostartFolder().toStdString(),
            launcherExecutable(), AppDatabaseLocation::productionPath()};
}

template <typename Service, typename... Args>
void AppServices::make(std::unique_ptr<Service>& slot, Args&&... args) {
    slot = std::make_unique<Service>(std::forward<Args>(args)...);
}

AppServices::AppServices(std::shared_ptr<os::Backend> backend, std::shared_ptr<os::PrivacyGrants> grants,
                         const Places& places)
    : backend_(backend ? std::move(backend) : std::make_shared<os::Backend>()),
      database_(openDatabase(databaseFileOf(places))) {
    make(preferences_, QString::fromStdString(places.preferencesFile));
    registrations_.push_back(std::make_shared<LocaleRootPreferences>(*preferences_));
    make(settings_, database_.database);
    make(permissions_, std::move(grants));
    make(navigation_);
    make(updater_);
    make(loginItem_, QString::fromStdString(places.autostartFolder), QString::fromStdString(places.executable));
    make(safety_, *preferences_, backend_->keys);
    // Started by the status item, which hears its presses, before the display services.
    make(hotKeys_, *preferences_, backend_->keys);
    make(displayEvents_, *settings_);
    features_ = std::make_shared<DisplayFeatures>(backend_);
    make(displays_, features_, displayStore(database_));
    make(modes_, *displays_, *safety_);
    make(gamma_, *displays_, backend_);
    make(dimOverlay_, *displays_);
    make(ddcService_, std::make_shared<ddc::SerialExecutor>(ddc::SerialExecutor::Mode::thread));
    make(ddc_, *displays_, backend_, ddcService_.get());
    make(xdr_, *displays_, *gamma_, *settings_, *safety_);
    make(brightness_, *displays_, *gamma_, *dimOverlay_, *settings_, *safety_, brightnessNeighbours());
    make(brightnessSync_, *displays_, *settings_, *brightness_, *xdr_);
    linkBrightness();
    make(osd_, *displays_, *settings_);
    make(shortcuts_, *displays_, *brightness_, *xdr_, *ddc_, *osd_);
    make(configuration_, *displays_, *safety_, *brightness_, backend_->colorProfiles);
    make(connection_, *displays_, *safety_, *settings_, displayStore(database_),
         [](const std::vector<std::string>& args) { return launchWatcherProcess(watcherProgram(), args); }, os::process::self(),
         displayEvents_.get());
    // Where the system keeps a colour table after its program died, the watcher puts the
    // displays' own tables back after a crash.
    if (backend_->gamma && backend_->gamma->keptAfterExit())
        QObject::connect(gamma_.get(), &GammaController::writtenChanged, connection_.get(),
                         [this] { connection_->setTablesApplied(gamma_->tablesOnScreen()); });
    make(layoutGuard_, *displays_, *modes_, *configuration_, *safety_, *settings_);
    make(virtualScreens_,
         VirtualScreenController::Uses{*displays_, settings_.get(), safety_.get(), std::chrono::milliseconds(800), {}});
    pointerHider_ = std::make_unique<PointerHider>(*displays_, backend_->pointer);
    lutCache_ = std::make_unique<LutCache>();
    make(streams_, StreamController::Uses{*displays_, permissions_.get(), safety_.get(),
                                          backend_->capture, pointerHider_.get(), {}, lutCache_.get()});
    make(actions_, DisplayActionRunner::Uses{*displays_, *modes_, *configuration_, *connection_, *layoutGuard_, *streams_,
                                             *brightness_, *settings_, xdr_.get(), shortcuts_.get()});
    make(automationToken_, makeKeychainStore(os::BusLink::session()), makeFileStore(places.tokenFile));
    // The program's server runs commands against the live services.
    automationEnvironment_ = makeLiveAutomationEnvironment(
        {*displays_, *settings_, *features_, *modes_, *configuration_, *connection_, *brightness_, *safety_, *layoutGuard_,
         xdr_.get(), ddc_.get(), ddcService_.get(), actions_.get(), streams_.get()});
    router_ = std::make_unique<AutomationRouter>(*automationEnvironment_);
    make(automation_, *router_, *automationToken_);
    automationSettings_ = std::make_unique<SettingsModelAutomationSource>(*settings_);
    // The shortcut actions answer whatever the automation switches say.
    shortcutBus_ = std::make_unique<ShortcutBus>(*router_, os::BusLink::session());
    make(mediaKeys_, *displays_, *settings_, *brightness_, *ddc_, *permissions_, *shortcuts_);
    make(keepAwake_, *displays_, *settings_, keepAwakeBackend(backend_));
    make(colorPause_, *displays_, *settings_);
    make(textSize_, *displays_, *settings_, *safety_, *modes_);
    make(logModel_, log::Store::shared());
    make(overrides_, backend_, *modes_, displayStore(database_));
    make(diagnostics_, *displays_, *modes_, *connection_, *brightness_, *ddc_);
}

BrightnessNeighbours AppServices::brightnessNeighbours() {
    BrightnessNeighbours neighbours;
    neighbours.ddc = ddc_.get();
    neighbours.colorProfiles = backend_->colorProfiles;
    neighbours.extended = xdr_.get();
    return neighbours;
}

void AppServices::linkBrightness() {
    // The brightness controller and the extended-brightness controller call each other.
    // The brightness controller, made second, takes the other in its constructor; the way
    // back (how software dims a display, a boost that ended) is joined here, the one place
    // it is, before either starts. Brightness sync, made over the brightness controller,
    // hears from it the same way.
    xdr_->linkBrightness(brightness_.get());
    brightness_->linkBuiltInFollower(brightnessSync_.get());
}

AppServices::~AppServices() {
    while (!registrations_.empty()) registrations_.pop_back();
    if (automation_) automation_->setSettingsSource(nullptr);
}

std::vector<AppServices::Stage> AppServices::displayChangePipeline() {
    return {
        stage(*modes_),
        stage(*gamma_),
        stage(*dimOverlay_),
        stage(*ddc_),
        stage(*brightness_),
        stage(*xdr_),
        stage(*brightnessSync_),
        stage(*connection_),
        stage(*layoutGuard_),
        stage(*virtualScreens_),
        stage(*streams_),
        stage(*mediaKeys_),
        stage(*colorPause_),
        stage(*textSize_),
    };
}

std::pair<QString, std::optional<QString>> AppServices::openedDatabase() const {
    std::optional<QString> error;
    if (!database_.ok()) error = QString::fromStdString(database_.error);
    return {QString::fromStdString(database_.path), error};
}

void AppServices::serveWaiting() {
    if (started_) automation_->serveWaiting();
}

CommandRunner& AppServices::linkCommands() { return *router_; }

const AutomationSwitch& AppServices::automationSwitch() const { return *automationSettings_; }

void AppServices::reconnectDisplays() {
    // Every display the program switched off comes back on, in list order; results ignored.
    connection_->reconnectAll();
}

void AppServices::restoreColorPause() {
    // With no HDR content shown the colour pause switches back on what it paused and
    // clears its state; what it did not pause is left alone. Ending extended brightness
    // gives back night light when a boost paused it (it would stay off after the quit).
    if (started_) xdr_->stopAll();
    colorPause_->restore();
}

void AppServices::restoreColorTables() {
    // Last, once the displays are back on: a display switched on again may come back on a
    // CRTC that still shows our table. Nothing is written after this.
    if (started_) gamma_->finish();
}

void AppServices::removeLaunchMarker() { safety_->endLaunchGuard(); }

UIServices AppServices::ui() {
    return {*backend_,        database_,      *preferences_, *settings_,      *permissions_, *navigation_,
            *updater_,        *loginItem_,    *safety_,      *hotKeys_,       *displayEvents_, *features_,
            *displays_,       *modes_,        *brightness_,  *configuration_, *gamma_,       *dimOverlay_,
            *ddcService_,     *ddc_,          *xdr_,         *osd_,           *connection_,  *layoutGuard_,
            *virtualScreens_, *streams_,      *actions_,     *automationToken_, *automation_, *logModel_,
            *overrides_,      *diagnostics_,  *shortcutBus_};
}

void AppServices::flushSaves() {
    brightness_->flushSaves();
    ddc_->flushSaves();
    layoutGuard_->flushSaves();
}

void AppServices::start(bool shiftHeld) {
    if (started_) return;
    started_ = true;

    // Settings first: every service reads them when it acts.
    settings_->loadIfNeeded();

    // Safe mode is decided before any service applies saved settings.
    safety_->beginLaunch(shiftHeld);
    safety_->guardLaunch(std::chrono::seconds(30));

    displays_->start();
    for (const Stage& stage : displayChangePipeline()) stage.start();

    automation_->started = true;
    automation_->setSettingsSource(automationSettings_.get());
    automation_->track();
    shortcutBus_->start();
    keepAwake_->start();

    safety_->appendActivityCheck([this] { return somethingApplied(); });
    safety_->appendPanicAction([this] { dropEverythingApplied(); });
    safety_->updatePanicHotKey();

    log::info("display services started");
}

bool AppServices::somethingApplied() const {
    // In this order: gamma tables written, dimming overlays, extended brightness,
    // displays switched off, virtual screens connected, pictures running.
    if (!gamma_->written().empty()) return true;
    if (!dimOverlay_->levels().empty()) return true;
    if (!xdr_->sliders().empty()) return true;
    if (!connection_->disconnected().empty()) return true;
    if (!virtualScreens_->connected().empty()) return true;
    return !streams_->running().empty();
}

void AppServices::dropEverythingApplied() {
    streams_->stopAll();
    virtualScreens_->disconnectAll();
    connection_->reconnectAll();
    xdr_->stopAll();
    brightness_->resetSoftware();
    gamma_->resetAll();
}

} // namespace vistrel
