/*
 * Lists the device directory afresh on each reading and returns the first illuminance that parses,
 * never below zero; devices without one are passed over.
 */
#include "os/x11/sysfs_light_sensor.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "os/x11/sysfs_number.hpp"

namespace vistrel::os::x11 {

std::optional<double> SysfsLightSensor::lux() {
    std::error_code error;
    std::vector<std::string> devices;
    // With `error` given, a directory that cannot be opened yields an empty range rather than an
    // exception, so the reading is simply nothing.
    for (const auto& entry : std::filesystem::directory_iterator(root_, error))
        devices.push_back(entry.path().string());
    std::sort(devices.begin(), devices.end()); // the first sensor, the same one every time
    for (const auto& dir : devices) {
        for (const char* channel : {"in_illuminance", "in_illuminance0"}) {
            const std::string base = dir + "/" + channel;
            if (auto processed = readSysfsNumber<double>(base + "_input")) return std::max(0.0, *processed);
            if (auto raw = readSysfsNumber<double>(base + "_raw")) {
                const double scale = readSysfsNumber<double>(base + "_scale").value_or(1.0);
                const double offset = readSysfsNumber<double>(base + "_offset").value_or(0.0);
                // The offset is added before scaling: raw 200, offset 10 and scale 0.5 give 105.
                return std::max(0.0, (*raw + offset) * scale);
            }
        }
    }
    return std::nullopt;
}

} // namespace vistrel::os::x11
