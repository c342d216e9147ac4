#include "core/brightness/gamma_table.hpp"

#include <algorithm>
#include <cmath>

namespace vistrel::GammaTable {
namespace {

double clamp01(double x) {
    if (!(x > 0)) return 0; // also NaN
    return x < 1 ? x : 1;
}

void channel(const PictureAdjustment& a, double gain, double white, const std::vector<float>& base,
             std::vector<float>& out) {
    out.resize(base.size());
    const bool invert = a.invert;
    const bool gamma = a.gamma != 1;
    const bool contrast = a.contrast != 0;
    const bool quantize = a.quantization >= 2;
    const double q = static_cast<double>(a.quantization - 1);
    const double factor = gain * white * a.brightness;
    const double boost = std::max(a.boost, 1.0);
    for (std::size_t i = 0; i < base.size(); ++i) {
        double x = base[i];
        if (invert) x = 1 - x;
        if (gamma) x = std::pow(std::max(x, 0.0), a.gamma);
        if (contrast) x = (x - 0.5) * (1 + a.contrast) + 0.5;
        if (quantize) x = std::round(x * q) / q;
        const double v = clamp01(x) * factor;
        out[i] = static_cast<float>(v >= 0 ? std::min(v, 1.0) * boost : 0.0);
    }
}

} // namespace

void apply(const PictureAdjustment& adjustment, const Channels& base, Channels& out) {
    const WhiteGains white = temperatureGains(adjustment.temperature);
    channel(adjustment, adjustment.redGain, white.red, base.red, out.red);
    channel(adjustment, adjustment.greenGain, white.green, base.green, out.green);
    channel(adjustment, adjustment.blueGain, white.blue, base.blue, out.blue);
}

Channels apply(const PictureAdjustment& adjustment, const Channels& base) {
    Channels out;
    apply(adjustment, base, out);
    return out;
}

WhiteGains temperatureGains(double temperature) {
    // A black body's colour by a well-known curve fit, normalised to 6500 K.
    double t = temperature / 100;
    if (!(temperature >= 1000)) t = 10; // also NaN
    if (temperature >= 40000) t = 400;
    const double red = t <= 66 ? 255 : 329.698727446 * std::pow(t - 60, -0.1332047592);
    const double green = t <= 66 ? 99.4708025861 * std::log(t) - 161.1195681661
                                 : 288.1221695283 * std::pow(t - 60, -0.07551485);
    const double blue = t >= 66 ? 255 : t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307;
    auto limit = [](double c) { return std::clamp(c, 0.0, 255.0); };
    const double r = limit(red) / 255;
    const double g = limit(green) / 254.11008387561782;
    const double b = limit(blue) / 250.0419083427406;
    const double top = std::max({r, g, b});
    return {r / top, g / top, b / top};
}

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
    for (std::size_t i = 0; i < size; ++i)
        ramp[i] = size > 1 ? static_cast<float>(double(i) / double(size - 1)) : 1.0f;
    return {ramp, ramp, ramp};
}

std::vector<float> fromSamples(const std::vector<std::uint16_t>& samples) {
    std::vector<float> levels(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) levels[i] = static_cast<float>(samples[i] / 65535.0);
    return levels;
}

std::vector<std::uint16_t> toSamples(const std::vector<float>& levels) {
    std::vector<std::uint16_t> samples(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(std::lround(clamp01(levels[i]) * 65535.0));
    return samples;
}

} // namespace vistrel::GammaTable
