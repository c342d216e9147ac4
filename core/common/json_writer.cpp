#include "core/common/json_writer.hpp"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/common/text.hpp"

namespace vistrel::json {

void Writer::open(char bracket, bool object) {
    beforeValue();
    out_ += bracket;
    Level& level = levels_.emplace_back();
    level.object = object;
}

void Writer::close(char bracket) {
    assert(!levels_.empty() && levels_.back().object == (bracket == '}'));
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) newline(levels_.size());
    out_ += bracket;
}

void Writer::key(std::string_view name) {
    assert(!levels_.empty() && levels_.back().object);
    Level& level = levels_.back();
#ifndef NDEBUG
    // nlohmann's objects keep their members sorted: a key out of order would be written
    // where nlohmann would not write it.
    assert(level.empty || level.lastKey < name);
    level.lastKey = std::string(name);
#endif
    if (!level.empty) out_ += ',';
    level.empty = false;
    newline(levels_.size());
    out_ += '"';
    appendEscaped(out_, name);
    out_ += "\": ";
}

void Writer::beforeValue() {
    if (levels_.empty() || levels_.back().object) return;
    Level& level = levels_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    newline(levels_.size());
}

void Writer::newline(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * static_cast<std::size_t>(indent_), ' ');
}

void Writer::string(std::string_view text) {
    beforeValue();
    out_ += '"';
    appendEscaped(out_, text);
    out_ += '"';
}

void Writer::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void Writer::integer(std::int64_t value) {
    beforeValue();
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out_.append(digits.data(), result.ptr);
}

void Writer::number(double value) {
    beforeValue();
    if (!std::isfinite(value)) {
        allFinite_ = false;
        out_ += "null";
        return;
    }
    // nlohmann's own conversion (Grisu2 with its exponent and ".0" rules): a shortest form
    // of another algorithm can pick other digits for some values.
    std::array<char, 64> digits{};
    char* end = ::nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    out_.append(digits.data(), end);
}

void appendEscaped(std::string& out, std::string_view text) {
    // Runs of text that need no escape go in whole; invalid UTF-8 in them is replaced as it
    // is copied. A run ends only at an ASCII byte, which no multi-byte sequence contains, so
    // the replacement is the same as over the whole text.
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        text::appendReplacingInvalidUtf8(out, text.substr(start, i - start));
        start = i + 1;
        out += '\\';
        switch (c) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '\b': out += 'b'; break;
        case '\t': out += 't'; break;
        case '\n': out += 'n'; break;
        case '\f': out += 'f'; break;
        case '\r': out += 'r'; break;
        default:
            out += "u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            break;
        }
    }
    text::appendReplacingInvalidUtf8(out, text.substr(start));
}

} // namespace vistrel::json
