#include "core/model/edid.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/text.hpp"

namespace vistrel {

namespace {

constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kDescriptorOffsets[4] = {54, 72, 90, 108};
constexpr std::size_t kDescriptorSize = 18;

bool isValidBaseBlock(std::span<const std::uint8_t> d) {
    if (d.size() < EDID::kBlockSize) return false;
    if (!std::equal(std::begin(kHeader), std::end(kHeader), d.begin())) return false;
    unsigned sum = 0;
    for (std::size_t i = 0; i < EDID::kBlockSize; ++i) sum += d[i];
    return sum % 256 == 0;
}

std::uint16_t manufacturerWord(std::span<const std::uint8_t> d) {
    return static_cast<std::uint16_t>((d[8] << 8) | d[9]);
}

// Display descriptor text: bytes 5-17 up to the first line feed, lossy UTF-8, trimmed.
// A name also ends at its first zero byte: some monitors pad with zeros instead of the line
// feed and spaces, and a name holding them could not be typed where commands take it. The
// serial text keeps them, because the dated display key, which is stored, is made of it.
enum class Nul { ends, kept };
std::string descriptorText(std::span<const std::uint8_t> descriptor, Nul nul) {
    auto text = descriptor.subspan(5, 13);
    auto end = std::find_if(text.begin(), text.end(),
                            [nul](std::uint8_t b) { return b == 0x0A || (b == 0x00 && nul == Nul::ends); });
    text = text.first(static_cast<std::size_t>(end - text.begin()));
    return std::string(text::trimmedBlanks(text::replacingInvalidUtf8(text)));
}

void readHdrMetadata(std::span<const std::uint8_t> d, EDID& edid) {
    if (d.size() < 2 * EDID::kBlockSize) return;
    // Only complete blocks; byte 126 is not trusted for the count.
    for (std::size_t start = EDID::kBlockSize; start + EDID::kBlockSize <= d.size(); start += EDID::kBlockSize) {
        if (d[start] != 0x02) continue;
        std::size_t dtdOffset = d[start + 2];
        if (dtdOffset < 5) continue;
        std::size_t end = std::min<std::size_t>(dtdOffset, 127);
        std::size_t pos = 4;
        while (pos < end) {
            std::uint8_t header = d[start + pos];
            unsigned tag = header >> 5;
            std::size_t length = header & 0x1F;
            std::size_t last = start + pos + length;
            if (tag == 7 && length >= 2 && last < d.size() && d[start + pos + 1] == 6) {
                std::uint8_t eotf = d[start + pos + 2];
                edid.supportsHDR10 = (eotf & 0x04) != 0;
                edid.supportsHLG = (eotf & 0x08) != 0;
                if (length >= 4) {
                    std::uint8_t v = d[start + pos + 4];
                    if (v != 0) edid.maxLuminance = 50.0 * std::pow(2.0, v / 32.0);
                }
            }
            pos += length + 1;
        }
    }
}

} // namespace

std::optional<EDID> EDID::parse(std::span<const std::uint8_t> d) noexcept {
    try {
        if (!isValidBaseBlock(d)) return std::nullopt;
        EDID edid;
        std::uint16_t word = manufacturerWord(d);
        edid.manufacturer = {
            static_cast<char>(0x40 + ((word >> 10) & 0x1F)),
            static_cast<char>(0x40 + ((word >> 5) & 0x1F)),
            static_cast<char>(0x40 + (word & 0x1F)),
        };
        edid.productCode = static_cast<std::uint16_t>(d[10] | (d[11] << 8));
        edid.serialNumber = std::uint32_t{d[12]} | (std::uint32_t{d[13]} << 8) | (std::uint32_t{d[14]} << 16) |
                            (std::uint32_t{d[15]} << 24);
        edid.week = d[16];
        edid.year = d[17] + 1990;
        edid.version = std::to_string(d[18]) + "." + std::to_string(d[19]);
        edid.widthCentimeters = d[21];
        edid.heightCentimeters = d[22];
        edid.extensionCount = d[126];

        for (std::size_t offset : kDescriptorOffsets) {
            auto desc = d.subspan(offset, kDescriptorSize);
            if (desc[0] != 0 || desc[1] != 0) {
                if (!edid.nativeWidth) {
                    edid.nativeWidth = desc[2] + ((desc[4] >> 4) * 256);
                    edid.nativeHeight = desc[5] + ((desc[7] >> 4) * 256);
                }
                continue;
            }
            // A name is shown (in a terminal too): what a terminal or the writing direction
            // would obey is shown as U+FFFD instead.
            if (desc[3] == 0xFC) edid.name = text::shownName(descriptorText(desc, Nul::ends));
            else if (desc[3] == 0xFF) edid.serialText = descriptorText(desc, Nul::kept);
        }
        readHdrMetadata(d, edid);
        return edid;
    } catch (...) {
        // Only allocation can throw here; a parser must not take the caller down.
        return std::nullopt;
    }
}

std::optional<EDID> EDID::parse(std::string_view bytes) noexcept {
    return parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<double> EDID::diagonalInches() const {
    if (widthCentimeters <= 0 || heightCentimeters <= 0) return std::nullopt;
    double w = widthCentimeters, h = heightCentimeters;
    return std::sqrt(w * w + h * h) / 2.54;
}

std::optional<DisplayIdentity> identityFromEDID(std::span<const std::uint8_t> bytes, std::string location) {
    auto edid = EDID::parse(bytes);
    if (!edid) return std::nullopt;
    return identityFromEDID(*edid, bytes, std::move(location));
}

DisplayIdentity identityFromEDID(const EDID& edid, std::span<const std::uint8_t> bytes, std::string location) {
    DisplayIdentity identity;
    identity.vendor = bytes.size() >= 10 ? manufacturerWord(bytes) : 0;
    identity.product = edid.productCode;
    identity.serial = edid.serialNumber;
    identity.alphanumericSerial = edid.serialText.value_or(std::string());
    identity.week = edid.week;
    identity.year = edid.year;
    identity.location = std::move(location);
    return identity;
}

} // namespace vistrel
