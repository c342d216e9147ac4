#pragma once
// How the automation endpoints run a parsed command: the router in the program, a stub
// in tests.

#include <functional>

#include "core/command/display_command.hpp"

namespace vistrel {

using CommandRunner = std::function<AutomationReply(const DisplayCommand&)>;

} // namespace vistrel
