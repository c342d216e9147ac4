#pragma once
// A named set of displays that commands and the group slider change together, with
// the rule for when the group counts as present. Stored as a JSON list in the
// application settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/records/uuid.hpp"

namespace vistrel {

struct DisplayGroup {
    enum class Activation { allConnected, anyConnected, atLeastTwoConnected };

    Uuid id;
    std::string name;
    std::vector<std::string> displays; // display keys, in the order chosen
    Activation activation = Activation::allConnected;
    bool onlyMembers = false;   // present only while no other display is connected
    bool matchTextSize = false; // keep text the same size on the members

    bool operator==(const DisplayGroup&) const = default;

    // `connected`: the display keys connected now. Duplicate members count once; a
    // group without members is never present.
    bool isActive(const std::vector<std::string>& connected) const;

    // The list in `text`; empty when the text is not an array of readable groups
    // (one unreadable element empties the whole list).
    static std::vector<DisplayGroup> decode(std::string_view text);
    // The compact JSON array text; "[]" if it cannot be written.
    static std::string encode(const std::vector<DisplayGroup>& groups);

    // Writes all six members.
    json::Json toJson() const;
    // `id`, `name` and `displays` required; `activation` missing or null reads as
    // allConnected, the two switches missing or null as false.
    static std::optional<DisplayGroup> fromJson(const json::Json& value);
};

inline constexpr json::NameTable<DisplayGroup::Activation, 3> kDisplayGroupActivationNames{{
    {DisplayGroup::Activation::allConnected, "allConnected"},
    {DisplayGroup::Activation::anyConnected, "anyConnected"},
    {DisplayGroup::Activation::atLeastTwoConnected, "atLeastTwoConnected"},
}};

std::string_view rawValue(DisplayGroup::Activation activation);

} // namespace vistrel
