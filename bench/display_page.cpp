// Switching the main window between display pages with 16 displays on the sim machine:
// the old page goes, the new one (notices, every section of the display) is made, laid out
// and painted. Target: under 50 ms per switch.
//
// Setting a display's resolution with the main window open on that display's page, against
// the same with the window closed: the page updates in place (the "Now" row, the slider,
// the list's check mark), so the window adds little to a mode change. Argument 0 is the
// closed window, 1 the open one; compare the two of one run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>

#include "core/common/log.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/navigation_state.hpp"
#include "ui/display/display_notices.hpp"
#include "ui/display/display_sections.hpp"
#include "ui/shell/main_window.hpp"

using namespace vistrel;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_display_page";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: Qt's clean-up at exit would outlive the widgets' statics.
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// The default rig's three displays, then copies of its two monitors up to 16.
os::sim::Rig sixteenDisplays() {
    os::sim::Rig rig = os::sim::defaultRig();
    const auto monitors = std::vector<os::sim::RigDisplay>{rig.displays[1], rig.displays[2]};
    for (std::uint32_t i = 4; i <= 16; ++i) {
        os::sim::RigDisplay d = monitors[i % 2];
        d.id = i;
        d.connector = "DP-" + std::to_string(i);
        d.name += " " + std::to_string(i);
        d.origin = {static_cast<double>(4000 + 4000 * i), 0};
        d.ddc = nlohmann::json();
        rig.displays.push_back(d);
    }
    return rig;
}

// The services a display page draws from, started over a sim machine with `rig`.
struct Services {
    explicit Services(os::sim::Rig rig) : machine(os::sim::Machine::create(std::move(rig))) {
        log::Store::shared().setMirrorToStderr(false);
        manager.start();
        modes.start();
        brightness.start();
    }
    // What a display page is handed.
    DisplayPageServices page() {
        return DisplayPageServices{manager, settings, brightness, modes, configuration, ddc,
                                   nullptr, &connection, nullptr, &xdr, {}, {}};
    }
    static BrightnessNeighbours neighbours(DDCController& ddc) {
        BrightnessNeighbours n;
        n.ddc = &ddc;
        return n;
    }

    QApplication& application = app();
    QTemporaryDir dir;
    Preferences preferences{dir.filePath("defaults.ini")};
    DisplaySafety safety{preferences};
    SettingsViewModel settings{std::nullopt};
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend = machine->backend();
    DisplayManager manager{std::make_shared<DisplayFeatures>(backend), std::nullopt};
    ModeController modes{manager, safety};
    GammaController gamma{manager, backend};
    DimOverlay overlay{manager};
    XDRController xdr{manager, gamma, settings, safety};
    DDCController ddc{manager, backend, nullptr};
    BrightnessController brightness{manager, gamma, overlay, settings, safety, neighbours(ddc)};
    ConfigurationController configuration{manager, safety, brightness};
    ConnectionController connection{manager, safety, settings, std::nullopt,
                                    [](const std::vector<std::string>&) { return nullptr; }, 1};
};

void BM_DisplayPageSwitchSixteenDisplays(benchmark::State& state) {
    Services services(sixteenDisplays());
    DisplayManager& manager = services.manager;

    AppNavigationState navigation;
    MainWindow window(navigation);
    std::vector<SidebarDisplay> listed;
    for (const auto& d : manager.displays())
        listed.push_back({QString::fromStdString(d.key), QString::fromStdString(d.systemName), d.isMain, d.kind});
    window.setDisplays(listed);
    window.setPageFactory([&services](const SidebarSection& section) -> QWidget* {
        auto display = services.manager.display(std::string_view(section.displayKey.toStdString()));
        if (!display) return nullptr;
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(new DisplaySections(*display, services.page()));
        return scroll;
    });
    window.setHeaderFactory([&services] { return new DisplayNotices(services.safety, &services.gamma); });
    window.resize(1000, 800);
    window.show();
    QCoreApplication::processEvents();
    if (listed.size() != 16) state.SkipWithError("the rig does not have 16 displays online");

    // Where the time goes: making the page, the events (old page deleted, layout), the paint.
    using Clock = std::chrono::steady_clock;
    Clock::duration make{}, events{}, paint{};
    std::size_t next = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        navigation.setSidebarSelection(SidebarSection::display(listed[next].key));
        next = (next + 1) % listed.size();
        const auto t1 = Clock::now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const auto t2 = Clock::now();
        window.repaint(); // the first paint of the new page
        const auto t3 = Clock::now();
        make += t1 - t0;
        events += t2 - t1;
        paint += t3 - t2;
    }
    const double count = static_cast<double>(state.iterations());
    auto ms = [count](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / count; };
    state.counters["displays"] = static_cast<double>(listed.size());
    state.counters["make_ms"] = ms(make);
    state.counters["events_ms"] = ms(events);
    state.counters["paint_ms"] = ms(paint);
}
BENCHMARK(BM_DisplayPageSwitchSixteenDisplays)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SetResolutionWithThePageShown(benchmark::State& state) {
    Services services(os::sim::defaultRig());
    DisplayManager& manager = services.manager;
    ModeController& modes = services.modes;
    DisplaySafety& safety = services.safety;
    auto& machine = services.machine;

    // The external monitor, with every resolution listed (the check mark moves at each change).
    const auto monitor = manager.display(2);
    if (!monitor) {
        state.SkipWithError("the rig has no display 2");
        return;
    }
    AppNavigationState navigation;
    MainWindow window(navigation);
    window.setDisplays({{QString::fromStdString(monitor->key), QString::fromStdString(monitor->systemName),
                         monitor->isMain, monitor->kind}});
    DisplaySections* page = nullptr;
    window.setPageFactory([&services, &page](const SidebarSection& section) -> QWidget* {
        auto display = services.manager.display(std::string_view(section.displayKey.toStdString()));
        if (!display) return nullptr;
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        page = new DisplaySections(*display, services.page());
        scroll->setWidget(page);
        return scroll;
    });
    window.setHeaderFactory([&services] { return new DisplayNotices(services.safety, &services.gamma); });
    navigation.setSidebarSelection(SidebarSection::display(QString::fromStdString(monitor->key)));
    window.resize(1000, 800);
    window.show();
    QCoreApplication::processEvents();
    if (page) page->findChild<QPushButton*>(QStringLiteral("showAll"))->click();
    QCoreApplication::processEvents();

    // Two modes of the monitor's current shape, taken in turn.
    const auto all = modes.modes(monitor->id);
    const auto current = modes.current(monitor->id);
    std::vector<DisplayModeInfo> pair;
    for (const auto& m : all)
        if (current && m.isHiDPI == current->isHiDPI && m.refreshRate == current->refreshRate && pair.size() < 2) pair.push_back(m);
    if (pair.size() < 2) {
        state.SkipWithError("the monitor has fewer than two modes of one kind");
        return;
    }

    using Clock = std::chrono::steady_clock;
    std::size_t turn = 0;
    // One mode change and everything the program does for it before it could read the next
    // command: the registry's refresh, its handlers, and what the event loop then runs.
    auto change = [&] {
        const auto t0 = Clock::now();
        modes.set(pair[turn++ % 2], *manager.display(2));
        machine->flushNotices();
        manager.refresh();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        safety.resolvePending(true);
        QCoreApplication::processEvents();
        return Clock::now() - t0;
    };
    // Arg 0: the window closed (its page hidden); 1: open on the monitor's page.
    const bool shown = state.range(0) == 1;
    if (!shown) window.hide();
    QCoreApplication::processEvents();
    const int before = page ? page->redrawCount() : 0;
    Clock::duration spent{};
    for (auto _ : state) spent += change();
    const double count = static_cast<double>(state.iterations());
    state.counters["ms_per_change"] = std::chrono::duration<double, std::milli>(spent).count() / count;
    state.counters["redraws_per_change"] = page ? (page->redrawCount() - before) / count : 0;
}
BENCHMARK(BM_SetResolutionWithThePageShown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
