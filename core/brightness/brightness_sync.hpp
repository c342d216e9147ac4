#pragma once
// The arithmetic of brightness sync: what a follower is set to from the built-in display's
// value (or its light in nits), and how the ambient light sensor's readings become one
// brightness.

#include <optional>
#include <vector>

#include "core/records/picture_adjustment.hpp"

namespace vistrel::BrightnessSync {

// The follower's value: value + offset, limited to 0 … 1.
double target(double value, double offset);
// Where `nits` lies on a range running linearly from minimumNits (0) to maximumNits (1),
// limited to 0 … 1; 1 when the range is empty or inverted.
double targetForNits(double nits, double minimumNits, double maximumNits);
// The brightness for a light level: min(log10(max(lux, 0) + 1) / 3, 1) × 0.9 + 0.1, so
// 0 lux gives 0.1 and 999 lux or more gives 1.
double valueForLux(double lux);
// The mean of the samples (nothing for none) when there is no last value or it moved from
// the last by at least `threshold`; nothing otherwise (too small a change to act on).
std::optional<double> smoothed(const std::vector<double>& samples, std::optional<double> last, double threshold);

// The sources a picker offers, in their order: "off" always, the built-in display while
// one is connected, the room's light while a sensor answers. The chosen source stays
// listed whatever the machine has now, so the picker tells the truth and "off" is at hand.
std::vector<BrightnessSyncSource> offeredSources(bool hasBuiltIn, bool hasSensor, BrightnessSyncSource chosen);

} // namespace vistrel::BrightnessSync
