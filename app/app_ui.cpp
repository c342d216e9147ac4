#include "app/app_ui.hpp"

#include <QCoreApplication>

#include "app/app_services.hpp"
#include "os/backend.hpp"
#include "os/capture/screen_capture.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/display_osd.hpp"
#include "services/displays/display_manager.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/shell/navigation_state.hpp"
#include "ui/brightness/osd_panel.hpp"
#include "ui/brightness/overlay_windows.hpp"
#include "ui/common/screen_follower.hpp"
#include "ui/common/screen_map.hpp"
#include "ui/pictures/picture_window_widget.hpp"
#include "ui/safety/countdown_panel.hpp"
#include "ui/shell/about.hpp"
#include "ui/shell/log_window.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/status_bar_controller.hpp"

namespace vistrel {
namespace {

// The connected displays as the sidebar and the panel list them: the profile's name when
// the user gave one, else the system's name.
std::vector<SidebarDisplay> connectedDisplays(const DisplayManager& manager) {
    std::vector<SidebarDisplay> out;
    for (const DisplayInfo& info : manager.displays()) {
        const DisplayProfile profile = manager.profile(info);
        const std::string& name = profile.name ? *profile.name : info.systemName;
        out.push_back({QString::fromStdString(info.key), QString::fromStdString(name), info.isMain, info.kind});
    }
    return out;
}

// Whether windows can be see-through now: a compositing manager blends them (asked each
// time a panel shows). Where the backend cannot tell, they can.
std::function<bool()> translucentWindows(const os::Backend& backend) {
    return [compositing = backend.compositing] { return !compositing || compositing->translucentWindows(); };
}

// Countdown panels that follow the displays as the registry sees them. On X11 the registry
// knows a display's new geometry when Qt's screen still has the old one; elsewhere (sim
// under the offscreen platform) Qt's screens are what the panels stand on.
std::shared_ptr<CountdownPanels> makeCountdownPanels(const os::Backend& backend, DisplayManager& manager) {
    auto panels = std::make_shared<CountdownPanels>();
    if (backend.name == "x11") panels->setDisplayAreas(registryDisplayAreas(manager));
    // Round corners need a see-through window; without a compositing manager they are square.
    panels->setTranslucentWindows(translucentWindows(backend));
    QObject::connect(&manager, &DisplayManager::displaysChanged, panels.get(), &CountdownPanels::displaysChanged);
    return panels;
}

} // namespace

AppUI::AppUI(AppServices& services, const os::Backend& backend)
    : services_(services), presenter_([this] { return makeMainWindow(); }) {
    AboutWindow::setBackendDescription(QString::fromStdString(backend.name));
    // The window's pages reach the status item and the log window: they join `shell_`
    // before anything can show the window.
    statusBar_ = std::make_unique<StatusBarController>(presenter_, std::function<qint64()>{}, &services_.updater(),
                                                       &services_.permissions(), &services_.hotKeys(),
                                                       &services_.actions());
    statusBar_->setPictures({[this] { return !services_.streams().running().empty(); },
                             [this] { services_.streams().stopAll(); }});
    statusBar_->setContentFactory([this] { return makeMenuBarPanelContent(services_, presenter_); });
    screenFollower_ = std::make_unique<ScreenFollower>();
    logWindow_ = std::make_unique<LogWindowController>(services_.logModel(), &services_.preferences());
    shell_ = {statusBar_.get(), logWindow_.get()};
    handHostsToServices(backend);

    QObject::connect(&services_.displays(), &DisplayManager::displaysChanged, &presenter_, [this] { publishDisplays(); });
    QObject::connect(&services_.displays(), &DisplayManager::profilesChanged, &presenter_, [this] { publishDisplays(); });
}

// The presenter, declared first, goes last: the status item's panel and menu, which refer
// to it, go before.
AppUI::~AppUI() = default;

MainWindow* AppUI::makeMainWindow() {
    auto* window = new MainWindow(services_.navigation(), &services_.updater());
    window->keepFrameIn(&services_.preferences());
    window->setDisplays(connectedDisplays(services_.displays()));
    window->setPageFactory(
        [this](const SidebarSection& section) { return makeMainWindowPage(services_, section, shell_); });
    window->setHeaderFactory([this] { return makeMainWindowNotices(services_); });
    QObject::connect(window, &MainWindow::aboutRequested, [] { AboutWindow::show(); });
    QObject::connect(window, &MainWindow::quitRequested, [] { QCoreApplication::exit(0); });
    return window;
}

void AppUI::handHostsToServices(const os::Backend& backend) {
    services_.safety().setPanelHost(makeCountdownPanels(backend, services_.displays()));
    services_.dimOverlay().setHost(std::make_shared<OverlayWindows>(ScreenMap(services_.displays())));
    auto osdHost = std::make_shared<OSDPanelHost>(services_.osd(), ScreenMap(services_.displays()));
    // Round corners see-through where windows blend, cut out with a mask where they do not.
    osdHost->setTranslucentWindows(translucentWindows(backend));
    services_.osd().setHost(std::move(osdHost));
    // Whether pictures may try GL is asked of the display server, not of a GL library.
    const std::optional<bool> gpuOffered = backend.capture ? backend.capture->offersGpu() : std::nullopt;
    services_.streams().setWindowFactory([gpuOffered](const StreamConfig& config) {
        return std::make_unique<PictureWindowWidget>(config, gpuOffered);
    });
}

void AppUI::publishDisplays() {
    // The panel's content follows the registry by itself.
    if (MainWindow* window = presenter_.mainWindow()) window->setDisplays(connectedDisplays(services_.displays()));
}

} // namespace vistrel
