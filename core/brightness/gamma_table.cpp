/*
 * Computes new ramps from a base table in floating point. Each sample passes through the shape
 * steps, is multiplied by its channel's factor, is cut at 1 and only then boosted. Gains, white
 * point and brightness are folded into that one factor before the loops start, and apply chooses
 * among three paths that differ in cost, not in result. The remaining functions build, convert and
 * compare such tables.
 */
#include "core/brightness/gamma_table.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/clamp01.hpp"

namespace vistrel::GammaTable {
namespace {

// The steps before the scale: invert, gamma, contrast, posterise, then the clamp to 0 … 1.
struct Shape {
    // A step at its neutral setting is left out altogether. Posterising needs at least 2 levels,
    // which also keeps the divisor `levels` at 1 or more whenever it is used.
    bool invert, gamma, contrast, quantize;
    double exponent, slope, levels;
    explicit Shape(const PictureAdjustment& a)
        : invert(a.invert), gamma(a.gamma != 1), contrast(a.contrast != 0), quantize(a.quantization >= 2),
          exponent(a.gamma), slope(1 + a.contrast), levels(static_cast<double>(a.quantization - 1)) {}
    bool any() const { return invert || gamma || contrast || quantize; }
    // The order matters, since each step works on the result of the one before. Negative input is
    // raised to 0 first because pow of a negative base with a fractional exponent is NaN. Contrast
    // turns about the middle: with contrast 0.5 the slope is 1.5 and 0.7 becomes 0.8. With
    // quantization 4, 0.4 * 3 = 1.2 rounds to 1 and gives 1/3.
    double operator()(double x) const {
        if (invert) x = 1 - x;
        if (gamma) x = std::pow(std::max(x, 0.0), exponent);
        if (contrast) x = (x - 0.5) * slope + 0.5;
        if (quantize) x = std::round(x * levels) / levels;
        return clamp01(x);
    }
};

// Scale and boost: only a boost above 1 lifts samples above 1.
inline float finish(double v, double boost) { return static_cast<float>(v >= 0 ? std::min(v, 1.0) * boost : 0.0); }

// Both loops clamp the base sample before scaling, so leaving out the shape steps changes the
// speed only.
void channel(const Shape& shape, double factor, double boost, const std::vector<float>& base, std::vector<float>& out) {
    out.resize(base.size());
    if (!shape.any()) {
        // The common case of a brightness slider: one multiply per sample, no branches left.
        for (std::size_t i = 0; i < base.size(); ++i) out[i] = finish(clamp01(base[i]) * factor, boost);
        return;
    }
    for (std::size_t i = 0; i < base.size(); ++i) out[i] = finish(shape(base[i]) * factor, boost);
}

} // namespace

void apply(const PictureAdjustment& adjustment, const Channels& base, Channels& out) {
    const WhiteGains white = temperatureGains(adjustment.temperature);
    const Shape shape(adjustment);
    const double boost = std::fmax(adjustment.boost, 1.0); // a NaN boost is no boost
    const double r = adjustment.redGain * white.red * adjustment.brightness;
    const double g = adjustment.greenGain * white.green * adjustment.brightness;
    const double b = adjustment.blueGain * white.blue * adjustment.brightness;
    // Compares the tables sample by sample; the shortcuts below hold only when all three are
    // equal.
    const bool oneBase = base.red == base.green && base.green == base.blue;
    if (oneBase && r == g && g == b) {
        // A grey picture over one table (plain dimming): one channel, copied.
        channel(shape, r, boost, base.red, out.red);
        out.green = out.red;
        out.blue = out.red;
        return;
    }
    // Sharing the shaped value saves two pow calls per sample when gamma is set. Without a shape
    // step there is nothing to share, and three plain passes follow.
    if (shape.any() && oneBase) {
        // One table for all three channels (the usual case): shape each sample once.
        const std::size_t n = base.red.size();
        out.red.resize(n);
        out.green.resize(n);
        out.blue.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double x = shape(base.red[i]);
            out.red[i] = finish(x * r, boost);
            out.green[i] = finish(x * g, boost);
            out.blue[i] = finish(x * b, boost);
        }
        return;
    }
    channel(shape, r, boost, base.red, out.red);
    channel(shape, g, boost, base.green, out.green);
    channel(shape, b, boost, base.blue, out.blue);
}

Channels apply(const PictureAdjustment& adjustment, const Channels& base) {
    Channels out;
    apply(adjustment, base, out);
    return out;
}

WhiteGains temperatureGains(double temperature) {
    // A black body's colour by a well-known curve fit, normalised to 6500 K.
    double t = temperature / 100;
    // The bounds keep t within 10 … 400, so the logarithms and powers below stay in their range.
    if (!(temperature >= 1000)) t = 10; // also NaN
    if (temperature >= 40000) t = 400;
    const double red = t <= 66 ? 255 : 329.698727446 * std::pow(t - 60, -0.1332047592);
    const double green = t <= 66 ? 99.4708025861 * std::log(t) - 161.1195681661
                                 : 288.1221695283 * std::pow(t - 60, -0.07551485);
    const double blue = t >= 66 ? 255 : t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307;
    auto limit = [](double c) { return std::clamp(c, 0.0, 255.0); };
    const double r = limit(red) / 255;
    // This divisor and the one for blue are the curves' own values at t = 65, so 6500 K comes out
    // as 1 in each channel.
    const double g = limit(green) / 254.11008387561782;
    const double b = limit(blue) / 250.0419083427406;
    // A quotient can pass 1: at 10000 K blue is 255 / 250.04, about 1.02. Dividing by the largest
    // brings it back to 1 and lowers the others in proportion.
    const double top = std::max({r, g, b});
    return {r / top, g / top, b / top};
}

// The comparison inside is negated so that a NaN sample counts as a mismatch.
bool matches(const Channels& a, const Channels& b, float tolerance) {
    auto same = [tolerance](const std::vector<float>& x, const std::vector<float>& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!(std::fabs(x[i] - y[i]) <= tolerance)) return false;
        return true;
    };
    return same(a.red, b.red) && same(a.green, b.green) && same(a.blue, b.blue);
}

Channels identity(std::size_t size) {
    std::vector<float> ramp(size);
    // A single sample has no span to divide by, so it gets full level.
    for (std::size_t i = 0; i < size; ++i)
        ramp[i] = size > 1 ? static_cast<float>(double(i) / double(size - 1)) : 1.0f;
    return {ramp, ramp, ramp};
}

std::vector<float> fromSamples(const std::vector<std::uint16_t>& samples) {
    std::vector<float> levels(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) levels[i] = static_cast<float>(samples[i] / 65535.0);
    return levels;
}

// Boosted levels above 1 end at 65535, so the boost does not survive this conversion. A level of
// 0.5 gives 32767.5, which lround takes to 32768.
std::vector<std::uint16_t> toSamples(const std::vector<float>& levels) {
    std::vector<std::uint16_t> samples(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(std::lround(clamp01(levels[i]) * 65535.0));
    return samples;
}

} // namespace vistrel::GammaTable
