// First paints the user waits for, on the offscreen platform over the sim machine's default
// rig (a built-in panel and two monitors). Each row reports the wall time per iteration
// (real time) and the processor time (CPU), both in milliseconds; the counters split it.
//
// BM_PanelFirstShowAfterDisplayChange: a monitor comes or goes while the menu-bar panel is
//   hidden, then the panel is shown and painted: its content is rebuilt for the changed list.
// BM_ThemeSwitchWithDisplayPage: light ↔ dark with the main window on a monitor's page,
//   until everything drawn from the palette was drawn again and the window painted.
// BM_PicturesPageWithTwoEditors: the Picture in Picture page with two stored pictures is
//   made, shown and painted.
// Target for each: under 200 ms on a loaded machine.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>

#include <chrono>

#include "bench/display_services.hpp"
#include "services/pictures/picture_window.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/shell/navigation_state.hpp"
#include "ui/panel/displays_panel_content.hpp"
#include "ui/pictures/streams_page.hpp"
#include "ui/shell/appearance.hpp"

using namespace vistrel;

namespace {

QApplication& app() {
    static char name[] = "bench_first_paints";
    QApplication& application = bench::offscreenApplication(name);
    static const bool themed = [] {
        applyThemePreference(ThemePreference::light);
        return true;
    }();
    (void)themed;
    return application;
}

using Clock = std::chrono::steady_clock;

// Runs the event loop until nothing is posted; a function of its own so that a profiler
// can collect the measured turns alone (callgrind --toggle-collect=*measuredTurn*).
[[gnu::noinline]] void measuredTurn() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
double ms(Clock::duration d, double count) { return std::chrono::duration<double, std::milli>(d).count() / count; }

// The services the panel and the pages draw from, started over the sim machine's default rig.
struct Services : bench::DisplayServices {
    Services() : DisplayServices(app(), os::sim::defaultRig()) {
        streams.setWindowFactory([](const StreamConfig& c) { return std::make_unique<HeadlessPictureWindow>(c); });
        streams.start();
    }
    PanelServices panel() {
        return PanelServices{manager, settings, brightness, modes, configuration, ddc, connection, &xdr, &streams};
    }
    // Lets the registry hear of the machine's change and the event loop run what follows.
    void settle() {
        machine->flushNotices();
        manager.refresh();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    StreamController streams{{manager, nullptr, {}, backend->capture, nullptr, {}}};
};

void BM_PanelFirstShowAfterDisplayChange(benchmark::State& state) {
    Services services;
    DisplaysPanelContent panel(services.panel());
    panel.resize(360, 900);
    panel.show();
    QCoreApplication::processEvents();
    panel.hide();
    QCoreApplication::processEvents();
    if (panel.blocks().size() != 3) state.SkipWithError("the rig does not have three displays");

    // Where the time goes: the change heard while hidden, then showing, then the first paint.
    Clock::duration change{}, show{}, paint{}, first{};
    bool unplugged = false;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        unplugged = !unplugged;
        if (unplugged) services.machine->unplug(3);
        else services.machine->plug(3);
        services.settle();
        const auto t1 = Clock::now();
        panel.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        measuredTurn();
        const auto t2 = Clock::now();
        panel.repaint();
        const auto t3 = Clock::now();
        change += t1 - t0;
        show += t2 - t1;
        paint += t3 - t2;
        if (first == Clock::duration{}) first = t3 - t0;
        state.PauseTiming();
        panel.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double count = static_cast<double>(state.iterations());
    // The first iteration of the program: nothing cached yet (icons, fonts, style sheets).
    state.counters["first_ms"] = ms(first, 1);
    state.counters["change_ms"] = ms(change, count);
    state.counters["show_ms"] = ms(show, count);
    state.counters["paint_ms"] = ms(paint, count);
}
BENCHMARK(BM_PanelFirstShowAfterDisplayChange)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(2.0);

void BM_ThemeSwitchWithDisplayPage(benchmark::State& state) {
    Services services;
    const auto monitor = services.manager.display(2);
    if (!monitor) {
        state.SkipWithError("the rig has no display 2");
        return;
    }
    AppNavigationState navigation;
    MainWindow window(navigation);
    bench::listDisplayPages(window, services, {*monitor});
    navigation.setSidebarSelection(SidebarSection::display(QString::fromStdString(monitor->key)));
    window.resize(1000, 800);
    window.show();
    QCoreApplication::processEvents();
    window.repaint();

    // The switch itself (palette, style sheets, icons), the redraws a turn later, the paint.
    Clock::duration apply{}, events{}, paint{}, first{};
    bool dark = false;
    for (auto _ : state) {
        dark = !dark;
        const auto t0 = Clock::now();
        applyThemePreference(dark ? ThemePreference::dark : ThemePreference::light);
        const auto t1 = Clock::now();
        for (int turn = 0; turn < 3; ++turn) measuredTurn();
        const auto t2 = Clock::now();
        window.repaint();
        const auto t3 = Clock::now();
        apply += t1 - t0;
        events += t2 - t1;
        paint += t3 - t2;
        if (first == Clock::duration{}) first = t3 - t0;
    }
    applyThemePreference(ThemePreference::light);
    QCoreApplication::processEvents();
    const double count = static_cast<double>(state.iterations());
    // The first iteration of the program: nothing cached yet (icons, fonts, style sheets).
    state.counters["first_ms"] = ms(first, 1);
    state.counters["apply_ms"] = ms(apply, count);
    state.counters["events_ms"] = ms(events, count);
    state.counters["paint_ms"] = ms(paint, count);
}
BENCHMARK(BM_ThemeSwitchWithDisplayPage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(2.0);

void BM_PicturesPageWithTwoEditors(benchmark::State& state) {
    Services services;
    services.streams.add(StreamConfig::DisplaySource{services.manager.display(2)->key}, "Left");
    services.streams.add(StreamConfig::DisplaySource{services.manager.display(3)->key}, "Right");
    StreamsEnvironment environment;
    environment.chooseLookupTable = [](QWidget*) { return std::optional<QString>(); };

    Clock::duration make{}, show{}, paint{}, first{};
    std::size_t editors = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        auto* page = new StreamsSections(services.streams, services.manager, environment);
        scroll.setWidget(page);
        scroll.resize(620, 900);
        const auto t1 = Clock::now();
        scroll.show();
        measuredTurn();
        const auto t2 = Clock::now();
        scroll.repaint();
        const auto t3 = Clock::now();
        make += t1 - t0;
        show += t2 - t1;
        paint += t3 - t2;
        if (first == Clock::duration{}) first = t3 - t0;
        editors = page->editors().size();
        state.PauseTiming();
        scroll.hide();
        delete scroll.takeWidget();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (editors != 2) state.SkipWithError("the page does not show two editors");
    const double count = static_cast<double>(state.iterations());
    // The first iteration of the program: nothing cached yet (icons, fonts, style sheets).
    state.counters["first_ms"] = ms(first, 1);
    state.counters["make_ms"] = ms(make, count);
    state.counters["show_ms"] = ms(show, count);
    state.counters["paint_ms"] = ms(paint, count);
}
BENCHMARK(BM_PicturesPageWithTwoEditors)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(2.0);

} // namespace
