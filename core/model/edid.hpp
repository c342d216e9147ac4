#pragma once
// The parsed EDID of a display: the base block and the HDR static metadata of any
// CTA-861 extension. Bytes come from monitors and files, so the parser takes any
// length and content and answers nothing for what is not a valid base block.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model/display_identity.hpp"

namespace vistrel {

struct EDID {
    std::string manufacturer;          // three letters from the manufacturer word
    std::uint16_t productCode = 0;
    std::uint32_t serialNumber = 0;
    int week = 0;                      // as stored, 0-255 (255 marks a model year)
    int year = 0;                      // byte 17 + 1990
    std::string version;               // "1.4"
    int widthCentimeters = 0;
    int heightCentimeters = 0;
    std::optional<std::string> name;        // display-name descriptor (0xFC)
    std::optional<std::string> serialText;  // serial-number descriptor (0xFF)
    std::optional<int> nativeWidth;    // first detailed timing
    std::optional<int> nativeHeight;
    int extensionCount = 0;
    bool supportsHDR10 = false;
    bool supportsHLG = false;
    std::optional<double> maxLuminance;  // cd/m², desired content maximum

    friend bool operator==(const EDID&, const EDID&) = default;

    // Nothing when the data is shorter than 128 bytes, lacks the header or fails the
    // base block's checksum. Never reads outside `bytes`, never throws.
    static std::optional<EDID> parse(std::span<const std::uint8_t> bytes) noexcept;
    static std::optional<EDID> parse(std::string_view bytes) noexcept;

    // Diagonal in inches when both sides are known.
    std::optional<double> diagonalInches() const;

    static constexpr std::size_t kBlockSize = 128;
};

// The identity of a display as read from its EDID: vendor = the manufacturer word
// (bytes 8-9 big-endian), product = bytes 10-11 little-endian, serial = bytes 12-15
// little-endian, week = byte 16, year = byte 17 + 1990, alphanumeric serial = the
// 0xFF descriptor's text, location as given (the connector name). Display keys are
// stored, so this mapping must never change. Nothing for bytes that do not parse.
std::optional<DisplayIdentity> identityFromEDID(std::span<const std::uint8_t> bytes, std::string location);
// The same for an EDID already parsed from `bytes`, so a display's EDID is parsed once: the
// manufacturer word, which the parsed form keeps only as letters, is read from the bytes.
DisplayIdentity identityFromEDID(const EDID& edid, std::span<const std::uint8_t> bytes, std::string location);

} // namespace vistrel
