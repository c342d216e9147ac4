#pragma once
// The program's text helpers: UTF-8 checking and repair, lower-casing, blank trimming and
// strict number reading, for the command language and the model's parsers alike. Pure; no
// locale is consulted, so results never depend on the environment the program runs in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vistrel::text {

// Lower-cases ASCII and the common cased letters of Latin, Greek and Cyrillic (the
// scripts display names and command words are written in). Invalid UTF-8 bytes pass
// through unchanged.
std::string lowercased(std::string_view text);

// Removes leading and trailing spaces: tab and the Unicode space separators (U+0020,
// U+00A0, U+1680, U+2000..U+200A, U+202F, U+205F, U+3000). Line breaks stay.
std::string_view trimmedBlanks(std::string_view text);

// A count and what it counts, in the singular for one: "1 display", "0 displays",
// "2 displays" (English, as log lines are).
std::string counted(std::size_t count, std::string_view one, std::string_view many);

bool isValidUtf8(std::string_view text);
// Every maximal invalid subpart (the longest start of a sequence that could still have
// been valid) replaced by one U+FFFD, as Unicode recommends.
std::string replacingInvalidUtf8(std::string_view text);
// The same, appended to `out`.
void appendReplacingInvalidUtf8(std::string& out, std::string_view text);

// Whether `c` may stand in a name shown to the user: not a control character (C0, DEL,
// C1, the line and paragraph separators), which a terminal obeys, and not one of the
// characters that turn the writing direction (marks, embeddings, overrides, isolates),
// which make a text read otherwise than it is.
bool isShownInNames(char32_t c);
// A name read from outside (a monitor, a stored record, an imported file) as it may be
// shown in a terminal, a log line or a window: invalid UTF-8 and every character that
// isShownInNames() refuses become U+FFFD, so that nothing is lost from sight.
std::string shownName(std::string_view name);
// True when shownName() would leave `name` as it is.
bool isShownName(std::string_view name);
std::string replacingInvalidUtf8(std::span<const std::uint8_t> bytes);

// The whole text as a decimal number: optional sign, digits, optional fraction and
// exponent; "inf" and "nan" read as such (callers range-check). Nothing for anything else,
// leading or trailing blanks included.
std::optional<double> readDouble(std::string_view text);
// The whole text as a decimal integer with an optional "+" or "-"; nothing on overflow.
std::optional<std::int64_t> readInteger(std::string_view text, int base = 10);

// The value of one hexadecimal digit, either case; -1 for any other character.
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace vistrel::text
