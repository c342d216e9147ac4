#pragma once
// Power on Linux with X11: the battery from /sys/class/power_supply, and keeping displays
// awake by suspending the X screen saver (which also holds off DPMS blanking) while a
// KeepAwake lives.

#include <memory>
#include <string>

#include "os/system/power.hpp"
#include "os/x11/connection.hpp"

namespace vistrel::os::x11 {

class X11Power : public os::Power {
public:
    // `connection` may be null: then nothing can keep the displays awake.
    explicit X11Power(std::shared_ptr<Connection> connection, std::string powerSupplyRoot = "/sys/class/power_supply");

    std::optional<BatteryState> battery() override;
    std::unique_ptr<KeepAwake> keepDisplaysAwake(const std::string& reason) override;

private:
    std::shared_ptr<Connection> connection_;
    std::string root_;
};

} // namespace vistrel::os::x11
