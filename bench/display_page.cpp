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
#include <QPushButton>

#include <chrono>

#include "bench/display_services.hpp"
#include "services/shell/navigation_state.hpp"

using namespace vistrel;
using bench::DisplayServices;

namespace {

QApplication& app() {
    static char name[] = "bench_display_page";
    return bench::offscreenApplication(name);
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
    DisplayServices services(app(), sixteenDisplays());
    const std::vector<DisplayInfo> listed = services.manager.displays();
    std::vector<QString> keys;
    for (const auto& d : listed) keys.push_back(QString::fromStdString(d.key));

    AppNavigationState navigation;
    MainWindow window(navigation);
    bench::listDisplayPages(window, services, listed);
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
        navigation.setSidebarSelection(SidebarSection::display(keys[next]));
        next = (next + 1) % keys.size();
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
    DisplayServices services(app(), os::sim::defaultRig());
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
    DisplaySections* page = nullptr;
    bench::listDisplayPages(window, services, {*monitor}, &page);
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
