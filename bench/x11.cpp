// How long the x11 backend takes to read and change the screen, next to xrandr doing the
// same from the command line (process start included, as a script would pay it).

#include <benchmark/benchmark.h>

#include <memory>

#include "os/x11/connection.hpp"
#include "os/x11/randr.hpp"
#include "os/x11/randr_screen.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

using namespace vistrel;

namespace {

// The one dummy X server and client connection that the benchmarks in this file share. The
// connection is declared after xorg, so it is destroyed first, while the server is still there.
struct Server {
    test::XorgDummy xorg;
    std::shared_ptr<os::x11::Connection> connection;
    // Turns true only once the server runs, the outputs are connected and the connection is open.
    // An early return from the constructor leaves it false and the connection null, so a benchmark
    // tests it before touching either.
    bool ok = false;
    Server() {
        if (!xorg.start() || !xorg.connectOutputs(4)) return;
        // Puts three outputs side by side in a row, which gives DUMMY2 the mode and position that
        // the move benchmarks start from.
        xorg.xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0", "--output", "DUMMY2",
                     "--mode", "1024x768", "--right-of", "DUMMY1"});
        connection = os::x11::Connection::open(xorg.displayName().c_str());
        ok = connection != nullptr;
    }
};

Server& server() {
    // Built on the first call and kept until exit, so server start stays out of the timed loops,
    // and a layout set by one benchmark is still there for the next.
    static Server s;
    return s;
}

void BM_SnapshotWithEdid(benchmark::State& state) {
    auto& s = server();
    if (!s.ok) return state.SkipWithError("no Xorg dummy server");
    for (auto _ : state) benchmark::DoNotOptimize(os::x11::readSnapshot(*s.connection, true));
}
BENCHMARK(BM_SnapshotWithEdid)->Unit(benchmark::kMicrosecond);

void BM_FactsOfEveryOnlineDisplay(benchmark::State& state) {
    auto& s = server();
    if (!s.ok) return state.SkipWithError("no Xorg dummy server");
    os::x11::RandrScreen screen(s.connection);
    for (auto _ : state) {
        // Inside the timed loop on purpose: each pass pays for the facts again after the
        // invalidation.
        screen.invalidate();
        for (auto id : screen.online()) benchmark::DoNotOptimize(screen.facts(id));
    }
}
BENCHMARK(BM_FactsOfEveryOnlineDisplay)->Unit(benchmark::kMicrosecond);

void BM_XrandrQuery(benchmark::State& state) {
    auto& s = server();
    if (!s.ok) return state.SkipWithError("no Xorg dummy server");
    for (auto _ : state) benchmark::DoNotOptimize(s.xorg.xrandr({"--query"}));
}
BENCHMARK(BM_XrandrQuery)->Unit(benchmark::kMicrosecond);

void BM_MoveOneDisplay(benchmark::State& state) {
    auto& s = server();
    if (!s.ok) return state.SkipWithError("no Xorg dummy server");
    auto snap = os::x11::readSnapshot(*s.connection, false);
    const auto* output = snap->output("DUMMY2");
    const auto* crtc = snap->crtc(output->crtc);
    int y = crtc->y; // a previous run may have left it at either place
    for (auto _ : state) {
        // Alternates between 100 and 0, so each iteration asks for a position other than the last
        // one.
        y = y == 0 ? 100 : 0;
        os::x11::Layout layout;
        layout.outputs[output->id] = os::x11::OutputPlacement{true, crtc->mode, crtc->x, y, 1};
        std::string why;
        if (os::x11::applyLayout(*s.connection, layout, &why) != os::x11::ApplyResult::applied) {
            // Static, so the text outlives this return while the benchmark library reports it.
            static std::string message;
            message = "layout not applied: " + why;
            return state.SkipWithError(message.c_str());
        }
    }
}
BENCHMARK(BM_MoveOneDisplay)->Unit(benchmark::kMicrosecond);

void BM_XrandrMoveOneDisplay(benchmark::State& state) {
    auto& s = server();
    if (!s.ok) return state.SkipWithError("no Xorg dummy server");
    int y = 0;
    for (auto _ : state) {
        y = y == 0 ? 100 : 0;
        s.xorg.xrandr({"--output", "DUMMY2", "--pos", "3200x" + std::to_string(y)});
    }
}
BENCHMARK(BM_XrandrMoveOneDisplay)->Unit(benchmark::kMicrosecond);

} // namespace
