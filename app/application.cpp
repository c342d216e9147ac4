#include "app/application.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "app/app_delegate.hpp"
#include "app/app_services.hpp"
#include "app/entry.hpp"
#include "app/instance_channel.hpp"
#include "app/pages.hpp"
#include "app/platform_start.hpp"
#include "app/quit_signals.hpp"
#include "core/common/log.hpp"
#include "core/common/log_stderr.hpp"
#include "os/backend.hpp"
#include "os/backend/factory.hpp"
#include "os/bus/bus_address.hpp"
#include "os/bus/bus_link.hpp"
#include "os/capture/screen_capture.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/connection/watcher_process.hpp"
#include "services/brightness/display_osd.hpp"
#include "services/displays/display_manager.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/shell/login_item.hpp"
#include "services/shell/navigation_state.hpp"
#include "ui/brightness/osd_panel.hpp"
#include "ui/brightness/overlay_windows.hpp"
#include "ui/common/input_policy.hpp"
#include "ui/common/screen_follower.hpp"
#include "ui/pictures/gl_picture_filter.hpp"
#include "ui/pictures/picture_window_widget.hpp"
#include "ui/safety/countdown_panel.hpp"
#include "ui/shell/about.hpp"
#include "ui/shell/log_window.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel {

namespace {
// How long the session bus may take to answer at start before the program runs without it.
constexpr std::chrono::milliseconds kSessionBusAnswerLimit{5000};
} // namespace

int runReconnectWatcher(int argc, char** argv) {
    const int status = runReconnectWatcherProcess(argc, argv, log::Store::shared());
    // Both read the same rule; should they ever disagree, the watcher ends as it would.
    return status < 0 ? 0 : status;
}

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

// Countdown panels that follow the displays as the registry sees them. On X11 the registry
// knows a display's new geometry when Qt's screen still has the old one; elsewhere (sim
// under the offscreen platform) Qt's screens are what the panels stand on.
std::shared_ptr<CountdownPanels> makeCountdownPanels(const os::Backend& backend, DisplayManager& manager) {
    auto panels = std::make_shared<CountdownPanels>();
    if (backend.name == "x11") panels->setDisplayAreas(registryDisplayAreas(manager));
    // Round corners need a see-through window; without a compositing manager they are square.
    panels->setTranslucentWindows(
        [compositing = backend.compositing] { return !compositing || compositing->translucentWindows(); });
    QObject::connect(&manager, &DisplayManager::displaysChanged, panels.get(), &CountdownPanels::displaysChanged);
    return panels;
}

// The panel's content follows the registry by itself.
void publishDisplays(const DisplayManager& manager, const WindowPresenter& presenter) {
    if (MainWindow* window = presenter.mainWindow()) window->setDisplays(connectedDisplays(manager));
}

// The links on the command line before Qt has read its own options: the words that are
// not options nor the value of one of Qt's options that take a value.
QStringList linksFromCommandLine(int argc, char** argv) {
    static const std::set<std::string_view> withValue{
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qmljsdebugger", "-qwindowgeometry",
        "-qwindowicon", "-qwindowtitle", "-display", "-geometry", "-style", "-stylesheet", "-session", "-name",
        "-title"};
    QStringList words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with('-')) {
            if (withValue.count(argument)) ++i;
            continue;
        }
        words.append(QString::fromLocal8Bit(argv[i]));
    }
    return words;
}

QStringList linksFromArguments(const QStringList& arguments) {
    QStringList links;
    for (const QString& argument : arguments.mid(1)) {
        if (!argument.startsWith(QLatin1String("--"))) links.append(argument);
    }
    return links;
}

} // namespace

int runApplication(int argc, char** argv) {
    // Debug lines (every command run, thousands a second under load) stay in the log
    // window unless asked for on stderr too.
    if (!std::getenv("VISTREL_LOG_DEBUG")) log::setStderrMinimum(log::Level::info);

    // Which start is the instance is settled first, by the instance lock: of two starts at
    // the same instant exactly one runs. Every other start hands its links (or "show
    // yourself") to the instance before anything needs a display: a link opened where there
    // is none (a terminal, a service) still reaches the program. A start at login while one
    // already runs just leaves quietly: nothing pops up at login.
    const QStringList handedLinks = linksFromCommandLine(argc, argv);
    InstanceChannel channel(InstanceChannel::defaultSocketPath());
    const bool atLogin = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return std::strcmp(argument, LoginItemManager::kLoginArgument) == 0;
    });
    InstanceChannel::Handover handed = InstanceChannel::Handover::noInstance;
    switch (channel.claim()) {
    case InstanceChannel::Claim::taken: break;
    case InstanceChannel::Claim::heldByPeer:
        if (atLogin && handedLinks.isEmpty()) return 0;
        handed = channel.handOverToHolder(handedLinks);
        break;
    case InstanceChannel::Claim::failed:
        // No lock to be had: the socket alone tells whether one runs.
        if (atLogin && handedLinks.isEmpty() && channel.instanceRunning()) return 0;
        handed = channel.handOver(handedLinks);
        break;
    }
    switch (handed) {
    case InstanceChannel::Handover::delivered: return 0;
    case InstanceChannel::Handover::failed:
        std::fprintf(stderr, "vistrel: the running instance did not answer\n");
        return 1;
    case InstanceChannel::Handover::tooLong:
        std::fprintf(stderr, "vistrel: the link is too long: the running instance takes at most %lld KiB of links\n",
                     static_cast<long long>(InstanceChannel::kMaxMessageBytes / 1024));
        return 1;
    case InstanceChannel::Handover::noInstance: break;
    }

    // Before Qt and before any thread: where the session bus is, or that there is none (no
    // address, or nothing answering there within a few seconds), so that nothing in the
    // process (Qt's own platform code included) starts a bus or waits for a silent one.
    const bool sessionAddressGiven = os::bus::sessionAddress(os::bus::processEnvironment()).has_value();
    const auto sessionBus = os::bus::settleSessionAddress(kSessionBusAnswerLimit);

    // Connecting to the windowing system: without a display to show on, one line and
    // status 1 (Qt would abort). `make run` starts on Qt's offscreen platform where there is
    // no X display, and so does anyone who asks for it.
    auto platformGuard = std::make_unique<PlatformStartGuard>();
    QApplication app(argc, argv);
    platformGuard.reset();
    QApplication::setApplicationName(QStringLiteral("Vistrel"));
    QApplication::setApplicationVersion(QStringLiteral(VISTREL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.qelvora.vistrel"));
    // A menu-bar program: closing the last window never quits.
    QApplication::setQuitOnLastWindowClosed(false);
    // The wheel, Tab and focus rules of every window.
    InputPolicy::install(app);

    const QStringList links = linksFromArguments(QApplication::arguments());

    if (!channel.listen()) log::error("instance socket unavailable: links from a second start won't arrive");
    if (!sessionBus) {
        if (sessionAddressGiven)
            log::notice("the session bus does not answer: running without it");
        else
            log::info("no session bus address: running without a session bus");
    }

    // Both buses are looked for from now on, each on a thread of its own; what uses them
    // learns when they are there, and the start goes on meanwhile.
    os::BusLink::session();
    os::BusLink::system();

    const auto running = os::startBackend(os::BackendUse::application);
    AboutWindow::setBackendDescription(QString::fromStdString(running->backend->name));
    // The program's object graph. It lives for the whole process, past the event loop: the
    // services hold handlers into each other, and a reconnect watcher still needed at exit
    // must outlive the process.
    static AppServices* const services = new AppServices(running->backend, running->grants);
    // The one main window, made on first show. The presenter owns it and goes, with it,
    // before the application object. The window's pages reach the status item and the log
    // window, made below with the presenter in hand: they join `shell` before anything can
    // show the window.
    ShellParts shell;
    WindowPresenter presenter([&shell] {
        auto* window = new MainWindow(services->navigation(), &services->updater());
        window->keepFrameIn(&services->preferences());
        window->setDisplays(connectedDisplays(services->displays()));
        window->setPageFactory(
            [&shell](const SidebarSection& section) { return makeMainWindowPage(*services, section, shell); });
        window->setHeaderFactory([] { return makeMainWindowNotices(*services); });
        QObject::connect(window, &MainWindow::aboutRequested, [] { AboutWindow::show(); });
        QObject::connect(window, &MainWindow::quitRequested, [] { QCoreApplication::exit(0); });
        return window;
    });
    static StatusBarController* const statusBar =
        new StatusBarController(presenter, {}, &services->updater(), &services->permissions(), &services->hotKeys());
    statusBar->setHotKeyActions(displayHotKeyActions(services->actions(), services->displays()));
    statusBar->setPictures({[] { return !services->streams().running().empty(); }, [] { services->streams().stopAll(); }});
    statusBar->setContentFactory([&presenter] { return makeMenuBarPanelContent(*services, presenter); });
    // Windows stay on a display that shows them, whatever the displays do.
    static ScreenFollower* const screenFollower = new ScreenFollower;
    (void)screenFollower;
    static LogWindowController* const logWindow = new LogWindowController(services->logModel(), &services->preferences());
    shell = {statusBar, logWindow};
    services->safety().setPanelHost(makeCountdownPanels(*running->backend, services->displays()));
    services->dimOverlay().setHost(std::make_shared<OverlayWindows>());
    auto osdHost = std::make_shared<OSDPanelHost>(services->osd());
    // Round corners see-through where windows blend, cut out with a mask where they do not.
    osdHost->setTranslucentWindows(
        [compositing = running->backend->compositing] { return !compositing || compositing->translucentWindows(); });
    services->osd().setHost(std::move(osdHost));
    // Whether pictures may try GL is asked of the display server, not of a GL library.
    if (running->backend->capture) GlPictureFilter::setGpuOffered(running->backend->capture->offersGpu());
    services->streams().setWindowFactory(
        [](const StreamConfig& config) { return std::make_unique<PictureWindowWidget>(config); });
    services->setShiftQuery([] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); });

    const auto publish = [&presenter] { publishDisplays(services->displays(), presenter); };
    QObject::connect(&services->displays(), &DisplayManager::displaysChanged, &presenter, publish);
    QObject::connect(&services->displays(), &DisplayManager::profilesChanged, &presenter, publish);

    AppDelegate delegate(AppDelegate::Environment::live(*services, *statusBar, presenter));
    QuitSignals quitSignals([](int signal) {
        log::notice("quitting on signal %d", signal);
        // exit, not quit: quit first asks every window to close, and the main window
        // refuses (it only hides), which would cancel the quit.
        QCoreApplication::exit(0);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    // The session is ending (logout): what waits for a delayed save is written now, since
    // the session manager may end the program without a quit.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [](QSessionManager&) { services->flushSaves(); });
    QObject::connect(&channel, &InstanceChannel::linksReceived, &delegate, &AppDelegate::openLinks);
    QObject::connect(&channel, &InstanceChannel::showRequested, &delegate, &AppDelegate::reopen);
    QObject::connect(&delegate, &AppDelegate::launched, [] { log::notice("vistrel %s ready", VISTREL_VERSION); });

    // Links that started the program wait in the queue for the display services.
    delegate.openLinks(links);
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    // The presenter, made after the application object, goes before it, and the main
    // window with it.
    return QApplication::exec();
}

} // namespace vistrel
