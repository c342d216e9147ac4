/*
 * Builds version 4 identifiers from supplied bytes and converts identifiers to and from their
 * hyphenated text. Parsing works on hexadecimal digits and writing on whole bytes, so the two
 * count the hyphen positions differently.
 */
#include "core/records/uuid.hpp"

#include "core/common/text.hpp"

namespace vistrel {

namespace {

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

} // namespace

Uuid Uuid::fromRandomBytes(Bytes random) {
    // The low four bits stay random: 0xFF becomes 0x4F here, and 0xBF in the next step, which
    // keeps six.
    random[6] = static_cast<std::uint8_t>((random[6] & 0x0F) | 0x40); // version 4
    random[8] = static_cast<std::uint8_t>((random[8] & 0x3F) | 0x80); // variant 1
    return Uuid(random);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // This length leaves 32 digits beside the four hyphens, so nibble / 2 stays within the 16
    // bytes.
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int d = text::hexDigit(text[i]);
        if (d < 0) return std::nullopt;
        auto& byte = bytes[nibble / 2];
        // The first digit of a pair sets the high half, the second is merged in: "a3" gives 0xA0,
        // then 0xA3.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? d << 4 : byte | d);
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Counted in bytes: four bytes are eight digits, which puts the first hyphen at text
        // position 8.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kDigits[bytes_[i] >> 4]);
        out.push_back(kDigits[bytes_[i] & 0x0F]);
    }
    return out;
}

} // namespace vistrel
