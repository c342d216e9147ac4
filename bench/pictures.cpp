// What a picture costs per frame: each filter and the whole chain on a 1920 × 1080 frame on
// one core (the best road of this processor, and the plain x86-64 one), scaling a captured
// display to a 480 × 270 window, and display capture on the Xorg dummy server (MIT-SHM),
// whole and scaled for the window. CPU time per iteration is the CPU per frame; items per
// second are frames per second. Each filtered frame comes from memory, not from the
// processor's caches, as a frame just captured does.

#include <benchmark/benchmark.h>

#include "bench/picture_frames.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/pictures/frame_ops.hpp"
#include "core/pictures/image_filter.hpp"
#include "os/x11/connection.hpp"
#include "os/x11/randr.hpp"
#include "os/x11/randr_screen.hpp"
#include "os/x11/x11_capture.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

using namespace vistrel;
using Kind = FilterStep::Kind;
using bench::fullChain;
using bench::testFrame;
using bench::warmLut;

namespace {

// Frames enough that the one filtered has left the processor's caches since it was last
// touched, as a captured frame has (8 × 8 MB, more than any last-level cache here).
constexpr int kColdFrames = 8;

void runChain(benchmark::State& state, const FilterChain& chain, ImageFilter::Road road = ImageFilter::Road::best) {
    const Image source = testFrame();
    const ImageFilter filter(chain, road);
    ImageFilter::Scratch scratch;
    std::vector<Image> frames(kColdFrames, source);
    std::size_t next = 0;
    for (auto _ : state) {
        Image& frame = frames[next];
        filter.apply(frame, scratch);
        benchmark::DoNotOptimize(frame.pixels.data());
        // Put back, untimed; seven other frames pass through the caches before this one
        // is filtered again.
        state.PauseTiming();
        std::copy(source.pixels.begin(), source.pixels.end(), frame.pixels.begin());
        next = (next + 1) % frames.size();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Lut33(benchmark::State& state) { runChain(state, {{Kind::lookupTable, 0, warmLut(33)}}); }
BENCHMARK(BM_Lut33)->Unit(benchmark::kMillisecond);

void BM_Lut33Portable(benchmark::State& state) {
    runChain(state, {{Kind::lookupTable, 0, warmLut(33)}}, ImageFilter::Road::portable);
}
BENCHMARK(BM_Lut33Portable)->Unit(benchmark::kMillisecond);

// Preparing a chain whose table is already in use by another filter (a slider moved), and
// the first preparation of a table.
void BM_PrepareLut33(benchmark::State& state) {
    const auto lut = warmLut(33);
    const ImageFilter inUse({{Kind::lookupTable, 0, lut}});
    double saturation = 1;
    for (auto _ : state) {
        saturation += 0.001;
        const ImageFilter filter({{Kind::lookupTable, 0, lut}, {Kind::colorControls, saturation, nullptr}});
        benchmark::DoNotOptimize(&filter);
    }
}
BENCHMARK(BM_PrepareLut33)->Unit(benchmark::kMicrosecond);

void BM_PrepareNewLut33(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto lut = warmLut(33);
        state.ResumeTiming();
        const ImageFilter filter({{Kind::lookupTable, 0, lut}});
        benchmark::DoNotOptimize(&filter);
    }
}
BENCHMARK(BM_PrepareNewLut33)->Unit(benchmark::kMillisecond);

void BM_SaturationHueInvert(benchmark::State& state) {
    runChain(state, {{Kind::colorControls, 1.4, nullptr}, {Kind::hueAdjust, 0.35, nullptr}, {Kind::invert, 0, nullptr}});
}
BENCHMARK(BM_SaturationHueInvert)->Unit(benchmark::kMillisecond);

void BM_Sharpen(benchmark::State& state) { runChain(state, {{Kind::sharpenLuminance, 0.5, nullptr}}); }
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond);

void BM_Blur(benchmark::State& state) { runChain(state, {{Kind::gaussianBlur, static_cast<double>(state.range(0)), nullptr}}); }
BENCHMARK(BM_Blur)->Arg(1)->Arg(2)->Arg(4)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// The same blurs on the plain road, the one a processor without AVX2 takes.
void BM_BlurPortable(benchmark::State& state) {
    runChain(state, {{Kind::gaussianBlur, static_cast<double>(state.range(0)), nullptr}}, ImageFilter::Road::portable);
}
BENCHMARK(BM_BlurPortable)->Arg(1)->Arg(2)->Arg(4)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_FullChain(benchmark::State& state) { runChain(state, fullChain()); }
BENCHMARK(BM_FullChain)->Unit(benchmark::kMillisecond);

void BM_FullChainPortable(benchmark::State& state) { runChain(state, fullChain(), ImageFilter::Road::portable); }
BENCHMARK(BM_FullChainPortable)->Unit(benchmark::kMillisecond);

void BM_ScaleTo480(benchmark::State& state) {
    const Image source = testFrame();
    Image target;
    for (auto _ : state) {
        scaleInto(source, target, 480, 270);
        benchmark::DoNotOptimize(target.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScaleTo480)->Unit(benchmark::kMillisecond);

struct Server {
    test::XorgDummy xorg;
    std::shared_ptr<os::x11::RandrScreen> screen;
    std::uint32_t display = 0;
    bool ok = false;
    Server() {
        if (!xorg.start() || !xorg.connectOutputs(2)) return;
        xorg.xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--output", "DUMMY1", "--mode", "1920x1080",
                     "--right-of", "DUMMY0"});
        auto connection = os::x11::Connection::open(xorg.displayName().c_str());
        if (!connection) return;
        screen = std::make_shared<os::x11::RandrScreen>(connection);
        for (auto id : screen->online())
            if (auto f = screen->facts(id); f && f->bounds.x > 0) display = id;
        ok = display != 0;
    }
};

Server& server() {
    static Server s;
    return s;
}

void capture(benchmark::State& state, Size size) {
    auto& s = server();
    if (!s.ok) return state.SkipWithError("no Xorg dummy server");
    os::x11::X11ScreenCapture capture(s.screen);
    os::CaptureRequest request;
    request.display = s.display;
    request.size = size;
    auto stream = capture.open(request);
    if (!stream) return state.SkipWithError("capture did not open");
    Image frame;
    // The first reads make the shared-memory image and the frame's buffers: set-up, not
    // the cost of a frame.
    for (int i = 0; i < 3; ++i)
        if (!stream->read(frame)) return state.SkipWithError("read failed");
    for (auto _ : state) {
        if (!stream->read(frame)) return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CaptureDisplay1080(benchmark::State& state) { capture(state, {1920, 1080}); }
// At least a second each: with the short default a frame or two decide the figure.
BENCHMARK(BM_CaptureDisplay1080)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The whole frame road of a 480 × 270 picture of a 1920 × 1080 display, filters off.
void BM_CaptureDisplayFor480Window(benchmark::State& state) { capture(state, {480, 270}); }
BENCHMARK(BM_CaptureDisplayFor480Window)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace
