#pragma once
// Small text helpers shared by the model's parsers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vistrel::text {

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD.
std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes);

// Removes horizontal white space (tab and the Unicode space separators; not line
// breaks) from both ends of valid UTF-8 text.
std::string_view trimHorizontalSpace(std::string_view utf8);

} // namespace vistrel::text
