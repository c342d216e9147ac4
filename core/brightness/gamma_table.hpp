#pragma once
// The colour table (per-channel transfer ramp) that realises a picture adjustment on top of
// a display's own table: dimming, contrast, gamma, gains, white point, inversion,
// posterisation and the extended-brightness factor, in one pass. Pure, no state.

#include <cstdint>
#include <vector>

#include "core/records/picture_adjustment.hpp"

namespace vistrel::GammaTable {

// One transfer table: each sample is the output level (0 … 1, above 1 only with a boost)
// for equally spaced input levels. Equality is exact, sample by sample.
struct Channels {
    std::vector<float> red, green, blue;
    friend bool operator==(const Channels&, const Channels&) = default;
};

struct WhiteGains {
    double red = 1, green = 1, blue = 1;
};

// Each output channel is as long as the same-named base channel.
Channels apply(const PictureAdjustment& adjustment, const Channels& base);
// The same into `out`, reusing its storage (a slider drag rebuilds the table many times a
// second; this way it allocates nothing once the sizes are known).
void apply(const PictureAdjustment& adjustment, const Channels& base, Channels& out);
// White-point factors of a colour temperature in kelvin: 6500 K gives (1, 1, 1) and the
// largest factor is always 1, so no channel is ever raised.
WhiteGains temperatureGains(double temperature);
// Same lengths per channel, and every pair of samples within `tolerance`.
bool matches(const Channels& a, const Channels& b, float tolerance);

// The identity table of `size` samples per channel.
Channels identity(std::size_t size);
// 16-bit ramp samples (what the system stores) to levels 0 … 1, and back (clamped, rounded).
std::vector<float> fromSamples(const std::vector<std::uint16_t>& samples);
std::vector<std::uint16_t> toSamples(const std::vector<float>& levels);

} // namespace vistrel::GammaTable
