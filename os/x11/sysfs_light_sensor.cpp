#include "os/x11/sysfs_light_sensor.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vistrel::os::x11 {

namespace {

std::optional<double> readNumber(const std::string& path) {
    std::ifstream in(path);
    double value = 0;
    if (!(in >> value) || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<double> SysfsLightSensor::lux() {
    std::error_code error;
    std::vector<std::string> devices;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error))
        devices.push_back(entry.path().string());
    std::sort(devices.begin(), devices.end()); // the first sensor, the same one every time
    for (const auto& dir : devices) {
        for (const char* channel : {"in_illuminance", "in_illuminance0"}) {
            const std::string base = dir + "/" + channel;
            if (auto processed = readNumber(base + "_input")) return std::max(0.0, *processed);
            if (auto raw = readNumber(base + "_raw")) {
                const double scale = readNumber(base + "_scale").value_or(1.0);
                const double offset = readNumber(base + "_offset").value_or(0.0);
                return std::max(0.0, (*raw + offset) * scale);
            }
        }
    }
    return std::nullopt;
}

} // namespace vistrel::os::x11
