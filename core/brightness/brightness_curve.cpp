/*
 * Converts between one user brightness and a hardware and software pair, and moves values along a
 * step grid. split and value mirror each other and must change together. The step functions build
 * on gridStep, and stepLevel maps its fractions to whole monitor levels.
 */
#include "core/brightness/brightness_curve.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/clamp01.hpp"
#include "core/ddc/ddc_packet.hpp"

namespace vistrel::BrightnessCurve {
namespace {

double floorFor(bool allowBlack) { return allowBlack ? 0.0 : softwareFloor; }

// Index of the next grid point in the pressed direction; the tolerance snaps a value a hair
// off a grid point onto it, so one press moves exactly one step.
double gridStep(double from, bool up, bool fine) {
    const double n = fine ? 64 : 16;
    // With 16 steps, 0.5 is grid point 8, so up gives 9/16 and down 7/16.
    const double k = up ? std::floor(from * n + 0.0001) + 1 : std::ceil(from * n - 0.0001) - 1;
    return k / n;
}

} // namespace

Split split(double value, bool hasHardware, bool combined, bool allowBlack) {
    const double v = clamp01(value);
    const double floor = floorFor(allowBlack);
    if (!hasHardware) return {1, v * (1 - floor) + floor};
    if (!combined) return {v, 1};
    if (v >= softwareShare) return {(v - softwareShare) / (1 - softwareShare), 1};
    // With the 0.15 floor, 0.1 is half of the software share and gives software 0.575 with
    // hardware at 0; value() turns that back into 0.1.
    return {0, (v / softwareShare) * (1 - floor) + floor};
}

double value(double hardware, double software, bool hasHardware, bool combined, bool allowBlack) {
    const double floor = floorFor(allowBlack);
    const double s = clamp01((software - floor) / (1 - floor));
    if (!hasHardware) return s;
    if (!combined) return clamp01(hardware);
    // Software below full means the lower part of the range, so hardware is ignored. The margin
    // lets a slightly rounded 1 count as full.
    if (software < 0.999) return s * softwareShare;
    return softwareShare + (1 - softwareShare) * clamp01(hardware);
}

double step(double from, bool up, bool fine) {
    return clamp01(gridStep(from, up, fine));
}

double stepExtended(double from, bool up, bool fine) {
    if (from >= 1 && (up || from > 1)) {
        const double t = gridStep(from - 1, up, fine);
        // A value a hair above 1 steps down to a negative t, which lands on 1.
        return t >= 0 ? 1 + std::min(t, 1.0) : 1;
    }
    return step(from, up, fine);
}

double stepChanging(double from, bool up, bool fine, bool extended, const std::function<bool(double)>& changes) {
    double at = from;
    // The grid is finite and every step moves one way, so this ends at the range's end.
    for (;;) {
        const double next = extended ? stepExtended(at, up, fine) : step(at, up, fine);
        // An unchanged value means the clamped end was reached; without this test the loop would
        // never finish there.
        if (next == at || changes(next)) return next;
        at = next;
    }
}

std::uint16_t stepLevel(std::uint16_t current, std::uint16_t maximum, bool up, bool fine) {
    // Also keeps a maximum of 0 out of the division below.
    if (maximum == 0 || (up && current >= maximum) || (!up && current == 0)) return current;
    const double from = static_cast<double>(std::min(current, maximum)) / maximum;
    const auto level = [maximum](double fraction) { return DDCPacket::value(fraction, maximum); };
    // From level 5 of 10, fine steps 33/64 to 35/64 still round to 5, so the answer is 6, from
    // 36/64.
    return level(stepChanging(from, up, fine, false, [&](double next) { return level(next) != current; }));
}

Split restorable(Split split) { return {split.hardware, std::max(softwareFloor, split.software)}; }

int chiclets(double value, int total) { return static_cast<int>(std::round(total * clamp01(value))); }

} // namespace vistrel::BrightnessCurve
