#pragma once
// The reading of the internal battery and the pure choice of the display that keeps the
// machine awake.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vistrel {

struct BatteryLevel {
    double percent = 100;   // charge of the internal battery, 0 to 100
    bool onBattery = false; // running on the battery, not on external power
    friend bool operator==(const BatteryLevel&, const BatteryLevel&) = default;
};

namespace KeepAwakePolicy {

inline constexpr int batteryMinimumPercent = 20;

// True exactly when there is a reading, the minimum is above 0, the machine runs on its
// battery and the charge is at or below the minimum (20 % is low at a minimum of 20).
bool batteryIsLow(const std::optional<BatteryLevel>& battery, int minimumPercent);

// The first key of `keepingAwake`, in list order, that is connected; nothing when none is
// or the battery is low.
std::optional<std::string> display(const std::set<std::string>& connected, const std::vector<std::string>& keepingAwake,
                                   const std::optional<BatteryLevel>& battery, int minimumPercent);

} // namespace KeepAwakePolicy

} // namespace vistrel
