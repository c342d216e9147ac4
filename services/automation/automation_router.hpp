#pragma once
// Runs one parsed DisplayCommand against the displays and services and answers with one
// AutomationReply. Every automation entry (command socket, HTTP, links, shortcut actions)
// ends here, on the main thread. Stateless: it reads the installed environment each call.

#include <string>
#include <vector>

#include "core/command/display_command.hpp"
#include "services/automation/automation_environment.hpp"

namespace vistrel::AutomationRouter {

// Main thread only. Never throws.
AutomationReply run(const DisplayCommand& command);

// The English text of a parse error.
std::string describe(const DisplayCommand::ParseError& error);

// The connected displays a target names, in the registry's order.
std::vector<AutomationDisplay> targets(const DisplayCommand::Target& target);

// The JSON display report of `get` for these displays (pretty-printed, keys sorted).
std::string report(const std::vector<AutomationDisplay>& displays);

// The environment the router reads. The application installs the live one at start;
// tests install their own. Without one, no display is known and every service is absent.
void setEnvironment(AutomationEnvironment* environment);
AutomationEnvironment& environment();

// Names that answer the router's unknown-name error in this build because the service
// they need is absent from the installed environment (for the closing notes and tests).
std::vector<std::string> unavailableNames();

} // namespace vistrel::AutomationRouter
