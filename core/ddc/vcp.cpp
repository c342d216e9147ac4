/*
 * Translates between raw VCP numbers and the program's types, display names and JSON. The readers
 * give nothing for input they cannot use: readVCPCode takes an 8-bit integer and then asks vcpCode
 * whether it is known, while readDDCInput takes any 16-bit value, with or without a standard name.
 */
#include "core/ddc/vcp.hpp"

#include <fmt/format.h>

namespace vistrel {

std::optional<VCPCode> vcpCode(std::uint8_t raw) {
    // The search runs over kAllVCPCodes, not the enum, so a new enumerator stays unknown here
    // until it is added to that array as well.
    for (auto code : kAllVCPCodes)
        if (rawValue(code) == raw) return code;
    return std::nullopt;
}

bool isContinuous(VCPCode code) {
    switch (code) {
    case VCPCode::brightness:
    case VCPCode::contrast:
    case VCPCode::redGain:
    case VCPCode::greenGain:
    case VCPCode::blueGain:
    case VCPCode::volume:
        return true;
    // A code not listed above counts as non-continuous, a newly added one included.
    default:
        return false;
    }
}

json::Json toJson(VCPCode code) { return rawValue(code); }

std::optional<VCPCode> readVCPCode(const json::Json& value) {
    auto raw = json::readInteger<std::uint8_t>(value);
    if (!raw) return std::nullopt;
    return vcpCode(*raw);
}

double VCPValue::fraction() const {
    // Avoids 0 / 0, which would be NaN. Otherwise 30 of 40 gives 0.75, and 50 of 40 gives 1.25,
    // returned as 1.
    if (maximum == 0) return 0;
    double f = static_cast<double>(current) / static_cast<double>(maximum);
    return f > 1 ? 1 : f;
}

std::string DDCInput::standardName() const {
    switch (value) {
    case 0x01: return "VGA 1";
    case 0x02: return "VGA 2";
    case 0x03: return "DVI 1";
    case 0x04: return "DVI 2";
    case 0x0F: return "DisplayPort 1";
    case 0x10: return "DisplayPort 2";
    case 0x11: return "HDMI 1";
    case 0x12: return "HDMI 2";
    case 0x13: return "HDMI 3";
    case 0x14: return "HDMI 4";
    case 0x1B: return "USB-C";
    case 0x1C: return "USB-C 2";
    default: return fmt::format("Input {}", value);
    }
}

const std::vector<DDCInput>& DDCInput::common() {
    static const std::vector<DDCInput> inputs{{0x0F}, {0x10}, {0x11}, {0x12}, {0x1B}};
    return inputs;
}

json::Json toJson(const DDCInput& input) { return json::Json{{"value", input.value}}; }

std::optional<DDCInput> readDDCInput(const json::Json& value) {
    const auto* member = json::member(value, "value");
    if (!member) return std::nullopt;
    auto v = json::readInteger<std::uint16_t>(*member);
    if (!v) return std::nullopt;
    return DDCInput{*v};
}

const char* name(DDCError error) {
    switch (error) {
    case DDCError::shortReply: return "shortReply";
    case DDCError::badChecksum: return "badChecksum";
    case DDCError::unexpectedReply: return "unexpectedReply";
    case DDCError::unsupported: return "unsupported";
    case DDCError::wrongCode: return "wrongCode";
    }
    return "";
}

} // namespace vistrel
