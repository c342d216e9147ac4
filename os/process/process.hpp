#pragma once
// Processes as the program uses them: starting a detached copy of an executable, ending and
// reaping it, asking whether a process still exists and waiting for one to end. Plain
// POSIX and no Qt.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vistrel::os::process {

// A started child process.
class Child {
public:
    virtual ~Child() = default;
    virtual pid_t pid() const = 0;
    // Ends the child (SIGTERM, then SIGKILL after a second) and reaps it. Once only.
    virtual void terminate() = 0;
};

// Starts `executable` with `arguments` (after its own path) in its own process group,
// standard streams on /dev/null, no other descriptors inherited, default signal handling.
// Nothing when it could not be started.
std::unique_ptr<Child> spawnDetached(const std::string& executable, const std::vector<std::string>& arguments);

// This process's id.
pid_t self();

// The running executable's own path (/proc/self/exe); empty when it cannot be read.
std::string ownExecutable();

// Whether a process with this id exists (a zombie counts). False for ids of 0 or below,
// which name process groups rather than a process.
bool exists(pid_t pid);

// Whether process `pid` is still running: it exists and has not ended. A zombie (ended,
// waiting for its parent to reap it) has ended. Where /proc cannot tell, exists() decides.
bool running(pid_t pid, const std::string& procRoot = "/proc");

// Whether process `pid` is a running copy of this program on X display `display`: running(),
// its executable is the same file as this process's own (or one named "vistrel", as after
// an update), and its environment names `display` as DISPLAY (the screen number aside).
// A process whose executable or environment cannot be read is not one.
bool runningCopyOnDisplay(pid_t pid, const std::string& display, const std::string& procRoot = "/proc");

// Whether two X display names name the same display: "host:number", with an empty host and
// "unix" alike and the screen number (".0") ignored.
bool sameXDisplay(const std::string& a, const std::string& b);

// Blocks until process `pid` has ended (a zombie has): pidfd_open + poll, or polling
// running() where pidfd is missing. Returns at once for an id of 0 or below or a process
// that is already gone.
void waitForExit(pid_t pid);

// Whose a process is and where it runs: its real user and the graphical session its
// environment names (XDG_SESSION_ID, DISPLAY; empty when it names none).
struct ProcessSession {
    uid_t user = 0;
    std::string sessionId;
    std::string display;
};

// This process's: the real user, $XDG_SESSION_ID and $DISPLAY.
ProcessSession ownSession();

// The command names (<procRoot>/<pid>/comm) of the processes of `session`'s user in that
// graphical session, in ascending process id order; empty where `procRoot` cannot be read.
// A process counts as in another session when it and `session` both name a session id and
// the two differ, or both name a display and the two differ; where its environment cannot
// be read, or names neither, the user alone decides.
std::vector<std::string> sessionProcessNames(const ProcessSession& session, const std::string& procRoot = "/proc");
// Those of this process's own user and session.
inline std::vector<std::string> sessionProcessNames() { return sessionProcessNames(ownSession()); }

} // namespace vistrel::os::process
