#pragma once
// The monitor controls the program knows by their MCCS VCP code bytes, one control's
// reported value, and input-source values with their standard names.

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"

namespace vistrel {

// The raw value is the VCP code byte.
enum class VCPCode : std::uint8_t {
    brightness = 0x10,
    contrast = 0x12,
    colorPreset = 0x14,
    redGain = 0x16,
    greenGain = 0x18,
    blueGain = 0x1A,
    inputSource = 0x60,
    volume = 0x62,
    mute = 0x8D,
    power = 0xD6,
    // Input select on monitors that switch inputs with 0xF4 instead of 0x60.
    lgInputSource = 0xF4,
};

inline constexpr std::array<VCPCode, 11> kAllVCPCodes = {
    VCPCode::brightness, VCPCode::contrast, VCPCode::colorPreset, VCPCode::redGain,
    VCPCode::greenGain,  VCPCode::blueGain, VCPCode::inputSource, VCPCode::volume,
    VCPCode::mute,       VCPCode::power,    VCPCode::lgInputSource,
};

constexpr std::uint8_t rawValue(VCPCode code) { return static_cast<std::uint8_t>(code); }

// Nothing for a byte that is none of the known codes.
std::optional<VCPCode> vcpCode(std::uint8_t raw);

// Brightness, contrast, the three gains and volume.
bool isContinuous(VCPCode code);

// JSON form: the code byte as a number.
json::Json toJson(VCPCode code);
std::optional<VCPCode> readVCPCode(const json::Json& value);

struct VCPValue {
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;

    // current / maximum capped at 1; 0 when the maximum is 0.
    double fraction() const;

    friend bool operator==(const VCPValue&, const VCPValue&) = default;
};

struct DDCInput {
    std::uint16_t value = 0;

    std::uint16_t id() const { return value; }
    // "HDMI 1", "DisplayPort 2" ...; "Input <n>" for values without a standard name.
    std::string standardName() const;
    // The inputs offered for a monitor that lists none: DisplayPort 1 and 2, HDMI 1 and 2, USB-C.
    static const std::vector<DDCInput>& common();

    friend bool operator==(const DDCInput&, const DDCInput&) = default;
    friend auto operator<=>(const DDCInput&, const DDCInput&) = default;
};

// {"value": n}
json::Json toJson(const DDCInput& input);
std::optional<DDCInput> readDDCInput(const json::Json& value);

// Why a Get VCP Feature reply was refused.
enum class DDCError { shortReply, badChecksum, unexpectedReply, unsupported, wrongCode };

const char* name(DDCError error);

} // namespace vistrel

template <>
struct std::hash<vistrel::DDCInput> {
    std::size_t operator()(const vistrel::DDCInput& input) const noexcept { return std::hash<std::uint16_t>{}(input.value); }
};
