/*
 * Turns raw bytes into valid UTF-8 and trims horizontal space from text. `decodeUtf8Lossy` checks
 * the bytes as it reads them and writes code points back through `appendCodePoint`, while
 * `trimHorizontalSpace` uses `decodeOne` to look at one code point at a time from either end.
 * Decode before trimming, because the trimmer stops at the first invalid sequence it meets.
 */
#include "core/model/text.hpp"

namespace vistrel::text {

namespace {

// Picks the shortest form by range: U+00E9 is below 0x800 and becomes C3 A9. Nothing is checked
// here, so the caller must keep out surrogates and values above U+10FFFF.
void appendCodePoint(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes one code point at `s`; returns its length, or 0 when it is not valid UTF-8.
std::size_t decodeOne(std::string_view s, std::uint32_t& cp) {
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    // Read without a length check, so `s` must not be empty; both loops in `trimHorizontalSpace`
    // test that first.
    std::uint8_t lead = b(0);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (s.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    if (length == 2) cp = ((lead & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    else if (length == 3) cp = ((lead & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    else cp = ((lead & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    // Refuses overlong forms, surrogates and values past U+10FFFF. E0 80 80, for example, has
    // well-formed continuation bytes but decodes to 0, which belongs in one byte.
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return length;
}

bool isHorizontalSpace(std::uint32_t cp) {
    return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

} // namespace

std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Only a first guess: one bad byte becomes the three bytes of U+FFFD, so the output can
    // outgrow it.
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // The second byte's allowed range depends on the lead byte (no overlongs, no
        // surrogates, nothing above U+10FFFF); a sequence ends, invalid, at the first
        // byte outside the allowed range, and that byte starts the next attempt.
        std::size_t length = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::uint32_t cp = lead & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
        std::size_t consumed = 1;
        bool ok = true;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= n) { ok = false; break; }
            std::uint8_t c = bytes[i + k];
            std::uint8_t l = k == 1 ? lo : 0x80;
            std::uint8_t h = k == 1 ? hi : 0xBF;
            if (c < l || c > h) { ok = false; break; }
            cp = (cp << 6) | (c & 0x3Fu);
            ++consumed;
        }
        if (ok) appendCodePoint(out, cp);
        else out += kReplacement;
        // Always at least 1, so the loop moves on. For E2 82 41 it is 2: the cut-off pair gives
        // one U+FFFD, and 41 is then read afresh as "A".
        i += consumed;
    }
    return out;
}

std::string_view trimHorizontalSpace(std::string_view s) {
    // Leading.
    while (!s.empty()) {
        std::uint32_t cp = 0;
        std::size_t len = decodeOne(s, cp);
        if (len == 0 || !isHorizontalSpace(cp)) break;
        s.remove_prefix(len);
    }
    // Trailing: step back to the start of the last code point.
    while (!s.empty()) {
        // Steps back over at most three continuation bytes, enough for the longest code point of
        // four.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
        std::uint32_t cp = 0;
        std::size_t len = decodeOne(s.substr(start), cp);
        // The code point must end exactly where the text ends. A length of 0 never matches, so
        // invalid bytes at the end stop the trimming instead of looping forever.
        if (len != s.size() - start || !isHorizontalSpace(cp)) break;
        s.remove_suffix(len);
    }
    return s;
}

} // namespace vistrel::text
