#pragma once
// The arithmetic of extended brightness: how far above its normal white a panel with
// headroom is driven for a brightness value above 1, the light that gives, and when a
// boost must end.

#include <optional>
#include <string_view>

#include "core/power/keep_awake_policy.hpp"

namespace vistrel::XDRBoost {

// The assumed peak white of such a panel, the ceiling of every nits figure.
inline constexpr double panelPeakNits = 1600;
// The top of the brightness range where extended brightness is available.
inline constexpr double sliderMaximum = 2;

enum class StopReason { lowBattery, heat, noHeadroom };
// "lowBattery", "heat", "noHeadroom": what the log prints.
std::string_view name(StopReason reason);

// The multiplication factor (at least 1) for slider value s, SDR white in nits, the user's
// nits limit and the headroom the screen reports (if any): 1 up to s = 1, then linear up
// to the reach (min(1600, limit) / sdrNits, at most the headroom) at s = 2.
double factor(double slider, double sdrNits, double limitNits, std::optional<double> headroom);
// The estimated white in nits for a factor, at most 1600.
double nits(double factor, double sdrNits);
// Why a boost must end, first match wins: a low battery (a minimum of 0 never is), heat,
// a headroom below 1.05; nothing otherwise.
std::optional<StopReason> stopReason(const std::optional<BatteryLevel>& battery, int minimumPercent, bool heatIsSerious,
                                     std::optional<double> headroom);

} // namespace vistrel::XDRBoost
