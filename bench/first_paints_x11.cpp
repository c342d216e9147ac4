// The first paints of bench_first_paints on a real X server, as the user has them: a private
// Xorg dummy server (the test fixture's helper; needs root, like the x11 tests) with three
// monitors, openbox as the window manager and trayer as the system tray where they are
// installed, Qt's xcb platform, and the program's own services over the x11 backend with the
// desktop's appearance (gsettings, as on a bare window manager). Each row reports the wall
// time from the user's action to the frame drawn and handed to the server (real time), and
// the processor time; first_ms is the program's first time.
//
// BM_PanelAfterDisplayChangeX11: DUMMY1 changes mode (xrandr), the program hears it, then the
//   left click on the status item opens the menu-bar panel: until its first frame.
// BM_ThemeSwitchX11: light <-> dark with the main window on a monitor's page, until the
//   window's next frame.
// BM_PicturesPageX11: the Picture in Picture page with two stored pictures is chosen in the
//   sidebar (from a monitor's page), until its first frame.
// Target for each: under 200 ms on a loaded machine (`taskset -c 2-7 stress-ng --cpu 6`
// beside it stands in for one). Skipped, saying why, where Xorg with the dummy driver is missing.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_services.hpp"
#include "app/app_ui.hpp"
#include "core/common/log.hpp"
#include "os/appearance/desktop_appearance.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/displays/display_manager.hpp"
#include "services/safety/display_safety.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/shell/navigation_state.hpp"
#include "ui/shell/appearance.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/shell/window_presenter.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

using namespace vistrel;

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d, double count) { return std::chrono::duration<double, std::milli>(d).count() / count; }

// Runs the event loop until `done` holds; false after `limitMs`.
template <typename Done> bool turnUntil(Done done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Sees the next paint of anything in one window; the frame is complete (drawn and flushed
// to the server) when the turn that painted it has ended.
class FrameWatch final : public QObject {
public:
    explicit FrameWatch(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~FrameWatch() override { qApp->removeEventFilter(this); }
    // Runs the event loop until the frame came and one more turn ran.
    bool wait() {
        if (!turnUntil([this] { return painted_; }, 10000)) return false;
        QCoreApplication::processEvents();
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == window_)
            painted_ = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    bool painted_ = false;
};

// A helper program on the server while this lives; none where it is not installed.
class Helper {
public:
    Helper(const QString& program, const QStringList& arguments, const std::string& display) {
        if (QStandardPaths::findExecutable(program).isEmpty()) return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        process_.setProcessEnvironment(env);
        process_.start(program, arguments);
        running_ = process_.waitForStarted(10000);
    }
    ~Helper() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    bool running() const { return running_; }

private:
    QProcess process_;
    bool running_ = false;
};

// The server, its window manager and tray, the application object on it and the program's
// services, made once for every row (Qt's platform is chosen once per process).
struct Desk {
    Desk() {
        log::Store::shared().setMirrorToStderr(false);
        if (!server.start() || !server.connectOutputs(3)) {
            problem = "no Xorg with the dummy driver (xserver-xorg-video-dummy, run as root): " + server.error();
            return;
        }
        if (server.xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output", "DUMMY1",
                           "--mode", "1280x1024", "--pos", "1920x0", "--output", "DUMMY2", "--mode", "1600x900", "--pos",
                           "3200x0"})
                .status != 0) {
            problem = "xrandr could not lay out the dummy server's outputs";
            return;
        }
        setenv("DISPLAY", server.displayName().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "bench_first_paints_x11";
        static char* argv[] = {name, nullptr};
        // Never destroyed: Qt's clean-up at exit would outlive the widgets' statics.
        application = new QApplication(argc, argv);
        windowManager = std::make_unique<Helper>(QStringLiteral("openbox"), QStringList{QStringLiteral("--sm-disable")},
                                                 server.displayName());
        tray = std::make_unique<Helper>(QStringLiteral("trayer"),
                                        QStringList{QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                    QStringLiteral("right"), QStringLiteral("--widthtype"),
                                                    QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
                                                    QStringLiteral("--height"), QStringLiteral("32")},
                                        server.displayName());
        if (tray->running()) turnUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);

        folder = std::filesystem::temp_directory_path() / ("vistrel-bench-paints-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        auto backend = os::x11::makeBackend(os::BusLink::system(), server.displayName().c_str());
        if (!backend) {
            problem = "no x11 backend on the dummy server";
            return;
        }
        os::DesktopAppearance::Options appearance;
        appearance.sessionBus = &os::BusLink::session();
        backend->appearance = std::make_shared<os::DesktopAppearance>(appearance);
        const std::string f = folder.string();
        services = std::make_unique<AppServices>(backend, nullptr,
                                                 AppServices::Places{f + "/preferences.conf", f + "/token", f, "/usr/bin/vistrel"});
        presenter = std::make_unique<WindowPresenter>([this] {
            auto* window = new MainWindow(services->navigation());
            std::vector<SidebarDisplay> displays;
            for (const DisplayInfo& d : services->displays().displays())
                displays.push_back({QString::fromStdString(d.key), QString::fromStdString(d.systemName), d.isMain, d.kind});
            window->setDisplays(displays);
            window->setPageFactory([this](const SidebarSection& section) { return makeMainWindowPage(services->ui(), section); });
            window->setHeaderFactory([this] { return makeMainWindowNotices(services->ui()); });
            return window;
        });
        // The reopening guard steps aside: the rows open the panel again at once.
        statusBar = std::make_unique<StatusBarController>(*presenter, [this] { return clock += 1000; });
        statusBar->setContentFactory([this] { return makeMenuBarPanelContent(services->ui(), *presenter); });
        services->start();
        // As the program starts: the palette, the desktop's preference asked, then followed.
        auto desktop = services->backend()->appearance;
        applyThemePreferenceAtLaunch(services->preferences(), desktop.get(),
                                     [this, desktop] { followDesktopAppearance(services->preferences(), desktop); });
        statusBar->start();
        if (!statusBar->panel()) statusBar->setAnchorOverride(QRect(1880, 0, 24, 24));
        turnUntil([] { return false; }, 1500); // the launch settles: the tray embeds the icon
        if (services->displays().displays().size() != 3) problem = "the dummy server does not show three displays";
    }
    ~Desk() {
        statusBar.reset();
        presenter.reset();
        if (services) services->safety().resolvePending(true);
        services.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    test::XorgDummy server;
    std::string problem;
    QApplication* application = nullptr;
    std::unique_ptr<Helper> windowManager;
    std::unique_ptr<Helper> tray;
    std::filesystem::path folder;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<WindowPresenter> presenter;
    std::unique_ptr<StatusBarController> statusBar;
    qint64 clock = 0;
};

Desk& desk() {
    static Desk* const made = new Desk; // kept to the end: the application object goes with the process
    return *made;
}

const DisplayInfo* displayNamed(DisplayManager& manager, const std::string& name) {
    for (const DisplayInfo& d : manager.displays())
        if (d.systemName == name || d.identity.location == name) return &d;
    return nullptr;
}

void BM_PanelAfterDisplayChangeX11(benchmark::State& state) {
    Desk& d = desk();
    if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
    DisplayManager& manager = d.services->displays();
    Clock::duration total{}, first{};
    bool small = false;
    for (auto _ : state) {
        state.PauseTiming();
        // A monitor changes mode; the program hears it before the click.
        small = !small;
        int changes = 0;
        auto heard = QObject::connect(&manager, &DisplayManager::displaysChanged, [&changes] { ++changes; });
        d.server.xrandr({"--output", "DUMMY1", "--mode", small ? "1024x768" : "1280x1024"});
        turnUntil([&changes] { return changes > 0; });
        QObject::disconnect(heard);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        const auto t0 = Clock::now();
        d.statusBar->togglePanel(); // the left click
        MenuBarPanel* panel = d.statusBar->panel();
        if (!panel || !panel->isVisible()) return state.SkipWithError("the panel did not open");
        FrameWatch frame(panel);
        if (!frame.wait()) return state.SkipWithError("the panel was never drawn");
        const auto t1 = Clock::now();
        total += t1 - t0;
        if (first == Clock::duration{}) first = t1 - t0;

        state.PauseTiming();
        d.statusBar->closePanel();
        turnUntil([panel] { return !panel->isVisible(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["first_ms"] = ms(first, 1);
    state.counters["show_ms"] = ms(total, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PanelAfterDisplayChangeX11)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(3.0);

// The main window on a monitor's page, shown and drawn.
MainWindow* shownMainWindow(Desk& d) {
    const DisplayInfo* monitor = displayNamed(d.services->displays(), "DUMMY1");
    const DisplayInfo& display = monitor ? *monitor : d.services->displays().displays().front();
    d.presenter->showMainWindowAt(SidebarSection::display(QString::fromStdString(display.key)));
    MainWindow* window = d.presenter->mainWindow();
    if (!window) return nullptr;
    window->resize(1000, 800);
    turnUntil([window] { return window->isVisible(); });
    turnUntil([] { return false; }, 300);
    return window;
}

void BM_ThemeSwitchX11(benchmark::State& state) {
    Desk& d = desk();
    if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
    MainWindow* window = shownMainWindow(d);
    if (!window) return state.SkipWithError("no main window");
    Clock::duration total{}, first{};
    bool dark = false;
    for (auto _ : state) {
        dark = !dark;
        const auto t0 = Clock::now();
        FrameWatch frame(window);
        applyThemePreference(dark ? ThemePreference::dark : ThemePreference::light);
        if (!frame.wait()) return state.SkipWithError("the window was not drawn again");
        // What a palette change posts (icons tinted anew, rows redrawn) is part of the switch.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
        const auto t1 = Clock::now();
        total += t1 - t0;
        if (first == Clock::duration{}) first = t1 - t0;
    }
    applyThemePreference(ThemePreference::light);
    QCoreApplication::processEvents();
    state.counters["first_ms"] = ms(first, 1);
}
BENCHMARK(BM_ThemeSwitchX11)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(3.0);

void BM_PicturesPageX11(benchmark::State& state) {
    Desk& d = desk();
    if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
    StreamController& streams = d.services->streams();
    DisplayManager& manager = d.services->displays();
    if (streams.configs().size() < 2) {
        streams.add(StreamConfig::DisplaySource{manager.displays()[0].key}, "Left");
        streams.add(StreamConfig::DisplaySource{manager.displays()[1].key}, "Right");
    }
    MainWindow* window = shownMainWindow(d);
    if (!window) return state.SkipWithError("no main window");
    const SidebarSection monitorPage = *d.services->navigation().sidebarSelection();
    Clock::duration total{}, first{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        FrameWatch frame(window);
        d.services->navigation().setSidebarSelection(SidebarSection::of(SidebarSection::Kind::pictureInPicture));
        if (!frame.wait()) return state.SkipWithError("the page was not drawn");
        const auto t1 = Clock::now();
        total += t1 - t0;
        if (first == Clock::duration{}) first = t1 - t0;
        state.PauseTiming();
        d.services->navigation().setSidebarSelection(monitorPage);
        turnUntil([] { return false; }, 50);
        // The pages replaced go as they would under the program's event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["first_ms"] = ms(first, 1);
}
BENCHMARK(BM_PicturesPageX11)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(3.0);

} // namespace
