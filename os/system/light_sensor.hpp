#pragma once
// The ambient light sensor.

#include <optional>

namespace vistrel::os {

class LightSensor {
public:
    virtual ~LightSensor() = default;
    // The ambient light level in lux; nothing without a sensor.
    virtual std::optional<double> lux() = 0;
};

} // namespace vistrel::os
