// Whether a process still runs, and whether it is a running copy of this program on a given
// X display: a zombie has ended, and a live process that is another program, or this program
// on another display, is not the writer of a record any more.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/process/process.hpp"
#include "tests/support/poll.hpp"

namespace vistrel::os::process {
namespace {

namespace fs = std::filesystem;

// Waits (bounded) until `pid`'s state letter is `state`.
bool reachesState(pid_t pid, char state) {
    // The program name in a stat line stands in parentheses and may itself contain spaces or
    // parentheses. The search therefore starts from the last ')', and the state letter follows one
    // space later: in "12 (a) b) Z 1" that gives Z.
    return test::pollUntil(
        [&] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) return false;
            const auto close = line.rfind(')');
            return close != std::string::npos && close + 2 < line.size() && line[close + 2] == state;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5));
}

TEST(ProcessLiveness, AZombieHasEndedThoughItsIdStillAnswers) {
    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    // The child leaves through _exit so that it does not run the test program's exit handlers or
    // flush its copied buffers.
    if (zombie == 0) ::_exit(0);
    // The child stays a zombie until waitpid collects it, so the checks that follow can't lose it.
    ASSERT_TRUE(reachesState(zombie, 'Z'));
    EXPECT_TRUE(exists(zombie)) << "kill(pid, 0) answers for a zombie";
    EXPECT_FALSE(running(zombie));
    waitForExit(zombie); // returns though nobody reaped it
    ::waitpid(zombie, nullptr, 0);
    // Once it has been collected the id is gone as well, and both questions now agree.
    EXPECT_FALSE(running(zombie));
    EXPECT_FALSE(exists(zombie));

    const pid_t live = ::fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_TRUE(running(live));
    EXPECT_TRUE(running(::getpid()));
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
    // To kill, 0 means the caller's process group and -1 every process it may signal, so neither
    // may pass for a running process.
    EXPECT_FALSE(running(0));
    EXPECT_FALSE(running(-1));
}

// Builds a small copy of the /proc layout with just the stat, exe and environ entries, so that
// states and programs can be chosen freely. The tree is removed with the object.
struct FakeProc {
    fs::path root;
    FakeProc() {
        // The process id keeps test runs at the same time apart, and the removal below clears what
        // an earlier run with the same id left behind.
        root = fs::temp_directory_path() / ("vistrel-live-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~FakeProc() { fs::remove_all(root); }

    // `environment` null: no environment file (it could not be read).
    void add(int pid, const fs::path& exe, char state, const std::vector<std::string>* environment) const {
        const fs::path folder = root / std::to_string(pid);
        fs::create_directories(folder);
        // The name contains ") " on purpose: a reader that stops at the first ')' would take a
        // letter of the name for the state.
        std::ofstream(folder / "stat") << pid << " (vis) trel) " << state << " 1 1 1 0 -1\n";
        // A symbolic link may point at a file that does not exist, which the "(deleted)" entry
        // relies on.
        fs::create_symlink(exe, folder / "exe");
        if (!environment) return;
        std::ofstream env(folder / "environ", std::ios::binary);
        // As in the real environ, each entry ends with a zero byte and not a line break.
        for (const std::string& entry : *environment) env << entry << '\0';
    }
};

TEST(ProcessLiveness, ARunningCopyIsThisProgramOnTheSameDisplay) {
    const FakeProc proc;
    // The running test binary plays "this program", since its own path is what the entries are
    // compared with.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::vector<std::string> onFive{"HOME=/home/u", "DISPLAY=:5.0"};
    const std::vector<std::string> noDisplay{"HOME=/home/u"};
    proc.add(10, self, 'S', &onFive);
    proc.add(11, self, 'Z', &onFive);
    proc.add(12, "/bin/sleep", 'S', &onFive);
    // Linux adds " (deleted)" to the exe link once the file has been removed or replaced, so this
    // entry must be accepted although its path differs from self.
    proc.add(13, "/opt/gone/vistrel (deleted)", 'R', &onFive);
    proc.add(14, self, 'S', &noDisplay);
    proc.add(15, self, 'S', nullptr);
    proc.add(16, self, 'X', &onFive);
    const std::string root = proc.root.string();

    struct Case {
        int pid;
        const char* display;
        bool copy;
        const char* why;
    };
    // Process 10 is the full match. The refused rows each change one thing about it: the display
    // asked for, the state, the program, the environment, or whether the process exists.
    const Case cases[] = {
        {10, ":5", true, "this program, same display"},
        {10, "unix:5.1", true, "the same display by another name"},
        {10, ":6", false, "another display"},
        {11, ":5", false, "a zombie"},
        {16, ":5", false, "dead"},
        {12, ":5", false, "another program under the id"},
        {13, ":5", true, "this program, replaced by an update while it runs"},
        {14, ":5", false, "on no X display"},
        {15, ":5", false, "its environment can't be read"},
        {99, ":5", false, "no such process"},
    };
    for (const auto& c : cases) EXPECT_EQ(runningCopyOnDisplay(c.pid, c.display, root), c.copy) << c.why;
}

TEST(ProcessLiveness, XDisplayNames) {
    // The part after the dot is the screen, which does not make another display.
    EXPECT_TRUE(sameXDisplay(":0", ":0.0"));
    // "unix" as host means the local display, the same as no host.
    EXPECT_TRUE(sameXDisplay("unix:3", ":3"));
    EXPECT_TRUE(sameXDisplay("host:1.0", "host:1"));
    // The display number is compared whole, so 1 is not taken for the start of 10.
    EXPECT_FALSE(sameXDisplay(":1", ":10"));
    EXPECT_FALSE(sameXDisplay("host:1", ":1"));
    // A name without a display number matches nothing, not even itself, so two unset displays
    // don't count as the same one.
    EXPECT_FALSE(sameXDisplay("", ""));
    EXPECT_FALSE(sameXDisplay("nonsense", "nonsense"));
}

} // namespace
} // namespace vistrel::os::process
