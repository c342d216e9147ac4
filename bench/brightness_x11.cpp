// A brightness slider drag on the colour-table method, against a private Xorg dummy server
// (the test fixture's helper; needs root, like the x11 tests): 100 values in one second, one
// every 10 ms, through the brightness controller as the slider calls it. Reports the ramp
// writes that reached the server, the time each set() took (composition and the RandR
// round trip), and the profile writes to the database once the drag ends (goal: at most 2).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "core/common/log.hpp"
#include "core/store/database.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

using namespace vistrel;

namespace {

// Counts the ramps written through it.
class CountingGamma final : public os::Gamma {
public:
    explicit CountingGamma(std::shared_ptr<os::Gamma> inner) : inner_(std::move(inner)) {}
    std::optional<std::size_t> rampSize(DisplayId id) override { return inner_->rampSize(id); }
    std::optional<os::GammaRamp> ramp(DisplayId id) override { return inner_->ramp(id); }
    bool setRamp(DisplayId id, const os::GammaRamp& ramp) override {
        ++writes;
        return inner_->setRamp(id, ramp);
    }
    bool restore(DisplayId id) override { return inner_->restore(id); }
    void restoreAll() override { inner_->restoreAll(); }
    bool hasNoEffect() override { return inner_->hasNoEffect(); }
    int writes = 0;

private:
    std::shared_ptr<os::Gamma> inner_;
};

void BM_SliderDragOnTheColourTable(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench_brightness_x11";
    char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    log::Store::shared().setMirrorToStderr(false);

    test::XorgDummy server;
    if (!server.start() || !server.connectOutputs(2)) return state.SkipWithError("no Xorg dummy server");
    auto x11 = os::x11::makeBackend(os::BusLink::system(), server.displayName().c_str());
    if (!x11) return state.SkipWithError("no x11 backend");
    auto backend = std::make_shared<os::Backend>(*x11);
    auto counting = std::make_shared<CountingGamma>(backend->gamma);
    backend->gamma = counting;

    QTemporaryDir dir;
    const auto database = AppDatabase::open(dir.filePath("bench.db").toStdString());
    Preferences preferences(dir.filePath("defaults.ini"));
    DisplaySafety safety(preferences);
    SettingsViewModel settings(std::nullopt);
    DisplayManager manager(std::make_shared<DisplayFeatures>(backend), DisplayStore(database.dbQueue()));
    manager.start();
    GammaController gamma(manager, backend);
    DimOverlay overlay(manager);
    BrightnessController brightness(manager, gamma, overlay, settings, safety);
    brightness.start();
    const DisplayInfo display = manager.displays().front();
    int profileWrites = 0;
    QObject::connect(&manager, &DisplayManager::profilesChanged, [&] { ++profileWrites; });

    double setNanos = 0;
    int sets = 0;
    for (auto _ : state) {
        counting->writes = 0;
        profileWrites = 0;
        setNanos = 0;
        sets = 0;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            QElapsedTimer t;
            t.start();
            brightness.set(1.0 - sets / 200.0, display); // 1 down to 0.505
            setNanos += static_cast<double>(t.nsecsElapsed());
            if (++sets == 100) {
                tick.stop();
                QTimer::singleShot(800, &loop, &QEventLoop::quit); // past the save's half second
            }
        });
        tick.start();
        loop.exec();
    }
    gamma.restoreOriginals();
    state.counters["ramp_writes"] = counting->writes;
    state.counters["set_us"] = setNanos / sets / 1000.0;
    state.counters["profile_writes"] = profileWrites;
}
BENCHMARK(BM_SliderDragOnTheColourTable)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
