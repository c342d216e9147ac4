#pragma once
// A rule that runs a shortcut or opens a file when a display connects or
// disconnects, or when the displays sleep or wake. Stored as a JSON list in the
// application settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/records/uuid.hpp"

namespace vistrel {

struct DisplayEventAction {
    enum class Trigger { connected, disconnected, sleep, wake };
    enum class Kind { shortcut, open };

    Uuid id;
    Trigger trigger = Trigger::connected;
    std::string display; // display key; empty means any display
    Kind kind = Kind::shortcut;
    std::string target;  // the shortcut's name or the file path; empty never runs

    bool operator==(const DisplayEventAction&) const = default;

    // In list order, the actions of `trigger` that have a target and whose display is
    // empty or `display`; with no display (sleep, wake) every action of the trigger
    // that has a target.
    static std::vector<DisplayEventAction> matching(const std::vector<DisplayEventAction>& actions,
                                                    Trigger trigger,
                                                    const std::optional<std::string>& display);

    // The list in `text`; empty when the text is not an array of readable actions.
    static std::vector<DisplayEventAction> decode(std::string_view text);
    // The compact JSON array text; "[]" if it cannot be written.
    static std::string encode(const std::vector<DisplayEventAction>& actions);

    json::Json toJson() const;
    // All five members required with their types.
    static std::optional<DisplayEventAction> fromJson(const json::Json& value);
};

inline constexpr json::NameTable<DisplayEventAction::Trigger, 4> kDisplayEventTriggerNames{{
    {DisplayEventAction::Trigger::connected, "connected"},
    {DisplayEventAction::Trigger::disconnected, "disconnected"},
    {DisplayEventAction::Trigger::sleep, "sleep"},
    {DisplayEventAction::Trigger::wake, "wake"},
}};

inline constexpr json::NameTable<DisplayEventAction::Kind, 2> kDisplayEventKindNames{{
    {DisplayEventAction::Kind::shortcut, "shortcut"},
    {DisplayEventAction::Kind::open, "open"},
}};

std::string_view rawValue(DisplayEventAction::Trigger trigger);
std::string_view rawValue(DisplayEventAction::Kind kind);

} // namespace vistrel
