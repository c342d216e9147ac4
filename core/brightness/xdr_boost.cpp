/*
 * Derives the boost factor, the resulting light and the reason to stop, each from its arguments
 * alone. A factor of 1 means no boost.
 */
#include "core/brightness/xdr_boost.hpp"

#include <algorithm>

namespace vistrel::XDRBoost {

std::string_view name(StopReason reason) {
    switch (reason) {
    case StopReason::lowBattery: return "lowBattery";
    case StopReason::heat: return "heat";
    case StopReason::noHeadroom: return "noHeadroom";
    }
    return "";
}

double factor(double slider, double sdrNits, double limitNits, std::optional<double> headroom) {
    // The negated tests also send NaN to 1, and keep a zero white out of the division.
    if (!(slider > 1) || !(sdrNits > 0)) return 1;
    // With white at 500, a limit of 1600 and headroom 2.5, the reach falls from 3.2 to 2.5; slider
    // 1.5 then gives 1.75.
    double reach = std::min(panelPeakNits, limitNits) / sdrNits;
    if (headroom && *headroom < reach) reach = *headroom;
    if (reach > 1) return 1 + (reach - 1) * std::min(slider - 1, 1.0);
    return 1;
}

double nits(double factor, double sdrNits) {
    return factor >= 1 ? std::min(factor * sdrNits, panelPeakNits) : std::min(sdrNits, panelPeakNits);
}

std::optional<StopReason> stopReason(const std::optional<BatteryLevel>& battery, int minimumPercent, bool heatIsSerious,
                                     std::optional<double> headroom) {
    if (battery && minimumPercent >= 1 && battery->onBattery && battery->percent <= static_cast<double>(minimumPercent))
        return StopReason::lowBattery;
    if (heatIsSerious) return StopReason::heat;
    if (headroom && *headroom < 1.05) return StopReason::noHeadroom;
    return std::nullopt;
}

} // namespace vistrel::XDRBoost
