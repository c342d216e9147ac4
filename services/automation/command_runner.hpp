#pragma once
// What the automation endpoints, the links and the shortcut actions run a parsed command
// through (the router in the program, a stub in tests), and where the HTTP endpoint reads
// the token it expects (the stored token in the program).

#include <string>

#include "core/command/display_command.hpp"

namespace vistrel {

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Main thread only. Never throws.
    virtual AutomationReply run(const DisplayCommand& command) = 0;
};

class TokenSource {
public:
    virtual ~TokenSource() = default;
    // The expected token; empty: nothing is authorized.
    virtual std::string current() = 0;
};

} // namespace vistrel
