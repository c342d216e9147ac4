#pragma once
// Runs one parsed DisplayCommand against the displays and services and answers with one
// AutomationReply. Every automation entry (command socket, HTTP, links, shortcut actions)
// ends here, on the main thread. The composition root makes one with the live environment;
// tests make theirs with their own. It keeps no state between commands.

#include <string>
#include <vector>

#include "core/command/display_command.hpp"
#include "services/automation/automation_environment.hpp"
#include "services/automation/command_runner.hpp"

namespace vistrel {

class AutomationRouter final : public CommandRunner {
public:
    // The environment outlives the router.
    explicit AutomationRouter(AutomationEnvironment& environment) : environment_(environment) {}

    // Main thread only. Never throws.
    AutomationReply run(const DisplayCommand& command) override;

    // The English text of a parse error.
    static std::string describe(const DisplayCommand::ParseError& error);

    // The connected displays a target names, in the registry's order.
    std::vector<AutomationDisplay> targets(const DisplayCommand::Target& target);

    // The JSON display report of `get` for these displays (pretty-printed, keys sorted).
    std::string report(const std::vector<AutomationDisplay>& displays);

    // Names that answer the router's unknown-name error because the service they need is
    // absent from the environment (for the closing notes and tests).
    std::vector<std::string> unavailableNames();

private:
    AutomationEnvironment& environment_;
};

} // namespace vistrel
