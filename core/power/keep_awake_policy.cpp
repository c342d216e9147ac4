/*
 * Picks the display that keeps the machine awake, with batteryIsLow consulted first as a veto over
 * the whole list.
 */
#include "core/power/keep_awake_policy.hpp"

namespace vistrel::KeepAwakePolicy {

bool batteryIsLow(const std::optional<BatteryLevel>& battery, int minimumPercent) {
    // A minimum of 0 switches the check off, even for an empty battery.
    return battery && minimumPercent > 0 && battery->onBattery && battery->percent <= minimumPercent;
}

std::optional<std::string> display(const std::set<std::string>& connected, const std::vector<std::string>& keepingAwake,
                                   const std::optional<BatteryLevel>& battery, int minimumPercent) {
    if (batteryIsLow(battery, minimumPercent)) return std::nullopt;
    for (const auto& key : keepingAwake)
        if (connected.count(key)) return key;
    return std::nullopt;
}

} // namespace vistrel::KeepAwakePolicy
