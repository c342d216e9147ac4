/*
 * Decides whether a display group counts as present and converts groups to and from JSON text.
 * isActive compares the group's members with the connected keys as two sets, applies the
 * activation rule, then the optional ban on outsiders. decode and encode handle the list and leave
 * single groups to fromJson and toJson. Reading is strict about the identity, name and members but
 * fills in absent options with defaults.
 */
#include "core/records/display_group.hpp"

#include <set>

namespace vistrel {

std::string_view rawValue(DisplayGroup::Activation activation) {
    return json::nameOf(activation, kDisplayGroupActivationNames);
}

// Example: displays A, A, B with A and C connected gives two members, one of them present.
// allConnected and atLeastTwoConnected fail, anyConnected holds, and onlyMembers would still turn
// that into false because C is no member.
bool DisplayGroup::isActive(const std::vector<std::string>& connected) const {
    const std::set<std::string> members(displays.begin(), displays.end());
    const std::set<std::string> online(connected.begin(), connected.end());
    std::size_t present = 0;
    for (const auto& member : members)
        if (online.count(member)) ++present;

    bool ruleHolds = false;
    switch (activation) {
    // Without the test for present > 0 a group with no members would pass, since 0 equals 0.
    case Activation::allConnected: ruleHolds = present > 0 && present == members.size(); break;
    case Activation::anyConnected: ruleHolds = present >= 1; break;
    case Activation::atLeastTwoConnected: ruleHolds = present >= 2; break;
    }
    if (!ruleHolds) return false;
    // This narrows a rule that already holds; it cannot make a group present by itself.
    if (onlyMembers) {
        for (const auto& key : online)
            if (!members.count(key)) return false;
    }
    return true;
}

json::Json DisplayGroup::toJson() const {
    return json::Json{
        {"id", id.text()},
        {"name", name},
        {"displays", displays},
        {"activation", std::string(rawValue(activation))},
        {"onlyMembers", onlyMembers},
        {"matchTextSize", matchTextSize},
    };
}

namespace {

// An optional switch: missing or null reads as false; any other non-boolean fails.
bool readOptionalBool(const json::Json& object, const char* name, bool& out) {
    const json::Json* m = json::member(object, name);
    if (!m || m->is_null()) {
        // Written even when the member is absent, so the result does not depend on what the
        // caller's variable held.
        out = false;
        return true;
    }
    auto b = json::readBool(*m);
    if (!b) return false;
    out = *b;
    return true;
}

} // namespace

std::optional<DisplayGroup> DisplayGroup::fromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    DisplayGroup group;

    const json::Json* id = json::member(value, "id");
    if (!id || !id->is_string()) return std::nullopt;
    auto uuid = Uuid::parse(id->get_ref<const std::string&>());
    if (!uuid) return std::nullopt;
    group.id = *uuid;

    const json::Json* name = json::member(value, "name");
    if (!name || !name->is_string()) return std::nullopt;
    group.name = name->get<std::string>();

    const json::Json* displays = json::member(value, "displays");
    if (!displays || !displays->is_array()) return std::nullopt;
    // An empty array is accepted, and order and duplicates are kept as stored; isActive removes
    // the duplicates itself.
    for (const auto& item : *displays) {
        if (!item.is_string()) return std::nullopt;
        group.displays.push_back(item.get<std::string>());
    }

    const json::Json* activation = json::member(value, "activation");
    // When skipped, the group keeps its initial allConnected. A name that is present but unknown
    // rejects the group instead of falling back to that default.
    if (activation && !activation->is_null()) {
        auto a = json::readEnum(*activation, kDisplayGroupActivationNames);
        if (!a) return std::nullopt;
        group.activation = *a;
    }

    if (!readOptionalBool(value, "onlyMembers", group.onlyMembers)) return std::nullopt;
    if (!readOptionalBool(value, "matchTextSize", group.matchTextSize)) return std::nullopt;
    return group;
}

std::vector<DisplayGroup> DisplayGroup::decode(std::string_view text) {
    auto value = json::parse(text);
    if (!value || !value->is_array()) return {};
    std::vector<DisplayGroup> groups;
    for (const auto& item : *value) {
        auto group = fromJson(item);
        if (!group) return {};
        groups.push_back(std::move(*group));
    }
    return groups;
}

std::string DisplayGroup::encode(const std::vector<DisplayGroup>& groups) {
    json::Json array = json::Json::array();
    for (const auto& group : groups) array.push_back(group.toJson());
    return json::dump(array).value_or("[]");
}

} // namespace vistrel
