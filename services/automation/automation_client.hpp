#pragma once
// The command-line client: `vistrel display <words…>` sends the words over the command
// socket, prints the reply and ends with 0 on success or 1 on failure. Plain POSIX; it
// starts nothing of the application.

#include <optional>
#include <string>
#include <vector>

namespace vistrel {

// True when argv[1] is exactly "display" (any other case starts the application).
bool isAutomationClientRequest(int argc, char** argv);

// Runs the client for argv[2…] and returns the process's exit status. Output goes to
// standard output on success and standard error otherwise.
int runAutomationClient(int argc, char** argv);

// The same with an explicit socket path and output streams (tests).
struct ClientResult {
    int status = 1;
    std::string out;
    std::string err;
};
ClientResult runAutomationClient(const std::vector<std::string>& words, const std::optional<std::string>& socketPath,
                                 int timeoutMillis = 30000);

} // namespace vistrel
