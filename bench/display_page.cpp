// Switching the main window between display pages with 16 displays on the sim machine:
// the old page goes, the new one (notices, every section of the display) is made, laid out
// and painted. Target: under 50 ms per switch.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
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

void BM_DisplayPageSwitchSixteenDisplays(benchmark::State& state) {
    app();
    log::Store::shared().setMirrorToStderr(false);
    QTemporaryDir dir;
    Preferences preferences(dir.filePath("defaults.ini"));
    DisplaySafety safety(preferences);
    SettingsViewModel settings(std::nullopt);
    auto machine = os::sim::Machine::create(sixteenDisplays());
    auto backend = machine->backend();
    DisplayManager manager(std::make_shared<DisplayFeatures>(backend), std::nullopt);
    manager.start();
    ModeController modes(manager, safety);
    modes.start();
    GammaController gamma(manager, backend);
    DimOverlay overlay(manager);
    XDRController xdr(manager, gamma, settings, safety);
    DDCController ddc(manager, backend, nullptr);
    BrightnessNeighbours n;
    n.ddc = &ddc;
    BrightnessController brightness(manager, gamma, overlay, settings, safety, n);
    brightness.start();
    ConfigurationController configuration(manager, safety, brightness);
    ConnectionController connection(manager, safety, settings, std::nullopt,
                                    [](const std::vector<std::string>&) { return nullptr; }, 1);

    AppNavigationState navigation;
    MainWindow window(navigation);
    std::vector<SidebarDisplay> listed;
    for (const auto& d : manager.displays())
        listed.push_back({QString::fromStdString(d.key), QString::fromStdString(d.systemName), d.isMain, d.kind});
    window.setDisplays(listed);
    window.setPageFactory([&](const SidebarSection& section) -> QWidget* {
        auto display = manager.display(std::string_view(section.displayKey.toStdString()));
        if (!display) return nullptr;
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(new DisplaySections(*display, DisplayPageServices{manager, settings, brightness, modes,
                                                                           configuration, ddc, nullptr, &connection,
                                                                           nullptr, &xdr, {}, {}}));
        return scroll;
    });
    window.setHeaderFactory([&] { return new DisplayNotices(safety, &gamma); });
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

} // namespace
