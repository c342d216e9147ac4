/*
 * Walks UTF-8 one code point at a time and reads strict numbers with std::from_chars. The loops
 * over code points call decode() and move on by the length it reports, which is at least 1 even
 * for invalid bytes, so a walk always ends. lowercased() encodes non-ASCII characters anew, while
 * the repairing and name functions copy the source bytes of what they keep. readDouble() and
 * readInteger() share takeSign() and then demand that from_chars use up the rest. No state is kept
 * between calls.
 */
#include "core/common/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vistrel::text {
namespace {

// Lies above U+10FFFF, so no decoded code point can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at `pos`. `length` receives the bytes it took; for an invalid
// sequence, the length of its maximal subpart (at least 1). Lead bytes narrow the range of
// the first continuation byte, so overlongs, surrogates and values above U+10FFFF end the
// sequence at that byte.
char32_t decode(std::string_view s, std::size_t pos, std::size_t& length) {
    // `pos` must lie inside `s`, since this byte is read without a check.
    const auto lead = static_cast<unsigned char>(s[pos]);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return kInvalid;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (pos + k >= s.size()) return kInvalid;
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return kInvalid;
        // E2 82 AC, for example: cp starts as 0x02, becomes 0x82 and then 0x20AC, the euro sign.
        cp = (cp << 6) | (b & 0x3F);
        // Only accepted bytes count. E2 82 41 ends with length 2, so the caller resumes at 41 and
        // that letter survives.
        length = k + 1;
    }
    return cp;
}

// Shifts the code point out in groups of six bits, the reverse of decode(): 0x20AC gives E2 82 AC.
// The value itself is not checked here; lowercased() passes on only what decode() accepted, mapped
// by lower().
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    // Latin-1 capitals (not the multiplication sign).
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // Latin Extended-A: capitals and small letters alternate; the runs differ in parity.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c % 2 == 0) ? c + 1 : c;
    // Capitals are odd in these runs: 0x139 becomes 0x13A, while 0x13A is returned as it is.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    // This capital's small letter sits back in Latin-1, so neither the parity rule nor the offset
    // of 32 reaches it.
    if (c == 0x178) return 0xFF;
    if (c == 0x1A0 || c == 0x1AF) return c + 1; // O and U with horn (Vietnamese)
    if (c == 0x110) return 0x111;
    // Greek capitals.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    // Cyrillic capitals.
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    // Latin Extended Additional (Vietnamese letters among them): alternating pairs.
    if (c >= 0x1E00 && c <= 0x1EFF && !(c >= 0x1E96 && c <= 0x1E9F)) return (c % 2 == 0) ? c + 1 : c;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32; // full-width Latin
    return c;
}

bool isBlank(char32_t c) {
    return c == '\t' || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

std::string lowercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        char32_t c = decode(text, pos, length);
        if (c == kInvalid) {
            // Copied raw and not through encode(), which would turn the marker into four
            // meaningless bytes.
            out.append(text.substr(pos, length));
        } else if (c < 0x80) {
            out += static_cast<char>(lower(c));
        } else {
            encode(lower(c), out);
        }
        pos += length;
    }
    return out;
}

// Returns a view into the caller's text, which must outlive it. Text made only of blanks comes
// back empty.
std::string_view trimmedBlanks(std::string_view text) {
    // Leading.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = 1;
        char32_t c = decode(text, start, length);
        // Invalid bytes count as content, so trimming never removes them.
        if (c == kInvalid || !isBlank(c)) break;
        start += length;
    }
    text.remove_prefix(start);
    // Trailing: walk forward and remember where the last non-blank ended.
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        char32_t c = decode(text, pos, length);
        pos += length;
        // In "ab c " the end moves to 1, 2 and 4: the inner blank is taken in by the c after it,
        // the last blank is not.
        if (c == kInvalid || !isBlank(c)) end = pos;
    }
    return text.substr(0, end);
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        if (decode(text, pos, length) == kInvalid) return false;
        pos += length;
    }
    return true;
}

void appendReplacingInvalidUtf8(std::string& out, std::string_view text) {
    // Most text is plain ASCII: copied as it is, without decoding it.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.append(text);
        return;
    }
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        char32_t c = decode(text, pos, length);
        if (c == kInvalid) {
            // U+FFFD in UTF-8. Three bytes may replace a single one, so the output can outgrow the
            // input.
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
}

bool isShownInNames(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == 0x2028 || c == 0x2029) return false;
    // Arabic letter mark, left-to-right and right-to-left marks, embeddings and overrides,
    // isolates.
    if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
        return false;
    // kInvalid would pass this far as well, so shownName() and isShownName() test for it first.
    return true;
}

std::string shownName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        std::size_t length = 1;
        const char32_t c = decode(name, pos, length);
        if (c == kInvalid || !isShownInNames(c)) out += "\xEF\xBF\xBD";
        else out.append(name.substr(pos, length));
        pos += length;
    }
    return out;
}

// Applies the same test as shownName(), so a change to one must be made in the other. A U+FFFD
// already in the name passes, and so does whatever shownName() returns.
bool isShownName(std::string_view name) {
    for (std::size_t pos = 0; pos < name.size();) {
        std::size_t length = 1;
        const char32_t c = decode(name, pos, length);
        if (c == kInvalid || !isShownInNames(c)) return false;
        pos += length;
    }
    return true;
}

std::string replacingInvalidUtf8(std::string_view text) {
    std::string out;
    appendReplacingInvalidUtf8(out, text);
    return out;
}

std::string replacingInvalidUtf8(std::span<const std::uint8_t> bytes) {
    return replacingInvalidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Takes one leading sign off `text`. False when nothing is left or a second sign follows:
// from_chars takes no sign of its own after ours.
static bool takeSign(std::string_view& text, bool& negative) {
    if (text.empty()) return false;
    negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
    // A lone sign leaves nothing to read, and "+-5" must not slip through: from_chars would accept
    // the minus for a double.
    return !text.empty() && text.front() != '+' && text.front() != '-';
}

std::optional<double> readDouble(std::string_view text) {
    bool negative = false;
    if (!takeSign(text, negative)) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Checked before the range error, so trailing text is refused even after a number too large to
    // hold.
    if (ptr != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero, which callers range-check.
        bool tiny = text.find_first_of("eE") != std::string_view::npos &&
                    text.find('-', text.find_first_of("eE")) != std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> readInteger(std::string_view text, int base) {
    bool negative = false;
    if (!takeSign(text, negative)) return std::nullopt;
    // Read unsigned, because the magnitude of the lowest int64 value is one more than the highest
    // int64 value.
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > maxPositive + 1) return std::nullopt;
        // This magnitude, 9223372036854775808, has no positive int64 form, so the negation below
        // would overflow.
        if (magnitude == maxPositive + 1) return std::numeric_limits<std::int64_t>::min();
        return -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    std::string out = std::to_string(count);
    out += ' ';
    out += count == 1 ? one : many;
    return out;
}

} // namespace vistrel::text
