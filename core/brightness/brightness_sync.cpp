/*
 * Stateless arithmetic that turns a reference brightness, a light in nits or sensor samples into a
 * brightness, and picks the sources to offer. The caller keeps the last value that smoothed
 * compares against.
 */
#include "core/brightness/brightness_sync.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/clamp01.hpp"

namespace vistrel::BrightnessSync {

double target(double value, double offset) { return clamp01(value + offset); }

double targetForNits(double nits, double minimumNits, double maximumNits) {
    // Written as a negation so that a NaN limit also gives 1; equal limits would otherwise divide
    // by zero.
    if (!(minimumNits < maximumNits)) return 1;
    return clamp01((nits - minimumNits) / (maximumNits - minimumNits));
}

double valueForLux(double lux) {
    // 99 lux gives log10(100) / 3, about 0.667, and so a brightness of 0.7.
    return std::min(std::log10(std::max(lux, 0.0) + 1) / 3, 1.0) * 0.9 + 0.1;
}

std::optional<double> smoothed(const std::vector<double>& samples, std::optional<double> last, double threshold) {
    if (samples.empty()) return std::nullopt;
    double sum = 0;
    for (double s : samples) sum += s;
    const double mean = sum / static_cast<double>(samples.size());
    if (!last || std::fabs(mean - *last) >= threshold) return mean;
    return std::nullopt;
}

std::vector<BrightnessSyncSource> offeredSources(bool hasBuiltIn, bool hasSensor, BrightnessSyncSource chosen) {
    std::vector<BrightnessSyncSource> offered;
    const std::pair<BrightnessSyncSource, bool> all[] = {
        {BrightnessSyncSource::off, true},
        {BrightnessSyncSource::builtIn, hasBuiltIn},
        {BrightnessSyncSource::ambientLight, hasSensor},
    };
    // The table's order is the picker's order.
    for (const auto& [source, has] : all)
        if (has || source == chosen) offered.push_back(source);
    return offered;
}

} // namespace vistrel::BrightnessSync
