// DDC controller costs on the sim machine, with the real DDC service (its own thread, the
// default timings) and real Qt timers for the delayed save.
//  - A slider dragged through 100 values in one second, once through the controller
//    (setFraction) and once through the DDC section's contrast slider: the main-thread
//    time per tick, the writes that reach the bus, and the profile stores (one per 0.5 s
//    of quiet).
//  - Rediscovery with 16 connected external monitors: the main-thread time of one
//    rediscover() (port walk, matching, transports and settings handed over, first read
//    queued); the reads themselves run on the DDC executor.
// Waiting runs the event loop asleep between events, so the CPU column of the rows that
// wait (the drags, the seeding) is the processor time of the whole process, its DDC thread
// included, and none of it is spent polling.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "core/common/log.hpp"
#include "core/store/database.hpp"
#include "core/store/display_store.hpp"
#include "os/ddc/sim_machine_ports.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/displays/display_manager.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/ddc/ddc_section.hpp"

using namespace vistrel;
using namespace std::chrono_literals;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_ddc_controller";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Runs the main thread's event loop for `length`, asleep while nothing happens: the
// processor time measured is the program's, not a loop polling for events.
void spin(std::chrono::milliseconds length) {
    QEventLoop loop;
    QTimer::singleShot(length, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done()` holds, looked at after every event the loop handles;
// at most `limit`.
template <typename Done>
bool runUntil(Done done, std::chrono::milliseconds limit = 60s) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // so that the limit is looked at even when nothing else happens
    wake.start(100);
    while (!done() && clock.elapsed() < limit.count()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The rig's DDC monitor EDID with byte 12 (serial) set to `serial` and the checksum fixed.
std::string edidWithSerial(const std::string& hex, int serial) {
    std::vector<int> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    bytes[12] = serial;
    int sum = 0;
    for (int i = 0; i < 127; ++i) sum += bytes[i];
    bytes[127] = (256 - sum % 256) % 256;
    std::string out;
    char buffer[3];
    for (int b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        out += buffer;
    }
    return out;
}

struct Rig {
    AppDatabase database = AppDatabase::inMemory();
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<DDCService> service;
    std::unique_ptr<DDCController> controller;
    std::shared_ptr<os::sim::SimI2CPorts> ports;

    explicit Rig(const std::string& rigText) {
        app();
        log::Store::shared().setMirrorToStderr(false);
        machine = os::sim::Machine::create(os::sim::parseRig(rigText, "bench"));
        backend = std::make_shared<os::Backend>(*machine->backend());
        ports = os::sim::makeSimI2CPorts(machine);
        backend->i2c = ports;
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend),
                                                   DisplayStore(database.dbQueue()));
        manager->start();
        service = std::make_unique<DDCService>(std::make_shared<ddc::SerialExecutor>(ddc::SerialExecutor::Mode::thread));
        controller = std::make_unique<DDCController>(*manager, backend, service.get());
    }
    ~Rig() {
        controller.reset();
        service.reset();
    }

    void seed() {
        controller->start();
        runUntil([this] { return !controller->isSeeding(); });
    }

    int busWrites(const char* connector) const {
        int n = 0;
        for (const auto& t : ports->monitor(connector)->transfers()) n += t.note.starts_with("set ");
        return n;
    }
};

// 100 ticks one every 10 ms; `tick(i)` is the main-thread work of tick i.
template <typename Tick>
void drag(benchmark::State& state, Rig& rig, Tick tick) {
    int stores = 0;
    QObject::connect(rig.manager.get(), &DisplayManager::profilesChanged, [&] { ++stores; });
    double totalMicros = 0, maxMicros = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 100; ++i) {
        const auto due = start + (i - 1) * 10ms;
        if (const auto now = std::chrono::steady_clock::now(); now < due)
            spin(std::chrono::ceil<std::chrono::milliseconds>(due - now));
        const auto t0 = std::chrono::steady_clock::now();
        tick(i);
        const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        totalMicros += micros;
        maxMicros = std::max(maxMicros, micros);
    }
    const int storesDuringDrag = stores;
    // Quiet: the save comes 0.5 s after the last tick; the bus drains.
    spin(800ms);
    state.counters["tickMeanUs"] = totalMicros / 100;
    state.counters["tickMaxUs"] = maxMicros;
    state.counters["busWrites"] = rig.busWrites("DP-1");
    state.counters["valuesSent"] = static_cast<double>(rig.service->writesSent());
    state.counters["storesDuringDrag"] = storesDuringDrag;
    state.counters["storesTotal"] = stores;
}

void BM_ControllerSliderDrag(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig{std::string(os::sim::defaultRigText())};
        rig.seed();
        const DisplayInfo display = *rig.manager->display(2u);
        rig.ports->monitor("DP-1")->log()->clear();
        drag(state, rig, [&](int i) { rig.controller->setFraction(i / 100.0, VCPCode::brightness, display); });
    }
}
BENCHMARK(BM_ControllerSliderDrag)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_SectionSliderDrag(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig{std::string(os::sim::defaultRigText())};
        rig.seed();
        SettingsViewModel settings(AppDatabase::inMemory());
        DDCSection section(*rig.manager->display(2u), false, *rig.manager, *rig.controller, rig.service.get(), settings);
        section.resize(640, 1000);
        section.show();
        spin(50ms);
        auto* slider = section.findChild<QSlider*>(QStringLiteral("slider:0x12"));
        if (!slider) {
            state.SkipWithError("no contrast slider");
            return;
        }
        rig.ports->monitor("DP-1")->log()->clear();
        // Each tick is what a drag does: the slider moves, the controller caches and
        // queues, the section redraws its values.
        drag(state, rig, [&](int i) { slider->setValue(i); });
    }
}
BENCHMARK(BM_SectionSliderDrag)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

std::string sixteenMonitorRig() {
    auto rig = nlohmann::json::parse(os::sim::defaultRigText());
    const nlohmann::json monitor = rig["displays"][1];
    const std::string edid = monitor["edid"].get<std::string>();
    nlohmann::json displays = nlohmann::json::array();
    for (int i = 0; i < 16; ++i) {
        nlohmann::json d = monitor;
        d["id"] = 100 + i;
        d["connector"] = "DP-" + std::to_string(i + 1);
        d["name"] = "Monitor " + std::to_string(i + 1);
        d["origin"] = {i * 2560, 0};
        d["edid"] = edidWithSerial(edid, i + 1);
        displays.push_back(d);
    }
    // The system lists at most 16 displays: sixteen monitors and no built-in panel.
    rig["displays"] = displays;
    rig["main"] = 100;
    return rig.dump();
}

void BM_Rediscover16Monitors(benchmark::State& state) {
    Rig rig(sixteenMonitorRig());
    rig.seed();
    if (rig.controller->available().size() != 16) {
        state.SkipWithError("not every monitor was matched");
        return;
    }
    // Timed by hand: the main thread's replies of the last seeding run between two
    // rediscoveries and are not counted.
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        rig.controller->rediscover();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        QCoreApplication::processEvents();
    }
    state.counters["matched"] = static_cast<double>(rig.controller->available().size());
    state.counters["ports"] = static_cast<double>(rig.controller->portCount());
}
BENCHMARK(BM_Rediscover16Monitors)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same with the port walk answered from a list made once: the controller's own share
// (matching, handing over, settings, the first read), without the sim's walk of its rig.
class FixedPorts final : public os::I2CPorts {
public:
    explicit FixedPorts(std::vector<os::I2CPort> ports) : ports_(std::move(ports)) {}
    std::vector<os::I2CPort> externalPorts() override { return ports_; }

private:
    std::vector<os::I2CPort> ports_;
};

void BM_Rediscover16MonitorsFixedPorts(benchmark::State& state) {
    Rig rig(sixteenMonitorRig());
    rig.backend->i2c = std::make_shared<FixedPorts>(rig.ports->externalPorts());
    rig.seed();
    // Timed by hand: the main thread's replies of the last seeding run between two
    // rediscoveries and are not counted.
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        rig.controller->rediscover();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        QCoreApplication::processEvents();
    }
    state.counters["matched"] = static_cast<double>(rig.controller->available().size());
}
BENCHMARK(BM_Rediscover16MonitorsFixedPorts)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A whole seeding of the 16 monitors (three paced reads each, one display after another):
// its wall time, set by the default read timing on the DDC executor.
void BM_Seeding16Monitors(benchmark::State& state) {
    Rig rig(sixteenMonitorRig());
    rig.seed();
    for (auto _ : state) {
        rig.controller->rediscover();
        runUntil([&] { return !rig.controller->isSeeding(); });
    }
}
BENCHMARK(BM_Seeding16Monitors)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace
