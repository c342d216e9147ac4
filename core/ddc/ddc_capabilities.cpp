/*
 * Cuts a capabilities string into bracketed groups and turns the vcp group into a map from control
 * code to listed values. parse() isolates the outer group, then looks up the named groups inside
 * it through group(), which relies on matching() for the closing bracket. One pass over the vcp
 * list fills the map, which inputs() and supports() only read.
 */
#include "core/ddc/ddc_capabilities.hpp"

#include "core/common/text.hpp"

namespace vistrel {

namespace {

// Index of the ")" matching the "(" at `open`, or npos.
std::size_t matching(std::string_view text, std::size_t open) {
    // `open` must be the index of a "(": it raises the depth to 1, so the decrement below cannot
    // wrap past zero.
    std::size_t depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')') {
            if (--depth == 0) return i;
        }
    }
    return std::string_view::npos;
}

// The text inside `key(` … `)`, nothing when the key is absent or its group never closes.
std::optional<std::string_view> group(std::string_view body, std::string_view key) {
    std::string needle(key);
    needle += '(';
    auto at = body.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t open = at + key.size();
    auto close = matching(body, open);
    if (close == std::string_view::npos) return std::nullopt;
    return body.substr(open + 1, close - open - 1);
}

// A whole piece of hex digits no greater than `limit`. Saturates instead of overflowing.
std::optional<std::uint32_t> readHex(std::string_view piece, std::uint32_t limit) {
    if (piece.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : piece) {
        int d = text::hexDigit(c);
        if (d < 0) return std::nullopt;
        // Once over the limit the value stops growing, though later characters are still checked
        // as digits. With limit 0xFF, "1234" goes 0x1, 0x12, 0x123 and stays there, to be refused
        // below.
        value = value > limit ? value : value * 16 + static_cast<std::uint32_t>(d);
    }
    if (value > limit) return std::nullopt;
    return value;
}

std::vector<std::uint16_t> readValues(std::string_view text) {
    std::vector<std::uint16_t> values;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        // A piece that is no hex number or exceeds 0xFFFF is skipped alone: "0F zz 12" gives 0x0F
        // and 0x12.
        if (auto v = readHex(text.substr(i, end - i), 0xFFFF)) values.push_back(static_cast<std::uint16_t>(*v));
        i = end;
    }
    return values;
}

} // namespace

std::optional<DDCCapabilities> DDCCapabilities::parse(std::string_view text) {
    if (text.size() > kMaxLength) return std::nullopt;
    auto open = text.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    auto close = matching(text, open);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view body = text.substr(open + 1, close - open - 1);

    DDCCapabilities caps;
    if (auto m = group(body, "model")) caps.model = std::string(*m);
    if (auto v = group(body, "mccs_ver")) caps.mccsVersion = std::string(*v);
    auto list = group(body, "vcp");
    if (!list) return std::nullopt;

    std::optional<std::uint8_t> current;
    std::size_t i = 0;
    while (i < list->size()) {
        char c = (*list)[i];
        if (text::hexDigit(c) >= 0) {
            std::size_t end = i;
            while (end < list->size() && text::hexDigit((*list)[end]) >= 0) ++end;
            if (auto code = readHex(list->substr(i, end - i), 0xFF)) {
                current = static_cast<std::uint8_t>(*code);
                // The entry exists even if no group follows, which is enough for supports(). A
                // code listed twice starts again with no values.
                caps.codes[*current] = {};
            }
            i = end;
        } else if (c == '(') {
            auto end = matching(*list, i);
            if (end == std::string_view::npos) return std::nullopt;
            // For "14(05 08 0B)", current is 0x14 and receives 5, 8 and 11. A group before the
            // first code is passed over.
            if (current) caps.codes[*current] = readValues(list->substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            ++i;
        }
    }
    return caps;
}

std::vector<DDCInput> DDCCapabilities::inputs() const {
    std::vector<DDCInput> result;
    auto it = codes.find(rawValue(VCPCode::inputSource));
    // Input select listed without values gives the same empty result as not listed at all.
    if (it == codes.end()) return result;
    for (auto v : it->second) result.push_back(DDCInput{v});
    return result;
}

bool DDCCapabilities::supports(VCPCode code) const { return codes.contains(rawValue(code)); }

} // namespace vistrel
