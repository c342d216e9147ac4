#pragma once
// A monitor's MCCS capabilities string, such as
//   (prot(monitor)type(lcd)model(X1)vcp(02 10 14(05 08 0B) 60(0F 11 12) 62)mccs_ver(2.1))
// The text comes from the monitor, so the parser is bounded: it refuses texts longer
// than kMaxLength, never reads past the end and cannot overflow on long digit runs.
// Part of the DDC library's interface though nothing in the program reads a capabilities
// string yet (the DDC controller asks for the controls it knows); its tests and fuzzer
// keep it honest.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ddc/vcp.hpp"

namespace vistrel {

struct DDCCapabilities {
    // MCCS caps strings are a few hundred bytes; anything near this is not one.
    static constexpr std::size_t kMaxLength = 32 * 1024;

    std::optional<std::string> model;
    std::optional<std::string> mccsVersion;
    // VCP code byte → the values the string lists for it (empty when it lists none).
    std::map<std::uint8_t, std::vector<std::uint16_t>> codes;

    // Nothing when the text has no closed outer group, no closed vcp group, is longer
    // than kMaxLength, or holds an unclosed group inside the vcp list.
    static std::optional<DDCCapabilities> parse(std::string_view text);

    // The values listed for input select (0x60), in their order.
    std::vector<DDCInput> inputs() const;
    bool supports(VCPCode code) const;

    friend bool operator==(const DDCCapabilities&, const DDCCapabilities&) = default;
};

} // namespace vistrel
