// Layout figures for the work the guard does after every display change: capturing a
// snapshot, the restoring steps against a snapshot (nothing to do, and everything moved),
// a stored layout read back from its JSON, and one snap-and-attach step of the editor. A
// full set is 16 displays, the most the system lists, in a 4 × 4 grid.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/layout/arrangement_geometry.hpp"
#include "core/layout/display_layout.hpp"

using namespace vistrel;

namespace {

std::vector<DisplayLayout::Placed> grid(int count, double shift = 0) {
    std::vector<DisplayLayout::Placed> placed;
    for (int i = 0; i < count; ++i) {
        DisplayLayout::Placed p;
        p.key = "10ac-a0c4-" + std::to_string(10000000 + i);
        p.frame = Rect{(i % 4) * 1920.0 + (i ? shift : 0), (i / 4) * 1080.0, 1920, 1080};
        p.isMain = i == 0;
        p.resolution = DisplayResolution{1920, 1080, false};
        p.refreshRate = 60;
        placed.push_back(std::move(p));
    }
    // Listed last first, so capture has to look for touching displays.
    std::reverse(placed.begin(), placed.end());
    return placed;
}

void BM_Capture(benchmark::State& state) {
    const auto placed = grid(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(DisplayLayout::capture(placed));
}
BENCHMARK(BM_Capture)->Arg(3)->Arg(16);

void BM_OperationsNothingToDo(benchmark::State& state) {
    const auto placed = grid(int(state.range(0)));
    const auto layout = DisplayLayout::capture(placed);
    for (auto _ : state) benchmark::DoNotOptimize(layout.operations(placed));
}
BENCHMARK(BM_OperationsNothingToDo)->Arg(3)->Arg(16);

void BM_OperationsEverythingMoved(benchmark::State& state) {
    const auto layout = DisplayLayout::capture(grid(int(state.range(0))));
    const auto moved = grid(int(state.range(0)), 37);
    for (auto _ : state) benchmark::DoNotOptimize(layout.operations(moved));
}
BENCHMARK(BM_OperationsEverythingMoved)->Arg(3)->Arg(16);

void BM_LayoutFromStoredJson(benchmark::State& state) {
    const std::string text = DisplayLayout::capture(grid(16)).toJson().dump();
    for (auto _ : state) benchmark::DoNotOptimize(DisplayLayout::fromJson(*json::parse(text)));
}
BENCHMARK(BM_LayoutFromStoredJson);

void BM_EditorSnapAndAttach(benchmark::State& state) {
    std::vector<Rect> others;
    for (const auto& p : grid(15)) others.push_back(p.frame);
    const Rect dragged{7000, 4400, 1920, 1080};
    for (auto _ : state) {
        auto snapped = ArrangementGeometry::snap(dragged, others, 150);
        benchmark::DoNotOptimize(ArrangementGeometry::attach(
            Rect{snapped.origin.x, snapped.origin.y, dragged.width, dragged.height}, others));
    }
}
BENCHMARK(BM_EditorSnapAndAttach);

} // namespace
