#pragma once
// JSON conventions shared by every stored record.
//  - Written compact, member names equal to the field names, enumerations by case name.
//  - Readers ignore members they do not know, accept 1 and 1.0 alike for numbers, and
//    take a present member only when it decodes in full.
//  - Non-finite numbers are never written: nlohmann would write them as null and make
//    the whole record unreadable later, so `dump` refuses such a document.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace vistrel::json {

using Json = nlohmann::json;

// Parses text; nothing when it is not JSON. Never throws.
std::optional<Json> parse(std::string_view text);

// True when no number anywhere in the document is NaN or infinite.
bool allFinite(const Json& value);

// Compact text; nothing when the document holds a non-finite number.
std::optional<std::string> dump(const Json& value);

// The member `name` of an object, or nullptr when `object` is no object or lacks it.
const Json* member(const Json& object, std::string_view name);

std::optional<bool> readBool(const Json& value);
std::optional<std::string> readString(const Json& value);
// Any finite JSON number.
std::optional<double> readDouble(const Json& value);

// A JSON number with an integral value that fits in T (1 and 1.0 alike; 1.5 does not read).
template <typename T>
std::optional<T> readInteger(const Json& value) {
    static_assert(std::is_integral_v<T>);
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return std::nullopt;
        } else {
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return std::nullopt;
        }
        return static_cast<T>(v);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        // The upper bound is exclusive and computed as a power of two: max() itself rounds
        // up to 2^63 or 2^64 as a double, and casting that back overflows.
        constexpr double upper = std::is_unsigned_v<T>
            ? 2.0 * static_cast<double>(std::uint64_t{1} << (std::numeric_limits<T>::digits - 1))
            : static_cast<double>(std::uint64_t{1} << std::numeric_limits<T>::digits);
        if (d < static_cast<double>(std::numeric_limits<T>::min()) || d >= upper) return std::nullopt;
        return static_cast<T>(d);
    }
    return std::nullopt;
}

// Enumeration names: a table of (case, name) pairs per enumeration.
template <typename E, std::size_t N>
using NameTable = std::array<std::pair<E, std::string_view>, N>;

template <typename E, std::size_t N>
std::string_view nameOf(E value, const NameTable<E, N>& table) {
    for (const auto& [v, n] : table)
        if (v == value) return n;
    return {};
}

template <typename E, std::size_t N>
std::optional<E> fromName(std::string_view name, const NameTable<E, N>& table) {
    for (const auto& [v, n] : table)
        if (n == name) return v;
    return std::nullopt;
}

template <typename E, std::size_t N>
std::optional<E> readEnum(const Json& value, const NameTable<E, N>& table) {
    if (!value.is_string()) return std::nullopt;
    return fromName(value.get_ref<const std::string&>(), table);
}

} // namespace vistrel::json
