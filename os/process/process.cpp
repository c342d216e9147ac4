#include "os/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <climits>
#include <optional>
#include <thread>
#include <utility>

extern char** environ;

namespace vistrel::os::process {
namespace {

class SpawnedChild final : public Child {
public:
    explicit SpawnedChild(pid_t pid) : pid_(pid) {}
    pid_t pid() const override { return pid_; }
    void terminate() override {
        if (reaped_) return;
        reaped_ = true;
        ::kill(pid_, SIGTERM);
        // A child that sits in a wait dies at once; give it a moment before insisting.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno == ECHILD)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }

private:
    pid_t pid_;
    bool reaped_ = false;
};

} // namespace

std::unique_ptr<Child> spawnDetached(const std::string& executable, const std::vector<std::string>& arguments) {
    if (executable.empty()) return nullptr;
    std::vector<std::string> words;
    words.push_back(executable);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return nullptr;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return nullptr;
    }
    // Nothing of the parent's: no streams (a dead terminal must not stop it), no other
    // descriptors, default signal handling, and its own process group so that a Control-C
    // meant for the parent does not end it too.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    const int result = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return nullptr;
    return std::make_unique<SpawnedChild>(pid);
}

pid_t self() { return ::getpid(); }

std::string ownExecutable() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool exists(pid_t pid) {
    if (pid <= 0) return false;
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

namespace {

// The state letter of <procRoot>/<pid>/stat: the field after the command name, which is in
// parentheses and may itself hold spaces and parentheses.
std::optional<char> processState(pid_t pid, const std::string& procRoot) {
    std::ifstream stat(procRoot + "/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
    return line[close + 2];
}

} // namespace

bool running(pid_t pid, const std::string& procRoot) {
    if (pid <= 0) return false;
    if (const auto state = processState(pid, procRoot)) return *state != 'Z' && *state != 'X' && *state != 'x';
    // No stat file: gone, or a /proc that tells nothing (then the kernel answers).
    std::error_code error;
    if (std::filesystem::is_directory(procRoot, error) && std::filesystem::exists(procRoot + "/self", error))
        return false;
    return exists(pid);
}

bool sameXDisplay(const std::string& a, const std::string& b) {
    auto normal = [](const std::string& name) -> std::optional<std::string> {
        const auto colon = name.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        std::string host = name.substr(0, colon);
        if (host == "unix") host.clear();
        std::string number = name.substr(colon + 1);
        if (const auto dot = number.find('.'); dot != std::string::npos) number.resize(dot);
        if (number.empty()) return std::nullopt;
        return host + ":" + number;
    };
    const auto x = normal(a);
    return x && x == normal(b);
}

bool runningCopyOnDisplay(pid_t pid, const std::string& display, const std::string& procRoot) {
    if (!running(pid, procRoot)) return false;
    const std::string folder = procRoot + "/" + std::to_string(pid);
    struct stat theirs {};
    struct stat mine {};
    bool same = ::stat((folder + "/exe").c_str(), &theirs) == 0 && ::stat("/proc/self/exe", &mine) == 0 &&
                theirs.st_dev == mine.st_dev && theirs.st_ino == mine.st_ino;
    if (!same) {
        // Replaced by an update while it runs: the link then ends in " (deleted)".
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink((folder + "/exe").c_str(), buffer, sizeof buffer - 1);
        if (n <= 0) return false;
        std::string target(buffer, static_cast<std::size_t>(n));
        if (target.ends_with(" (deleted)")) target.resize(target.size() - 10);
        same = std::filesystem::path(target).filename() == "vistrel";
    }
    if (!same) return false;
    std::ifstream environment(folder + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(environment, entry, '\0'))
        if (entry.rfind("DISPLAY=", 0) == 0) return sameXDisplay(entry.substr(8), display);
    return false;
}

void waitForExit(pid_t pid) {
    if (pid <= 0) return;
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        pollfd p{static_cast<int>(fd), POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(static_cast<int>(fd));
        return;
    }
    if (errno == ESRCH) return; // already gone
#endif
    // No pidfd (an old kernel, a seccomp filter): ask every half second. A zombie has
    // ended, whenever its parent gets round to reaping it.
    while (running(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

ProcessSession ownSession() {
    ProcessSession session;
    session.user = ::getuid();
    if (const char* id = std::getenv("XDG_SESSION_ID")) session.sessionId = id;
    if (const char* display = std::getenv("DISPLAY")) session.display = display;
    return session;
}

namespace {

// The real user on the "Uid:" line of a process's status file.
std::optional<uid_t> processUser(const std::string& folder) {
    std::ifstream status(folder + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        char* end = nullptr;
        const unsigned long user = std::strtoul(line.c_str() + 4, &end, 10);
        if (end == line.c_str() + 4) return std::nullopt;
        return static_cast<uid_t>(user);
    }
    return std::nullopt;
}

// XDG_SESSION_ID and DISPLAY from a process's environment (NUL-separated); both empty
// when it cannot be read (another user's process, one that ended meanwhile).
std::pair<std::string, std::string> processSession(const std::string& folder) {
    std::ifstream environment(folder + "/environ", std::ios::binary);
    std::pair<std::string, std::string> found;
    std::string entry;
    while (std::getline(environment, entry, '\0')) {
        if (entry.rfind("XDG_SESSION_ID=", 0) == 0) found.first = entry.substr(15);
        else if (entry.rfind("DISPLAY=", 0) == 0) found.second = entry.substr(8);
    }
    return found;
}

bool differs(const std::string& mine, const std::string& theirs) {
    return !mine.empty() && !theirs.empty() && mine != theirs;
}

} // namespace

std::vector<std::string> sessionProcessNames(const ProcessSession& session, const std::string& procRoot) {
    std::vector<std::pair<long, std::string>> found;
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc) return {};
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || !end || *end != '\0') continue;
        const std::string folder = procRoot + "/" + entry->d_name;
        // A process that ended meanwhile has no files any more.
        if (processUser(folder) != session.user) continue;
        const auto [sessionId, display] = processSession(folder);
        if (differs(session.sessionId, sessionId) || differs(session.display, display)) continue;
        std::ifstream comm(folder + "/comm");
        std::string name;
        if (comm && std::getline(comm, name)) found.emplace_back(pid, std::move(name));
    }
    ::closedir(proc);
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto& [pid, name] : found) names.push_back(std::move(name));
    return names;
}

} // namespace vistrel::os::process
