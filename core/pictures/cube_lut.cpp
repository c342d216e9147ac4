/*
 * Reads a cube table in one pass: the text is cut into lines, each line into words, and the first
 * word or the word count decides what the line is. Rows, size and domain may come in any order,
 * because they are only gathered in the loop and checked against each other after it. Just a
 * one-dimensional table stops the loop early. The checks at the end run in a fixed order, so a
 * text with several faults reports the first of them.
 */
#include "core/pictures/cube_lut.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/common/text.hpp"

namespace vistrel {

namespace {

// Length of the line break starting at `i`, 0 when none: LF, VT, FF, CR (CR LF counts as
// one), U+0085, U+2028, U+2029.
std::size_t lineBreakAt(std::string_view s, std::size_t i) {
    // Plain char may be signed, and a negative value would never equal 0xC2 or 0xE2.
    auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    switch (s[i]) {
    case '\n':
    case '\v':
    case '\f': return 1;
    case '\r': return (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    default: break;
    }
    if (u(i) == 0xC2 && i + 1 < s.size() && u(i + 1) == 0x85) return 2;
    if (u(i) == 0xE2 && i + 2 < s.size() && u(i + 1) == 0x80 && (u(i + 2) == 0xA8 || u(i + 2) == 0xA9)) return 3;
    return 0;
}

// The whole word must be a number. The sign is taken off by hand because from_chars refuses a
// leading '+', and the 0x prefix because its hex format doesn't expect one. "nan" and "inf" do
// read here; parse turns them down later.
std::optional<float> readFloat(std::string_view w) {
    if (w.empty()) return std::nullopt;
    bool negative = false;
    if (w.front() == '+' || w.front() == '-') {
        negative = w.front() == '-';
        w.remove_prefix(1);
        if (w.empty() || w.front() == '+' || w.front() == '-') return std::nullopt;
    }
    auto fmt = std::chars_format::general;
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        w.remove_prefix(2);
        fmt = std::chars_format::hex;
    }
    float v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v, fmt);
    // Out of range reads as infinity or zero, as the usual float readers do.
    if (ec == std::errc::result_out_of_range) {
        // A second reading in double settles values too small for a float: 1e-50 fits a double and
        // narrows to 0. Trailing characters still refuse the word.
        double d = 0;
        auto r = std::from_chars(w.data(), w.data() + w.size(), d, fmt);
        if (r.ptr != w.data() + w.size()) return std::nullopt;
        v = static_cast<float>(d);
    } else if (ec != std::errc() || end != w.data() + w.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// "+33" gives 33; "33.0" and numbers too big for 64 bits give nothing.
std::optional<std::int64_t> readDecimal(std::string_view w) {
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    if (w.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v, 10);
    if (ec != std::errc() || end != w.data() + w.size()) return std::nullopt;
    return v;
}

// 64³ · 4 = 1,048,576 floats, or 262,144 rows.
constexpr std::size_t kMaxFloats = std::size_t{CubeLUT::kMaxSize} * CubeLUT::kMaxSize * CubeLUT::kMaxSize * 4;

} // namespace

std::optional<CubeLUT> CubeLUT::parse(std::string_view text, Refusal* why) {
    auto refuse = [why](Refusal r) -> std::optional<CubeLUT> {
        if (why) *why = r;
        return std::nullopt;
    };
    using Kind = Refusal::Kind;
    std::optional<std::int64_t> size;
    std::vector<float> values;
    std::array<float, 3> domainMin{0, 0, 0}, domainMax{1, 1, 1};
    bool badDomain = false, notANumber = false;
    std::size_t extraRows = 0; // rows past the largest table, counted for the message only
    std::size_t pos = 0;
    while (pos < text.size()) {
        // brk keeps the width of the break that ended the line, so that pos can step over all its
        // bytes.
        std::size_t end = pos, brk = 0;
        while (end < text.size() && (brk = lineBreakAt(text, end)) == 0) ++end;
        std::string_view line = text::trimmedBlanks(text.substr(pos, end - pos));
        pos = end < text.size() ? end + brk : end;
        if (line.empty() || line.front() == '#') continue;

        std::string_view words[4];
        std::size_t count = 0;
        for (std::size_t i = 0; i < line.size();) {
            while (i < line.size() && line[i] == ' ') ++i;
            if (i >= line.size()) break;
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ') ++j;
            // Further words are counted but not kept, so a five-word line can't pass for a shorter
            // one.
            if (count < 4) words[count] = line.substr(i, j - i);
            ++count;
            i = j;
        }
        if (count == 0) continue;

        if (words[0] == "LUT_3D_SIZE" && count == 2) {
            // A size that doesn't read leaves any earlier one in place, and the line is then
            // ignored.
            if (auto n = readDecimal(words[1])) {
                size = *n;
                continue;
            }
        }
        if (words[0] == "LUT_1D_SIZE") return refuse({Kind::oneDimensional});
        // The domain: three numbers per bound, or one pair for every channel.
        if (words[0] == "DOMAIN_MIN" || words[0] == "DOMAIN_MAX") {
            auto& bound = words[0] == "DOMAIN_MIN" ? domainMin : domainMax;
            for (std::size_t c = 0; c < 3; ++c) {
                // A wrong word count fails all three channels. badDomain is never cleared, so a
                // later good line doesn't mend it.
                auto v = count == 4 ? readFloat(words[c + 1]) : std::nullopt;
                if (!v) badDomain = true;
                else bound[c] = *v;
            }
            continue;
        }
        if (words[0] == "LUT_3D_INPUT_RANGE") {
            auto lo = count == 3 ? readFloat(words[1]) : std::nullopt, hi = count == 3 ? readFloat(words[2]) : std::nullopt;
            if (!lo || !hi) badDomain = true;
            else domainMin = {*lo, *lo, *lo}, domainMax = {*hi, *hi, *hi};
            continue;
        }
        if (count == 3) {
            // Other three-word lines, such as a title, fail to read here and are passed over.
            auto r = readFloat(words[0]), g = readFloat(words[1]), b = readFloat(words[2]);
            if (r && g && b) {
                // More rows than the largest table holds can never parse: they are only counted.
                if (values.size() >= kMaxFloats) {
                    ++extraRows;
                    continue;
                }
                if (!std::isfinite(*r) || !std::isfinite(*g) || !std::isfinite(*b)) notANumber = true;
                values.insert(values.end(), {*r, *g, *b, 1.0f});
            }
        }
    }
    if (!size) return refuse({Kind::noSize});
    // This must come before the cast and the product below: it keeps out negative sizes and bounds
    // n³ · 4.
    if (*size < kMinSize || *size > kMaxSize) return refuse({Kind::sizeOutOfRange, *size});
    const auto n = static_cast<std::size_t>(*size);
    // Size 2 needs 8 rows, 32 floats.
    if (values.size() != n * n * n * 4 || extraRows > 0)
        return refuse({Kind::wrongRowCount, *size, values.size() / 4 + extraRows});
    if (notANumber) return refuse({Kind::notANumber, *size});
    // The negated comparison also catches equal bounds. The difference is tested because finite
    // bounds such as -3e38 and 3e38 lie infinitely far apart in float.
    for (std::size_t c = 0; c < 3; ++c)
        if (!std::isfinite(domainMin[c]) || !std::isfinite(domainMax[c]) || !(domainMax[c] > domainMin[c]) ||
            !std::isfinite(domainMax[c] - domainMin[c]))
            badDomain = true;
    if (badDomain) return refuse({Kind::badDomain, *size});
    return CubeLUT{static_cast<int>(n), std::move(values), domainMin, domainMax};
}

} // namespace vistrel
