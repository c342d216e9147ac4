// DDC service costs against a sim monitor.
//  - Software overhead per write and per read: zero delays, one repetition, no retries;
//    the time from the call to the bytes reaching the monitor (or the value coming back).
//  - A slider drag at the default timings: 100 values in one second, one every 10 ms;
//    counts the writes that reach the bus and the delay from the last value to its arrival.
// The wire floor is about 0.75 ms per Set VCP Feature at 100 kHz; the sim bus takes no
// time, so everything measured here is software plus the waiting the timings prescribe.

#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "core/ddc/ddc_packet.hpp"
#include "os/ddc/sim_monitor.hpp"
#include "services/ddc/ddc_service.hpp"

using namespace vistrel;
using namespace std::chrono_literals;
using Executor = ddc::SerialExecutor;

namespace {

struct Setup {
    std::shared_ptr<Executor> executor;
    std::shared_ptr<os::sim::SimDDCMonitor> monitor;
    std::unique_ptr<DDCService> service;

    explicit Setup(Executor::Mode mode, std::optional<ddc::Timing> timing) {
        executor = std::make_shared<Executor>(mode);
        auto config = os::sim::SimDDCConfig::fromJson(*json::parse("{}"));
        monitor = std::make_shared<os::sim::SimDDCMonitor>("DP-1", *config, [e = executor] { return e->now(); });
        service = std::make_unique<DDCService>(executor);
        service->setTransports({{1, std::make_shared<os::sim::SimDDCTransport>(monitor, std::vector<std::uint8_t>{})}});
        if (timing) service->setTiming(*timing, 1);
    }
};

constexpr ddc::Timing kZero{true, 0, 0, 1, 0, false};

void BM_WriteOverhead(benchmark::State& state) {
    Setup s(Executor::Mode::thread, kZero);
    std::uint16_t value = 0;
    for (auto _ : state) {
        std::promise<void> sent;
        s.service->write(0x10, static_cast<std::uint16_t>(++value % 100), 1);
        s.service->flush(1, [&] { sent.set_value(); });
        sent.get_future().wait();
    }
    state.counters["busWrites"] = static_cast<double>(s.monitor->acceptedSets().size());
}
BENCHMARK(BM_WriteOverhead)->UseRealTime();

void BM_ReadOverhead(benchmark::State& state) {
    Setup s(Executor::Mode::thread, kZero);
    for (auto _ : state) {
        std::promise<std::optional<VCPValue>> result;
        s.service->read(0x10, 1, [&](std::optional<VCPValue> v) { result.set_value(v); });
        auto v = result.get_future().get();
        if (!v) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ReadOverhead)->UseRealTime();

// Where the drag's values went: bus writes, values sent, and the last value's delay.
void report(benchmark::State& state, const Setup& s, std::chrono::nanoseconds lastCall, std::uint16_t lastValue) {
    auto transfers = s.monitor->transfers();
    double busWrites = 0;
    std::optional<std::chrono::nanoseconds> firstArrival, lastArrival;
    for (const auto& t : transfers) {
        if (!t.note.starts_with("set ")) continue;
        ++busWrites;
        std::uint16_t v = static_cast<std::uint16_t>(t.bytes[4] << 8 | t.bytes[5]);
        if (v == lastValue && t.time >= lastCall) {
            if (!firstArrival) firstArrival = t.time;
            lastArrival = t.time;
        }
    }
    state.counters["busWrites"] = busWrites;
    state.counters["valuesSent"] = static_cast<double>(s.service->writesSent());
    auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
    state.counters["lastValueArrivalMs"] = firstArrival ? ms(*firstArrival - lastCall) : -1;
    state.counters["lastValueSettledMs"] = lastArrival ? ms(*lastArrival - lastCall) : -1;
}

// Real time on the executor thread at the default timings (write delay 10 ms, 2 writes).
void BM_SliderDragRealTime(benchmark::State& state) {
    for (auto _ : state) {
        Setup s(Executor::Mode::thread, std::nullopt);
        auto start = std::chrono::steady_clock::now();
        std::chrono::nanoseconds lastCall{0};
        for (int i = 1; i <= 100; ++i) {
            std::this_thread::sleep_until(start + (i - 1) * 10ms);
            lastCall = s.executor->now();
            s.service->write(0x10, static_cast<std::uint16_t>(i), 1);
        }
        std::promise<void> done;
        s.service->flush(1, [&] { done.set_value(); });
        done.get_future().wait();
        report(state, s, lastCall, 100);
    }
}
BENCHMARK(BM_SliderDragRealTime)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same drag on virtual time: the figures the timings alone prescribe.
void BM_SliderDragVirtualTime(benchmark::State& state) {
    for (auto _ : state) {
        Setup s(Executor::Mode::manual, std::nullopt);
        std::chrono::nanoseconds lastCall{0};
        for (int i = 1; i <= 100; ++i) {
            if (i > 1) s.executor->advance(10ms);
            lastCall = s.executor->now();
            s.service->write(0x10, static_cast<std::uint16_t>(i), 1);
            s.executor->runReady();
        }
        s.executor->runUntilIdle();
        report(state, s, lastCall, 100);
    }
}
BENCHMARK(BM_SliderDragVirtualTime)->Iterations(1);

} // namespace
