// What the GL road of the picture filters costs per 1920 × 1080 frame: upload, the passes,
// and glFinish (the frame drawn, not read back: what a picture window does), and the same
// with the result read back into memory. Real time per iteration; the GL is whatever the
// Xorg dummy server offers: on a machine without a GPU that is Mesa's llvmpipe, a software
// rasteriser using every core, so these figures say nothing of a GPU.

#include <benchmark/benchmark.h>

#include "bench/picture_frames.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cmath>
#include <memory>

#include "tests/os/x11/xorg_dummy.hpp"
#include "ui/pictures/gl_picture_filter.hpp"

using namespace vistrel;
using Kind = FilterStep::Kind;
using bench::fullChain;
using bench::testFrame;
using bench::warmLut;

namespace {

struct Gl {
    QOpenGLContext context;
    QOffscreenSurface surface;
    GlPictureFilter filter;
    bool ok = false;
    Gl() {
        if (!GlPictureFilter::available() || !context.create()) return;
        surface.setFormat(context.format());
        surface.create();
        ok = context.makeCurrent(&surface) && filter.initialize();
    }
};

Gl* gl = nullptr;

void run(benchmark::State& state, const FilterChain& chain, bool readBack) {
    if (!gl || !gl->ok) return state.SkipWithError("no GL on the Xorg dummy server");
    const Image frame = testFrame();
    gl->filter.setChain(chain);
    gl->filter.upload(frame); // textures made before timing
    gl->filter.render();
    gl->context.functions()->glFinish();
    for (auto _ : state) {
        gl->filter.upload(frame);
        gl->filter.render();
        if (readBack) {
            Image out = gl->filter.readBack();
            benchmark::DoNotOptimize(out.pixels.data());
        } else {
            gl->context.functions()->glFinish();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GlUploadOnly(benchmark::State& state) { run(state, {}, false); }
BENCHMARK(BM_GlUploadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlLut33(benchmark::State& state) { run(state, {{Kind::lookupTable, 0, warmLut(33)}}, false); }
BENCHMARK(BM_GlLut33)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlLut33ReadBack(benchmark::State& state) { run(state, {{Kind::lookupTable, 0, warmLut(33)}}, true); }
BENCHMARK(BM_GlLut33ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlSharpen(benchmark::State& state) { run(state, {{Kind::sharpenLuminance, 0.5, nullptr}}, false); }
BENCHMARK(BM_GlSharpen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlBlur(benchmark::State& state) { run(state, {{Kind::gaussianBlur, static_cast<double>(state.range(0)), nullptr}}, false); }
BENCHMARK(BM_GlBlur)->Arg(2)->Arg(4)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// LUT 33³, saturation, hue, invert, sharpen, blur 10.
void BM_GlFullChain(benchmark::State& state) { run(state, fullChain(), false); }
BENCHMARK(BM_GlFullChain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlFullChainReadBack(benchmark::State& state) { run(state, fullChain(), true); }
BENCHMARK(BM_GlFullChainReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    static test::XorgDummy xorg;
    if (xorg.start()) {
        qputenv("DISPLAY", QByteArray::fromStdString(xorg.displayName()));
        qputenv("VISTREL_PICTURE_FILTERS", "gl"); // a software rasteriser too
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    Gl g; // before the application ends: its context needs the X connection to be destroyed
    gl = &g;
    benchmark::RunSpecifiedBenchmarks();
    g.filter.release();
    benchmark::Shutdown();
    return 0;
}
