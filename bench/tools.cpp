// Tools figures: the log window's incremental read and its filter over the full 2000
// lines (it runs on the main thread every 2 seconds while the window is open), the
// diagnostic report on the default sim rig, and a settings-archive export and import; the
// import of the largest archive taken (run it alone, --benchmark_filter=Largest, for the
// process's peak memory).

#include <array>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "core/layout/display_layout.hpp"
#include "core/model/display_profile.hpp"
#include "core/records/uuid.hpp"
#include "core/store/display_store.hpp"
#include "os/ddc/sim_machine_ports.hpp"
#include "os/sim/machine.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/common/preferences.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/log_model.hpp"
#include "services/brightness/brightness_reading.hpp"
#include "services/tools/display_diagnostics.hpp"
#include "services/tools/settings_archive.hpp"
#include "tests/support/full_display.hpp"

using namespace vistrel;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "bench_tools";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// 100 new lines on top of a full window.
void BM_LogReadHundredNewLines(benchmark::State& state) {
    app();
    log::Store store;
    store.setMirrorToStderr(false);
    LogModel model(store);
    for (int i = 0; i < 2000; ++i) store.append(log::Level::info, "mode 2560x1440 set in 41.2 ms");
    model.read();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 100; ++i) store.append(log::Level::info, "display 3 switched off");
        state.ResumeTiming();
        model.read();
    }
}
BENCHMARK(BM_LogReadHundredNewLines);

// The filter over 2000 lines with a search text (what each keystroke costs).
void BM_LogFilterTwoThousandLines(benchmark::State& state) {
    app();
    log::Store store;
    store.setMirrorToStderr(false);
    LogModel model(store);
    for (int i = 0; i < 2000; ++i)
        store.append(i % 10 ? log::Level::info : log::Level::error, "ddc write to display " + std::to_string(i) + " failed");
    model.read();
    model.setSearch(QStringLiteral("display 19"));
    for (auto _ : state) benchmark::DoNotOptimize(model.shown());
}
BENCHMARK(BM_LogFilterTwoThousandLines);

void BM_DiagnosticReportDefaultRig(benchmark::State& state) {
    app();
    auto machine = os::sim::Machine::create(os::sim::defaultRig());
    auto backend = machine->backend();
    backend->i2c = os::sim::makeSimI2CPorts(machine);
    DisplayManager manager(std::make_shared<DisplayFeatures>(backend), std::nullopt);
    manager.start();
    Preferences preferences(QStringLiteral("/tmp/bench_tools_prefs.conf"));
    DisplaySafety safety(preferences);
    SettingsViewModel settings(AppDatabase::inMemory());
    ModeController modes(manager, safety);
    ConnectionController connection(manager, safety, settings, std::nullopt,
                                    [](const std::vector<std::string>&) -> std::unique_ptr<WatcherProcess> { return nullptr; },
                                    1);
    DDCController ddc(manager, backend, nullptr);
    ddc.start();
    // Every display dimmed by its colour table at full brightness.
    struct FullBrightness final : BrightnessReading {
        BrightnessMethod method(const DisplayInfo&) const override { return BrightnessMethod::gamma; }
        double value(const DisplayInfo&) const override { return 1.0; }
        bool gammaHasNoEffect() const override { return false; }
    } brightness;
    DisplayDiagnostics diagnostics(manager, modes, connection, brightness, ddc);
    for (auto _ : state) benchmark::DoNotOptimize(diagnostics.report());
}
BENCHMARK(BM_DiagnosticReportDefaultRig);

// 50 profiles and the settings rows, out and back in.
void BM_ArchiveExportImport(benchmark::State& state) {
    AppDatabase source = AppDatabase::inMemory();
    DisplayStore store(source.dbQueue());
    for (int i = 0; i < 50; ++i) {
        DisplayProfile profile;
        profile.name = "Display " + std::to_string(i);
        store.save(profile, "0610-a050-" + std::to_string(10000000 + i), DisplayStore::Table::profile);
    }
    AppDatabase target = AppDatabase::inMemory();
    for (auto _ : state) {
        const std::string text = DisplaySettingsArchive::exportArchive(source);
        benchmark::DoNotOptimize(DisplaySettingsArchive::importArchive(text, target, nullptr));
    }
}
BENCHMARK(BM_ArchiveExportImport);

// The largest archive an import takes: full displays up to just under the size limit.
std::string largestArchive() {
    AppDatabase source = AppDatabase::inMemory();
    const DisplayStore store(source.dbQueue());
    for (int i = 0; i < 1000; ++i) test::storeFullDisplay(store, i);
    const std::string thousand = DisplaySettingsArchive::exportArchive(source);
    std::fprintf(stderr, "archive of 1000 full displays: %zu bytes\n", thousand.size());
    const auto perDisplay = thousand.size() / 1000;
    for (int i = 1000; i < static_cast<int>(DisplaySettingsArchive::kMaxBytes / perDisplay) - 20; ++i)
        test::storeFullDisplay(store, i);
    std::string text = DisplaySettingsArchive::exportArchive(source);
    if (text.size() > DisplaySettingsArchive::kMaxBytes) std::abort();
    return text;
}

void BM_ArchiveImportLargest(benchmark::State& state) {
    const std::string text = largestArchive();
    for (auto _ : state) {
        AppDatabase target = AppDatabase::inMemory();
        if (!DisplaySettingsArchive::importArchive(text, target, nullptr)) std::abort();
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ArchiveImportLargest)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
