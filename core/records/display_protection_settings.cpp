/*
 * Converts the protection switches to and from a JSON object by walking one table of names and
 * fields. encoded dumps what toJson builds, and decode parses the text and passes it to fromJson,
 * replacing any failure with the default record.
 */
#include "core/records/display_protection_settings.hpp"

#include <utility>

namespace vistrel {

namespace {

using Field = std::pair<const char*, bool DisplayProtectionSettings::*>;
// Both toJson and fromJson loop over this table, so a switch left out of it is neither written nor
// read. Adding an entry makes texts stored without that name fail to read and decode as the
// defaults.
constexpr Field kFields[] = {
    {"enabled", &DisplayProtectionSettings::enabled},
    {"position", &DisplayProtectionSettings::position},
    {"resolution", &DisplayProtectionSettings::resolution},
    {"rotation", &DisplayProtectionSettings::rotation},
    {"mirroring", &DisplayProtectionSettings::mirroring},
    {"colorProfile", &DisplayProtectionSettings::colorProfile},
    {"hdr", &DisplayProtectionSettings::hdr},
};

} // namespace

json::Json DisplayProtectionSettings::toJson() const {
    json::Json object = json::Json::object();
    for (const auto& [name, field] : kFields) object[name] = this->*field;
    return object;
}

std::optional<DisplayProtectionSettings> DisplayProtectionSettings::fromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    DisplayProtectionSettings settings;
    for (const auto& [name, field] : kFields) {
        const json::Json* m = json::member(value, name);
        if (!m) return std::nullopt;
        auto b = json::readBool(*m);
        if (!b) return std::nullopt;
        settings.*field = *b;
    }
    return settings;
}

// The fallback "{}" lacks the required members, so decode turns it into the default record.
std::string DisplayProtectionSettings::encoded() const { return json::dump(toJson()).value_or("{}"); }

DisplayProtectionSettings DisplayProtectionSettings::decode(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return {};
    return fromJson(*value).value_or(DisplayProtectionSettings{});
}

} // namespace vistrel
