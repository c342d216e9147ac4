#pragma once
// Power: the battery, keeping displays awake and the thermal state.

#include <memory>
#include <optional>
#include <string>

namespace vistrel::os {

struct BatteryState {
    double level = 1;        // 0...1
    bool charging = false;
    bool onExternalPower = true;
    friend bool operator==(const BatteryState&, const BatteryState&) = default;
};

// How hot the machine runs: nominal and fair are normal; serious and critical ask programs
// to cut their load.
enum class ThermalState { nominal, fair, serious, critical };

// Keeps the displays from sleeping while it lives.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
};

class Power {
public:
    virtual ~Power() = default;
    // Nothing on a machine without a battery or when it cannot be read.
    virtual std::optional<BatteryState> battery() = 0;
    // Stops display sleep until the returned object is destroyed; nullptr when the system
    // offers no way to. `reason` is shown by tools that list inhibitors.
    virtual std::unique_ptr<KeepAwake> keepDisplaysAwake(const std::string& reason) = 0;
    // Nothing when the machine does not tell (X11 here: its thermal zones have no common
    // scale for "serious").
    virtual std::optional<ThermalState> thermalState() { return std::nullopt; }
};

} // namespace vistrel::os
