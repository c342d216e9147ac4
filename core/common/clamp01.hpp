#pragma once
// Limiting a share (a brightness, a table sample, a sync target) to 0 … 1.

namespace vistrel {

// `x` limited to 0 … 1; a value that is not a number becomes 0.
constexpr double clamp01(double x) {
    if (!(x > 0)) return 0; // also NaN
    return x < 1 ? x : 1;
}

} // namespace vistrel
