// Which processes count as the user's own in this graphical session: read from a made-up
// /proc tree, so that other users and other sessions can be shown.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/process/process.hpp"

namespace vistrel::os::process {
namespace {

namespace fs = std::filesystem;

struct FakeProc {
    fs::path root;
    FakeProc() {
        root = fs::temp_directory_path() / ("vistrel-proc-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~FakeProc() { fs::remove_all(root); }

    // `environment` empty: the file can't be read (another user's process).
    void add(int pid, const std::string& comm, uid_t user, const std::vector<std::string>& environment) const {
        const fs::path folder = root / std::to_string(pid);
        fs::create_directories(folder);
        std::ofstream(folder / "comm") << comm << "\n";
        std::ofstream(folder / "status") << "Name:\t" << comm << "\nUid:\t" << user << "\t" << user << "\t" << user
                                         << "\t" << user << "\nGid:\t100\n";
        if (environment.empty()) return;
        std::ofstream env(folder / "environ", std::ios::binary);
        for (const std::string& entry : environment) env << entry << '\0';
    }
};

TEST(SessionProcesses, OnlyTheUsersOwnInTheSameGraphicalSession) {
    FakeProc proc;
    const uid_t me = 1000, other = 1001;
    proc.add(12, "gammastep", other, {}); // another user's: never counted
    proc.add(30, "redshift", me, {"HOME=/home/a", "DISPLAY=:1", "XDG_SESSION_ID=7"}); // another display
    proc.add(31, "clight", me, {"DISPLAY=:0", "XDG_SESSION_ID=9"}); // another session on the same display
    proc.add(40, "sct", me, {"DISPLAY=:0", "XDG_SESSION_ID=3"});
    proc.add(41, "wlsunset", me, {"DISPLAY=:0"}); // a user service: no session id, same display
    proc.add(42, "xflux", me, {}); // environment unreadable: the user decides
    proc.add(43, "ddcui", me, {"PATH=/usr/bin"}); // names neither
    fs::create_directories(proc.root / "self");
    std::ofstream(proc.root / "uptime") << "1.0\n";

    const ProcessSession session{me, "3", ":0"};
    EXPECT_EQ(sessionProcessNames(session, proc.root.string()),
              (std::vector<std::string>{"sct", "wlsunset", "xflux", "ddcui"}));

    // Where this process names no session or display, the user alone decides.
    EXPECT_EQ(sessionProcessNames(ProcessSession{me, "", ""}, proc.root.string()),
              (std::vector<std::string>{"redshift", "clight", "sct", "wlsunset", "xflux", "ddcui"}));
    EXPECT_EQ(sessionProcessNames(ProcessSession{other, "3", ":0"}, proc.root.string()),
              (std::vector<std::string>{"gammastep"}));
    EXPECT_TRUE(sessionProcessNames(session, (proc.root / "missing").string()).empty());
}

TEST(SessionProcesses, ThisProcessIsAmongItsOwnSession) {
    const ProcessSession own = ownSession();
    EXPECT_EQ(own.user, ::getuid());
    std::ifstream comm("/proc/self/comm");
    std::string name;
    ASSERT_TRUE(std::getline(comm, name));
    const std::vector<std::string> names = sessionProcessNames();
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
}

} // namespace
} // namespace vistrel::os::process
