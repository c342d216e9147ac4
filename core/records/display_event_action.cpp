/*
 * Turns display event rules into JSON text and back, and picks those that apply to an event.
 * decode parses the text and hands the elements to fromJson; encode gathers the toJson results in
 * one array and dumps it. Both directions use the same two name tables, so a written case name
 * reads back as the same case. Reading is all or nothing: one bad member rejects its rule, and one
 * bad rule empties the list.
 */
#include "core/records/display_event_action.hpp"

namespace vistrel {

std::string_view rawValue(DisplayEventAction::Trigger trigger) {
    return json::nameOf(trigger, kDisplayEventTriggerNames);
}

std::string_view rawValue(DisplayEventAction::Kind kind) { return json::nameOf(kind, kDisplayEventKindNames); }

std::vector<DisplayEventAction> DisplayEventAction::matching(const std::vector<DisplayEventAction>& actions,
                                                             Trigger trigger,
                                                             const std::optional<std::string>& display) {
    std::vector<DisplayEventAction> result;
    for (const auto& action : actions) {
        if (action.trigger != trigger || action.target.empty()) continue;
        // The display filter applies only when both sides are given. With rules for "A", "" and
        // "B", an event on "A" keeps the first two, while an absent display keeps all three.
        if (!action.display.empty() && display && action.display != *display) continue;
        result.push_back(action);
    }
    return result;
}

json::Json DisplayEventAction::toJson() const {
    return json::Json{
        {"id", id.text()},
        {"trigger", std::string(rawValue(trigger))},
        {"display", display},
        {"kind", std::string(rawValue(kind))},
        {"target", target},
    };
}

std::optional<DisplayEventAction> DisplayEventAction::fromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    DisplayEventAction action;

    const json::Json* id = json::member(value, "id");
    if (!id || !id->is_string()) return std::nullopt;
    // The is_string test above has to come first, because get_ref throws when the value holds
    // another type.
    auto uuid = Uuid::parse(id->get_ref<const std::string&>());
    if (!uuid) return std::nullopt;
    action.id = *uuid;

    const json::Json* trigger = json::member(value, "trigger");
    if (!trigger) return std::nullopt;
    auto t = json::readEnum(*trigger, kDisplayEventTriggerNames);
    if (!t) return std::nullopt;
    action.trigger = *t;

    const json::Json* display = json::member(value, "display");
    if (!display || !display->is_string()) return std::nullopt;
    action.display = display->get<std::string>();

    const json::Json* kind = json::member(value, "kind");
    if (!kind) return std::nullopt;
    auto k = json::readEnum(*kind, kDisplayEventKindNames);
    if (!k) return std::nullopt;
    action.kind = *k;

    const json::Json* target = json::member(value, "target");
    if (!target || !target->is_string()) return std::nullopt;
    action.target = target->get<std::string>();
    return action;
}

std::vector<DisplayEventAction> DisplayEventAction::decode(std::string_view text) {
    auto value = json::parse(text);
    if (!value || !value->is_array()) return {};
    std::vector<DisplayEventAction> actions;
    for (const auto& item : *value) {
        auto action = fromJson(item);
        // Rules already read are dropped here, so a caller cannot tell an unreadable text from a
        // stored empty list.
        if (!action) return {};
        actions.push_back(std::move(*action));
    }
    return actions;
}

std::string DisplayEventAction::encode(const std::vector<DisplayEventAction>& actions) {
    json::Json array = json::Json::array();
    for (const auto& action : actions) array.push_back(action.toJson());
    return json::dump(array).value_or("[]");
}

} // namespace vistrel
