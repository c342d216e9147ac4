#pragma once
// The command-line client: `vistrel display <words…>` sends the words over the command
// socket, prints the reply and ends with 0 on success or 1 on failure. Plain POSIX; it
// starts nothing of the application.

#include <optional>
#include <string>
#include <vector>

namespace vistrel {

inline constexpr int kClientStallCheckMillis = 4000;

// The line (no line feed) that says the running copy is there but answers nothing, with
// its process id, in the language the environment asks for (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG: Vietnamese, else English). The second start prints it too.
std::string notAnsweringLine(long pid);
// The line that says a copy runs (with its process id) that has no socket to talk to.
std::string noSocketLine(long pid);

// True when the first argument after the program is exactly "display" (any other case
// starts the application).
bool isAutomationClientRequest(const std::vector<std::string>& arguments);

// Runs the client for argv[2…] and returns the process's exit status. Output goes to
// standard output on success and standard error otherwise.
int runAutomationClient(int argc, char** argv);

// The same with an explicit socket path and output streams (tests).
struct ClientResult {
    int status = 1;
    std::string out;
    std::string err;
};
// A running copy that stays silent for `stallCheckMillis` while using no processor time
// (stopped, or stuck) is named as not answering then, not at the end of `timeoutMillis`.
// With no socket to talk to, a copy that holds one of `lockPaths` (the instance locks) and
// is stopped is named as not answering too: it was stopped before it listened.
ClientResult runAutomationClient(const std::vector<std::string>& words, const std::optional<std::string>& socketPath,
                                 int timeoutMillis = 30000, int stallCheckMillis = kClientStallCheckMillis,
                                 const std::vector<std::string>& lockPaths = {});

// Where a running copy holds its instance locks: beside its socket in the runtime folder,
// in the data folder, and the data folder itself.
std::vector<std::string> instanceLockPaths();

} // namespace vistrel
