// Colour-table composition: a slider drag rebuilds the whole table on every value, so one
// composition of the largest common ramp (4096 samples, three channels) must stay well
// under a frame. Goal: under 50 µs.

#include <benchmark/benchmark.h>

#include "core/brightness/gamma_table.hpp"

using namespace vistrel;

namespace {

PictureAdjustment everyStep() {
    PictureAdjustment a;
    a.brightness = 0.6;
    a.contrast = 0.2;
    a.gamma = 1.3;
    a.redGain = 0.9;
    a.temperature = 4500;
    a.invert = true;
    a.quantization = 64;
    a.boost = 1.2;
    return a;
}

// Only dimming: the common case of a brightness slider.
void BM_ComposeDimming(benchmark::State& state) {
    const auto base = GammaTable::identity(static_cast<std::size_t>(state.range(0)));
    PictureAdjustment a;
    a.brightness = 0.5;
    GammaTable::Channels out;
    for (auto _ : state) {
        a.brightness = a.brightness > 0.9 ? 0.1 : a.brightness + 0.01;
        GammaTable::apply(a, base, out);
        benchmark::DoNotOptimize(out.red.data());
    }
}
BENCHMARK(BM_ComposeDimming)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Every step of the picture at once, gamma's power included: the worst case.
void BM_ComposeEveryStep(benchmark::State& state) {
    const auto base = GammaTable::identity(static_cast<std::size_t>(state.range(0)));
    const PictureAdjustment a = everyStep();
    GammaTable::Channels out;
    for (auto _ : state) {
        GammaTable::apply(a, base, out);
        benchmark::DoNotOptimize(out.red.data());
    }
}
BENCHMARK(BM_ComposeEveryStep)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The allocating form, as a caller without a reusable table pays it.
void BM_ComposeFresh(benchmark::State& state) {
    const auto base = GammaTable::identity(4096);
    const PictureAdjustment a = everyStep();
    for (auto _ : state) {
        auto out = GammaTable::apply(a, base);
        benchmark::DoNotOptimize(out.red.data());
    }
}
BENCHMARK(BM_ComposeFresh)->Unit(benchmark::kMicrosecond);

} // namespace
