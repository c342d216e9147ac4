#pragma once
// Power: the battery and keeping displays awake.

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
};

} // namespace vistrel::os
