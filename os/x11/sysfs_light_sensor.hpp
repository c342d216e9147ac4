#pragma once
// The ambient light sensor through the kernel's industrial-I/O devices
// (/sys/bus/iio/devices/iio:deviceN/in_illuminance*). Nothing without such a device.

#include <optional>
#include <string>

#include "os/system/light_sensor.hpp"

namespace vistrel::os::x11 {

class SysfsLightSensor : public os::LightSensor {
public:
    explicit SysfsLightSensor(std::string root = "/sys/bus/iio/devices") : root_(std::move(root)) {}
    // Lux: the processed value where the driver gives one, else raw × scale + offset.
    std::optional<double> lux() override;

private:
    std::string root_;
};

} // namespace vistrel::os::x11
