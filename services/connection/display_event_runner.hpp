#pragma once
// What the connection controller calls with the display events it sees (DisplayEvents, the
// user's event rules, implements it). It lives here, beside its caller, since the rules'
// side already reads the connection controller.

#include <optional>
#include <string>

#include "core/records/display_event_action.hpp"

namespace vistrel {

class DisplayEventRunner {
public:
    virtual ~DisplayEventRunner() = default;

    // Runs the rules of `trigger` that match `display` (none for sleep and wake).
    virtual void run(DisplayEventAction::Trigger trigger, const std::optional<std::string>& display) const = 0;
};

} // namespace vistrel
