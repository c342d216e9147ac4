#pragma once
// Reading one number from a sysfs attribute file ("255\n", "12.5\n").

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <type_traits>

namespace vistrel::os::x11 {

// The number the file at `path` starts with; nothing when the file is missing or unreadable,
// or does not start with a number of that type (for a floating type, a finite one).
template <typename Number>
std::optional<Number> readSysfsNumber(const std::string& path) {
    std::ifstream in(path);
    Number value{};
    if (!(in >> value)) return std::nullopt;
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    return value;
}

} // namespace vistrel::os::x11
