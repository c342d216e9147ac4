#pragma once
// Monitors on the dummy server's outputs, published the way a driver does: an EDID written
// to each of DUMMY0..count-1.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "os/display/displays.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

namespace vistrel::test {

// `spec(i)` describes DUMMYi's monitor; nothing leaves that output without an EDID.
// Answers each output's display id by name; nothing when the server can't be read or an
// EDID can't be written.
std::optional<std::map<std::string, DisplayId>> publishMonitors(
    const XorgDummy& server, int count, const std::function<std::optional<EdidSpec>(int)>& spec);

// Monitor i called "<prefix> i", with product code product + i and serial number serial + i.
inline std::function<std::optional<EdidSpec>(int)> namedMonitors(std::uint16_t product, unsigned serial,
                                                                 const std::string& prefix) {
    return [=](int i) {
        EdidSpec spec;
        spec.product = std::uint16_t(product + i);
        spec.serial = serial + unsigned(i);
        spec.name = prefix + " " + std::to_string(i);
        return std::optional(spec);
    };
}

} // namespace vistrel::test
