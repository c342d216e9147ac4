#pragma once
// The three things the one executable can be, decided from the arguments alone, before
// any window or service exists.

#include <string>
#include <vector>

namespace vistrel {

enum class ProcessMode { application, reconnectWatcher, commandLineClient };

inline constexpr const char* kReconnectWatcherFlag = "--reconnect-displays-after";

// The watcher: the flag followed by at least two arguments, the first a signed 32-bit
// decimal process id. The client: the first argument after the program is "display".
// Anything else, a malformed watcher line included, starts the application.
ProcessMode decideProcessMode(const std::vector<std::string>& arguments);

// The command-line client's reply when no running instance takes commands.
inline constexpr const char* kNotRunningMessage = "Vistrel isn't running, or commands are turned off in Automation.";

} // namespace vistrel
