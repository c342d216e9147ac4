// The reconnect watcher's body: its command line, waiting for a process, switching
// displays back on (at their old places) on the sim machine.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include "os/process/process.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/connection/reconnect_watcher.hpp"
#include "tests/services/connection/connection_fixture.hpp"
#include "tests/support/poll.hpp"

using namespace vistrel;
namespace W = vistrel::ReconnectWatcher;

namespace {

using Args = std::vector<std::string>;

TEST(ReconnectWatcherArguments, ParseAsTheEntryDoes) {
    struct Case {
        Args arguments;
        std::optional<W::Request> expected;
    };
    // In the second case the empty pieces, "x", -4 and 4294967296 (2^32) are dropped, while
    // 4294967295, the largest 32-bit id, stays. A bad id costs only itself, but a bad pid voids
    // the request: 2147483648 is one above the largest signed 32-bit number. A missing id list
    // also gives no request, an empty one gives a request without ids.
    const std::vector<Case> cases = {
        {{"vistrel", "--reconnect-displays-after", "812", "2,3"}, W::Request{812, {2, 3}}},
        {{"vistrel", "--reconnect-displays-after", "812", ",2,,x,3,-4,4294967296,4294967295,"},
         W::Request{812, {2, 3, 4294967295u}}},
        {{"vistrel", "--reconnect-displays-after", "812", "", "extra"}, W::Request{812, {}}},
        {{"vistrel", "-x", "--reconnect-displays-after", "-7", "1"}, W::Request{-7, {1}}},
        {{"vistrel", "--reconnect-displays-after", "abc", "2"}, std::nullopt},
        {{"vistrel", "--reconnect-displays-after", "2147483648", "2"}, std::nullopt},
        {{"vistrel", "--reconnect-displays-after", "812"}, std::nullopt},
        {{"vistrel", "display", "list"}, std::nullopt},
        {{"vistrel"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments) joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(W::parse(c.arguments), c.expected);
    }
    EXPECT_EQ(W::arguments(812, {2, 3}), (Args{"--reconnect-displays-after", "812", "2,3"}));
    Args line{"vistrel"};
    // arguments() leaves out the program name, so it is put in front before the line is parsed
    // back.
    for (auto& a : W::arguments(99, {7})) line.push_back(a);
    EXPECT_EQ(W::parse(line), (W::Request{99, {7}}));
}

TEST(ReconnectWatcherWait, ReturnsWhenTheProcessEnds) {
    // Timed from before the fork: the child's 150 ms run from after it, whatever the scheduler does
    // with this thread meanwhile.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips the exit handlers and buffered output it copied
    // from the test program.
    if (child == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ::_exit(0);
    }
    // A reaper stands in for the owner's parent; the wait must not depend on it.
    std::thread reaper([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    });
    W::waitForExit(child);
    const auto waited = std::chrono::steady_clock::now() - start;
    reaper.join();
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    // A wide upper limit: it catches a wait that hangs without failing on a slow machine.
    EXPECT_LT(waited, std::chrono::seconds(10));

    // Gone already, or no process at all: at once.
    W::waitForExit(child);
    // For kill() a pid of -1 means every process it may signal, yet here it has to count as
    // already ended.
    W::waitForExit(-1);
}

TEST(ReconnectWatcherPlaces, RoundTripAndRefuseForeignFiles) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("places.json")).toStdString();
    // One place to the left of the origin with a mode, and one with a fractional corner and no
    // mode, so both forms go through the file.
    const std::map<std::uint32_t, W::Place> places = {{2, {{-1920, 0}, 11}}, {3, {{1440.5, 20}, std::nullopt}}};
    ASSERT_TRUE(W::writePlaces(path, places));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write the file; the next check shows that reading depends on
    // this.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(W::readPlaces(path), places);

    ::chmod(path.c_str(), 0622);
    EXPECT_TRUE(W::readPlaces(path).empty()) << "a file others may write says nothing";
    ::chmod(path.c_str(), 0600);

    // Truncating keeps the file's mode at 0600, so what follows tests the contents and not the
    // permissions.
    QFile broken(QString::fromStdString(path));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(R"([{"id": 2, "x": 1}, {"id": -1, "x": 0, "y": 0}, {"id": 5, "x": 3, "y": 4, "mode": 1.5}, 7])");
    broken.close();
    const auto read = W::readPlaces(path);
    // Four entries give two places: id -1 and the bare 7 are skipped. Display 2 stays with an
    // empty place, and display 5 keeps its corner but loses the mode 1.5, which is not a whole
    // number.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.at(2), W::Place{}) << "half a corner is none";
    EXPECT_EQ(read.at(5), (W::Place{{3, 4}, std::nullopt}));

    // Writing no places removes the file instead of leaving an empty list.
    ASSERT_TRUE(W::writePlaces(path, {}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

// A run that has ended is gone although its parent has not reaped it yet: the next start
// takes up its places (and a running one's are left alone).
TEST(ReconnectWatcherPlaces, ARunThatEndedButIsNotReapedYetLeavesItsPlacesToTheNextStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Saved because places files are looked up under this folder; pointing it at the temporary one
    // keeps files of real runs out of the counts below.
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0) ::_exit(0);
    // Without a waitpid the ended child stays a zombie: it no longer runs, but its pid still
    // exists. A check for existence alone would take its places for those of a live run.
    ASSERT_TRUE(test::pollUntil([&] { return !os::process::running(zombie); }));
    ASSERT_TRUE(os::process::exists(zombie)) << "not reaped yet";
    const std::map<std::uint32_t, W::Place> places = {{2, {{-1920, 0}, 11}}};
    ASSERT_TRUE(W::writePlaces(W::placesFilePath(zombie).value(), places));
    // The test's own pid stands for a run that is still going.
    ASSERT_TRUE(W::writePlaces(W::placesFilePath(::getpid()).value(), {{3, {{0, 0}, 12}}}));

    EXPECT_EQ(W::orphanedPlaces(), places);
    // Reading the orphaned places left the file there, so one is still counted here; the running
    // process's file is not.
    EXPECT_EQ(W::removeOrphanedPlaces(), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(W::placesFilePath(zombie).value())));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(W::placesFilePath(::getpid()).value())));
    ::waitpid(zombie, nullptr, 0);
    // A null value means the variable was not set, which differs from being set to nothing, so it
    // is removed again.
    if (old.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", old);
}

class ReconnectWatcherRun : public ::testing::Test {
protected:
    void SetUp() override {
        testing_connection::app();
        machine = os::sim::Machine::create(os::sim::parseRig(testing_connection::threeDisplayRig(), "test"));
        ASSERT_TRUE(dir.isValid());
        // Sends the places files of these tests to the temporary folder.
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    }
    void switchOff(std::uint32_t id) {
        // Goes through the machine's own configuration, without the refusing wrapper used by
        // ConnectionTest.
        auto t = machine->backend()->configuration->begin();
        ASSERT_TRUE(t->setEnabled(id, false));
        ASSERT_TRUE(t->complete(os::ConfigScope::session));
    }
    bool online(std::uint32_t id) const {
        const auto ids = machine->onlineIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    QTemporaryDir dir;
    std::shared_ptr<os::sim::Machine> machine;
};

TEST_F(ReconnectWatcherRun, WaitsForTheOwnerThenSwitchesTheValidIdsOnForTheSession) {
    switchOff(2);
    switchOff(3);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::_exit(0);
    }
    std::thread reaper([owner] {
        int status = 0;
        ::waitpid(owner, &status, 0);
    });
    bool madeBackend = false;
    // The empty piece and "junk" are dropped while parsing. 77 is a valid number with no display
    // behind it; it neither stops the others nor changes the status.
    const int status = W::run({"vistrel", "--reconnect-displays-after", std::to_string(owner), "2,,junk,3,77"}, [&] {
        madeBackend = true;
        // The backend is asked for before anything is switched on, so display 2 must still be off
        // here.
        EXPECT_FALSE(online(2));
        return machine->backend();
    });
    reaper.join();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(madeBackend);
    EXPECT_TRUE(online(2));
    EXPECT_TRUE(online(3));
    // Looks at every recorded switch-on, so a single one made with a wider scope than the session
    // fails the test.
    for (const auto& change : machine->changes()) {
        if (change.operation == "enabled" && change.value == true) {
            EXPECT_EQ(change.scope, std::optional<os::ConfigScope>(os::ConfigScope::session));
        }
    }
}

TEST_F(ReconnectWatcherRun, PutsDisplaysBackAtTheirPlacesAndRemovesTheFile) {
    // 2 goes off; then another program moves 3 into its slot. The watcher puts 2 back where
    // it was and in the mode it had; a place that no longer fits still brings it back.
    auto t = machine->backend()->configuration->begin();
    // Mode 12 is not the native one, so finding it again later shows that the mode was restored
    // and not just defaulted.
    ASSERT_TRUE(t->setMode(2, 12));
    ASSERT_TRUE(t->complete(os::ConfigScope::session));
    switchOff(2);
    ASSERT_TRUE(machine->setOriginExternally(3, {1440, 0}));
    // With -1 as the owner there is nothing to wait for, and the same number picks the places file
    // that run() reads.
    const auto path = W::placesFilePath(-1);
    ASSERT_TRUE(path);
    // At mode 12 the display is 1280 wide, so an x of -1280 puts its right edge against the main
    // display at 0. Display 3 has a place here too, but the command line names only 2.
    ASSERT_TRUE(W::writePlaces(*path, {{2, {{-1280, 0}, 12}}, {3, {{0, 0}, 999}}}));

    EXPECT_EQ(W::run({"vistrel", "--reconnect-displays-after", "-1", "2"}, [&] { return machine->backend(); }), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(W::placesFilePath(-1).value())));
    ASSERT_TRUE(online(2));
    EXPECT_EQ(machine->display(2)->rig.mode, 12);
    EXPECT_EQ(machine->display(2)->rig.origin.x, -1280);

    // A mode the display does not have: the place is dropped, the display still comes back.
    switchOff(3);
    // Display 3 has mode 21 alone, so 999 cannot be set. True here means the display is on, not
    // that its place was kept.
    EXPECT_TRUE(W::switchOn(*machine->backend()->configuration, 3, W::Place{{0, 0}, 999}));
    EXPECT_TRUE(online(3));
    W::writePlaces(*path, {});
}

TEST_F(ReconnectWatcherRun, WithoutABackendItStillEndsWithZero) {
    // A backend that is null and a factory that throws both end in 0. Only a command line that
    // does not parse gives -1, so a caller can tell the two apart.
    EXPECT_EQ(W::run({"vistrel", "--reconnect-displays-after", "-1", "2"}, [] { return nullptr; }), 0);
    EXPECT_EQ(W::run({"vistrel", "--reconnect-displays-after", "-1", "2"},
                     []() -> std::shared_ptr<os::Backend> { throw std::runtime_error("rig"); }),
              0);
    EXPECT_EQ(W::run({"vistrel", "--reconnect-displays-after", "x", "2"}, [] { return nullptr; }), -1);
}

TEST(WatcherProcessLaunch, StartsDetachedFromTheStreamsAndTerminates) {
    QTemporaryDir dir;
    const std::string marker = dir.filePath(QStringLiteral("args")).toStdString();
    // /bin/sh stands in for the executable: it records its arguments and waits.
    auto process = launchWatcherProcess("/bin/sh", {"-c", "echo \"$0 $1\" > " + marker + "; exec sleep 30", "a", "b"});
    ASSERT_NE(process, nullptr);
    // The shell makes the file before it writes to it: wait for the words, not the file.
    EXPECT_TRUE(test::pollUntil([&] { return QFileInfo(QString::fromStdString(marker)).size() > 0; }));
    // A signal sent to the test's process group therefore does not reach the watcher.
    EXPECT_EQ(::getpgid(process->pid()), process->pid()) << "its own process group";
    // The shell replaced itself with sleep through exec, so this pid is the sleeping process and
    // no child is left behind.
    process->terminate();
    // Signal 0 only asks whether the pid exists. A zombie would still answer, so a failure shows
    // that terminate() also collected the process.
    EXPECT_NE(::kill(process->pid(), 0), 0) << "ended and reaped";
    QFile args(QString::fromStdString(marker));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // With sh -c the words after the script become $0 and $1, so "a b" shows that both arrived in
    // order.
    EXPECT_EQ(args.readAll().trimmed(), QByteArray("a b"));
    // Without an executable path there is no process object to hold.
    EXPECT_EQ(launchWatcherProcess("", {"x"}), nullptr);
}

} // namespace
