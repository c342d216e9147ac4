/*
 * Guards and wraps nlohmann's parser and writer so that failures come back as empty results
 * instead of exceptions. Both parse overloads run nestingDepth before the library builds anything,
 * and dump runs allFinite before it writes. The member and read helpers then pick typed values out
 * of a parsed document, checking the JSON type before each conversion.
 */
#include "core/common/json.hpp"

#include <algorithm>

#include "core/common/json_depth.hpp"

namespace vistrel::json {

// A single pass without recursion, so hostile depth costs no stack here. It does not match bracket
// kinds, since the parser judges validity later.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i; // the escaped character cannot end the string
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            // With a limit of 64 the scan ends at the 65th open bracket and returns 65, which is
            // enough for the caller to refuse.
            if (deepest > limit) return deepest;
            break;
        case ']':
        case '}':
            // A stray closing bracket must not wrap the unsigned depth around to a huge value.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return deepest;
}

// Every document is scanned for its depth first: one nested too deeply is never built.
std::optional<Json> parse(std::string_view text) {
    if (nestingDepth(text) > kMaxDepth) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Lets the library throw, because the exception carries the reason that the other overload
// discards. `error` is left untouched on success.
std::optional<Json> parse(std::string_view text, std::string& error) {
    if (nestingDepth(text) > kMaxDepth) {
        error = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return std::nullopt;
    }
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

// Recurses once per level, so its stack use is bounded for documents that came through parse.
// Iterating an object visits its values, not its keys.
bool allFinite(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float:
        return std::isfinite(value.get<double>());
    case Json::value_t::array:
    case Json::value_t::object:
        for (const auto& item : value)
            if (!allFinite(item)) return false;
        return true;
    default:
        return true;
    }
}

std::optional<std::string> dump(const Json& value) {
    if (!allFinite(value)) return std::nullopt;
    // Replace invalid UTF-8 rather than throwing: names can come from monitors.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The pointer refers into `object` and is valid only while that document lives and the member
// stays in place. A member holding JSON null gives a non-null pointer.
const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    if (it == object.end()) return nullptr;
    return &*it;
}

std::optional<bool> readBool(const Json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

std::optional<std::string> readString(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<double> readDouble(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

} // namespace vistrel::json
