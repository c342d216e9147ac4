// The crash path of switching displays off, end to end: the real executable switches a
// display off, is killed with SIGKILL, and the reconnect watcher it left behind switches the
// display back on and exits with 0. On the dummy X server that is visible in xrandr; on sim
// the machine keeps its switched-off displays in a session file (VISTREL_SIM_SESSION) that
// outlives the process, which is where the watcher finds them (docs/reconnect-watcher.md).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>

#include <SQLiteCpp/SQLiteCpp.h>

#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/e2e/harness.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/os/x11/xrandr_checks.hpp"
#include "tests/support/poll.hpp"

namespace vistrel::e2e {
namespace {

std::vector<std::string> commandLine(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<std::string> words;
    for (const QByteArray& w : file.readAll().split('\0'))
        if (!w.isEmpty()) words.push_back(w.toStdString());
    return words;
}

// The watcher of `owner`: its process id and its arguments after the executable.
std::optional<std::pair<pid_t, std::vector<std::string>>> findWatcher(qint64 owner) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        auto words = commandLine(pid);
        // An empty list (only tables to put back) leaves no word of its own.
        if (words.size() >= 3 && words[1] == "--reconnect-displays-after" && words[2] == std::to_string(owner))
            return std::make_pair(pid, std::vector<std::string>(words.begin() + 1, words.end()));
    }
    return std::nullopt;
}

// The watcher of `owner` once it runs; a loaded machine starts it slowly (up to 30 s).
std::optional<std::pair<pid_t, std::vector<std::string>>> waitForWatcher(qint64 owner) {
    std::optional<std::pair<pid_t, std::vector<std::string>>> watcher;
    test::pollUntil([&] { return (watcher = findWatcher(owner)).has_value(); }, std::chrono::seconds(30),
                    std::chrono::milliseconds(20));
    return watcher;
}

// What /proc/<pid>/stat says of a process: its name (at most 15 bytes of its program's
// file name), its state letter ('Z' for a zombie) and its parent. Nothing when it is gone.
struct ProcessStat {
    std::string name;
    char state = 0;
    pid_t parent = 0;
};

std::optional<ProcessStat> processStat(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = file.readAll();
    const auto open = line.indexOf('(');
    const auto close = line.lastIndexOf(')');
    if (open < 0 || close < open) return std::nullopt;
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest[0].isEmpty()) return std::nullopt;
    return ProcessStat{line.mid(open + 1, close - open - 1).toStdString(), rest[0].at(0), static_cast<pid_t>(rest[1].toInt())};
}

// This process's children named `name` that have ended and wait to be reaped, but `except`.
std::vector<pid_t> endedChildrenNamed(const std::string& name, qint64 except) {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number || pid == except) continue;
        const auto stat = processStat(pid);
        if (stat && stat->parent == ::getpid() && stat->state == 'Z' && stat->name == name) found.push_back(pid);
    }
    return found;
}

// Waits for the watcher of `owner` (ended or killed), reparented to this process (a child
// subreaper), to end and answers its exit status. The program starts a fresh watcher before
// it ends the old one whenever it updates the watcher, so the one first seen may have been
// replaced: every watcher of `owner` seen meanwhile is followed, and one that was ended by a
// signal or is no longer ours gives way to the others. The one running last may even have
// ended before it was ever seen; as a zombie it has no command line left to know it by,
// only its name, so once none is left to follow, an ended child of that name is taken.
std::optional<int> reapWatcher(qint64 owner, pid_t pid, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    const auto first = processStat(pid);
    const std::string name = first ? first->name : std::string("vistrel-watcher");
    std::set<pid_t> followed{pid};
    // The exit status; kRunning, or kGone when it was killed (replaced) or is not ours to reap.
    constexpr int kRunning = -1;
    constexpr int kGone = -2;
    const auto reap = [](pid_t child) {
        int status = 0;
        const pid_t r = ::waitpid(child, &status, WNOHANG);
        if (r == 0) return kRunning;
        return r == child && WIFEXITED(status) ? WEXITSTATUS(status) : kGone;
    };
    while (!deadline.hasExpired()) {
        if (const auto current = findWatcher(owner)) followed.insert(current->first);
        for (auto it = followed.begin(); it != followed.end();) {
            const int result = reap(*it);
            if (result >= 0) return result;
            it = result == kRunning ? std::next(it) : followed.erase(it);
        }
        if (followed.empty()) {
            if (findWatcher(owner)) continue;
            for (const pid_t ended : endedChildrenNamed(name, owner))
                if (const int result = reap(ended); result >= 0) return result;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

class App {
public:
    explicit App(QProcessEnvironment env) { process_.setProcessEnvironment(std::move(env)); }
    ~App() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool start() {
        process_.start(executable(), {});
        return process_.waitForStarted(10000) && waitForLog(QStringLiteral("display services started"));
    }
    bool waitForLog(const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        QDeadlineTimer deadline(timeout);
        while (true) {
            log_ += QString::fromUtf8(process_.readAllStandardError());
            if (log_.contains(text)) return true;
            if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) return false;
            process_.waitForReadyRead(50);
        }
    }
    void killHard() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(5000);
    }
    bool quit() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        return process_.waitForFinished(60000) && process_.exitStatus() == QProcess::NormalExit;
    }
    qint64 pid() const { return process_.processId(); }
    QString log() {
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return log_;
    }

private:
    QProcess process_;
    QString log_;
};

Finished client(const QProcessEnvironment& env, const QStringList& words) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(executable(), QStringList{QStringLiteral("display")} + words);
    Finished result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.crashed = true;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

std::vector<std::string> journalDetails(const Home& home) {
    SQLite::Database db(home.databasePath().toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT detail FROM display_journal WHERE kind = 'disconnected' ORDER BY id");
    std::vector<std::string> details;
    while (query.executeStep()) details.push_back(query.getColumn(0).getString());
    return details;
}

// The displays the sim session file lists as switched off.
std::vector<int> sessionOff(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    auto value = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    std::vector<int> ids;
    if (value.is_object() && value.contains("switchedOff"))
        for (const auto& id : value["switchedOff"]) ids.push_back(id.get<int>());
    return ids;
}

// Whether the running sim machine shows display `id` (its control socket's "state").
std::optional<bool> simOnline(const Home& home, int id) {
    QLocalSocket socket;
    socket.connectToServer(home.simControlPath());
    if (!socket.waitForConnected(2000)) return std::nullopt;
    socket.write("{\"command\": \"state\"}\n");
    socket.waitForBytesWritten(2000);
    QDeadlineTimer deadline(5000);
    while (!socket.canReadLine() && !deadline.hasExpired()) socket.waitForReadyRead(100);
    auto reply = nlohmann::json::parse(socket.readLine().toStdString(), nullptr, false);
    if (!reply.is_object() || !reply.contains("state")) return std::nullopt;
    for (const auto& d : reply["state"]["displays"])
        if (d.value("id", -1) == id) return d.value("online", false);
    return std::nullopt;
}

// The "Gamma:" and "Brightness:" lines `xrandr --verbose` reports for an output.
std::string colourLines(const test::XorgDummy& server, const std::string& output) {
    const auto verbose = server.xrandr({"--verbose"});
    const auto at = verbose.out.find(output + " connected");
    if (at == std::string::npos) return {};
    const auto from = verbose.out.find("Gamma:", at);
    const auto b = verbose.out.find("Brightness:", at);
    if (from == std::string::npos || b == std::string::npos) return {};
    return verbose.out.substr(from, verbose.out.find('\n', b) - from);
}

// The colour-table records in the runtime folder.
QStringList tableRecords(const Home& home) {
    return QDir(home.runtimeFolder()).entryList({QStringLiteral("*.gamma-*")}, QDir::Files | QDir::System);
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie); 0 when it is gone.
char processState(qint64 pid) {
    const auto stat = processStat(pid);
    return stat ? stat->state : 0;
}

// An environment that runs the program on the dummy server, with the x11 backend.
QProcessEnvironment onDummyServer(const test::XorgDummy& server, const Home& home) {
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("VISTREL_BACKEND"), QStringLiteral("x11"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.displayName()));
    env.remove(QStringLiteral("VISTREL_SIM_CONTROL"));
    return env;
}

// Three outputs of the dummy server, DUMMY2 at 0+540, DUMMY0 (main) at 1280+540 and DUMMY1
// at 3200+0, and an environment that runs the program on them; empty when xrandr failed.
QProcessEnvironment onThreeDummyOutputs(test::XorgDummy& server, const Home& home) {
    if (!server.connectOutputs(3)) return {};
    if (server.xrandr({"--output", "DUMMY2", "--mode", "1280x1024", "--pos", "0x540", "--output", "DUMMY0", "--mode",
                       "1920x1080", "--pos", "1280x540", "--primary", "--output", "DUMMY1", "--mode", "1920x1080",
                       "--pos", "3200x0"})
            .status != 0)
        return {};
    return onDummyServer(server, home);
}

class ConnectionEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureApplication("test_e2e_connection");
        // Orphans of the applications these tests kill come to this process, so the
        // watcher's exit status can be read.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    // A first run makes the database; commands are then turned on in it.
    void prepare(const QProcessEnvironment& env) {
        App first(env);
        ASSERT_TRUE(first.start()) << first.log().toStdString();
        ASSERT_TRUE(first.quit());
        storeSetting(home, "displays_automation", "1");
    }

    Home home;
};

TEST_F(ConnectionEndToEnd, OnSimTheWatcherSwitchesAKilledApplicationsDisplayBackOn) {
    QProcessEnvironment env = home.environment();
    const QString session = home.path() + QStringLiteral("/sim-session.json");
    env.insert(QStringLiteral("VISTREL_SIM_SESSION"), session);
    prepare(env);
    App app(env);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    EXPECT_EQ(simOnline(home, 3), std::optional<bool>(true));

    const Finished off = client(env, {QStringLiteral("set"), QStringLiteral("name=ZW24 Office"), QStringLiteral("connected=off")});
    ASSERT_EQ(off.exitCode, 0) << off.out.toStdString() << off.err.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("display 3 switched off"))) << app.log().toStdString();
    EXPECT_EQ(simOnline(home, 3), std::optional<bool>(false));
    EXPECT_EQ(sessionOff(session), std::vector<int>{3});
    EXPECT_EQ(journalDetails(home), std::vector<std::string>{"3"});

    const qint64 owner = app.pid();
    const auto watcher = waitForWatcher(owner);
    ASSERT_TRUE(watcher) << "no watcher runs";
    EXPECT_EQ(watcher->second, (std::vector<std::string>{"--reconnect-displays-after", std::to_string(app.pid()), "3"}));

    app.killHard();
    EXPECT_EQ(reapWatcher(owner, watcher->first, std::chrono::seconds(60)), std::optional<int>(0));
    EXPECT_TRUE(sessionOff(session).empty()) << "the watcher switched it back on";
    EXPECT_EQ(journalDetails(home), std::vector<std::string>{"3"}) << "the row outlives the crash";

    // The next start finds the display on, replays the row and forgets it.
    App next(env);
    ASSERT_TRUE(next.start()) << next.log().toStdString();
    EXPECT_EQ(simOnline(home, 3), std::optional<bool>(true));
    EXPECT_TRUE(journalDetails(home).empty());
    EXPECT_FALSE(findWatcher(next.pid())) << "nothing is off, so no watcher";
    EXPECT_TRUE(next.quit());
}

TEST_F(ConnectionEndToEnd, OnSimWithoutASessionTheJournalIsReplayedAtTheNextStart) {
    const QProcessEnvironment env = home.environment();
    prepare(env);
    App app(env);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    const Finished off = client(env, {QStringLiteral("set"), QStringLiteral("name=ZW24 Office"), QStringLiteral("connected=off")});
    ASSERT_EQ(off.exitCode, 0) << off.out.toStdString() << off.err.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("display 3 switched off"))) << app.log().toStdString();
    const qint64 owner = app.pid();
    const auto watcher = waitForWatcher(owner);
    ASSERT_TRUE(watcher) << "no watcher runs";
    app.killHard();
    // Its fresh machine has nothing off; it still ends as a watcher does.
    EXPECT_EQ(reapWatcher(owner, watcher->first, std::chrono::seconds(60)), std::optional<int>(0));
    EXPECT_EQ(journalDetails(home), std::vector<std::string>{"3"});
    App next(env);
    ASSERT_TRUE(next.start()) << next.log().toStdString();
    EXPECT_TRUE(journalDetails(home).empty());
    EXPECT_TRUE(next.quit());
}

TEST_F(ConnectionEndToEnd, OnTheDummyXServerAKilledApplicationsDisplayComesBackAtItsPlace) {
    test::XorgDummy server;
    if (!server.start()) GTEST_SKIP() << "no Xorg with the dummy driver here: " << server.error();
    ASSERT_TRUE(server.connectOutputs(3));
    ASSERT_EQ(server.xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output",
                             "DUMMY1", "--mode", "1280x1024", "--pos", "1920x0", "--output", "DUMMY2", "--mode",
                             "1024x768", "--pos", "3200x0"})
                  .status,
              0);
    const auto before = server.output("DUMMY1");
    ASSERT_TRUE(before && before->on);

    const QProcessEnvironment env = onDummyServer(server, home);
    prepare(env);
    App app(env);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(app.log().contains(QStringLiteral("running on the x11 backend"))) << app.log().toStdString();

    const Finished off = client(env, {QStringLiteral("set"), QStringLiteral("name=DUMMY1"), QStringLiteral("connected=off")});
    ASSERT_EQ(off.exitCode, 0) << off.out.toStdString() << off.err.toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("switched off"))) << app.log().toStdString();
    const auto gone = server.output("DUMMY1");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->on) << "switched off, it has no place on the screen";

    const qint64 owner = app.pid();
    const auto watcher = waitForWatcher(owner);
    ASSERT_TRUE(watcher) << "no watcher runs";

    app.killHard();
    EXPECT_EQ(reapWatcher(owner, watcher->first, std::chrono::seconds(60)), std::optional<int>(0));
    const auto back = server.output("DUMMY1");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->on);
    EXPECT_EQ(back->x, before->x);
    EXPECT_EQ(back->y, before->y);
    EXPECT_EQ(back->currentMode, before->currentMode);
    const auto right = server.output("DUMMY2");
    ASSERT_TRUE(right && right->on);
    EXPECT_EQ(right->x, 3200) << "the others stay where they were";
}

TEST_F(ConnectionEndToEnd, OnTheDummyXServerTwoDisplaysSwitchedOffComeBackAsTheyWereOnRequestAndAtQuit) {
    test::XorgDummy server;
    if (!server.start()) GTEST_SKIP() << "no Xorg with the dummy driver here: " << server.error();
    const QProcessEnvironment env = onThreeDummyOutputs(server, home);
    ASSERT_FALSE(env.isEmpty());
    const auto before = server.query();
    prepare(env);
    for (const bool atQuit : {false, true}) {
        SCOPED_TRACE(atQuit ? "at quit" : "set connected=on");
        App app(env);
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        for (const char* name : {"DUMMY0", "DUMMY1"}) {
            const Finished off = client(env, {QStringLiteral("set"), QStringLiteral("name=") + QLatin1String(name),
                                              QStringLiteral("connected=off")});
            ASSERT_EQ(off.exitCode, 0) << name << off.out.toStdString() << off.err.toStdString();
            ASSERT_FALSE(server.output(name)->on) << name;
        }
        if (atQuit) {
            ASSERT_TRUE(app.quit()) << app.log().toStdString();
        } else {
            const Finished on = client(env, {QStringLiteral("set"), QStringLiteral("connected=on")});
            ASSERT_EQ(on.exitCode, 0) << on.out.toStdString() << on.err.toStdString();
        }
        test::expectOutputsAsBefore(server, before);
        if (!atQuit) {
            ASSERT_TRUE(app.quit());
        }
    }
}

// The killed application stays a zombie (nobody reaps it) while its watcher runs: the
// watcher still takes it for dead and puts the display's own table back.
TEST_F(ConnectionEndToEnd, OnTheDummyXServerTheWatcherPutsTheTablesBackThoughTheKilledApplicationIsNotReaped) {
    test::XorgDummy server;
    if (!server.start()) GTEST_SKIP() << "no Xorg with the dummy driver here: " << server.error();
    const QProcessEnvironment env = onThreeDummyOutputs(server, home);
    ASSERT_FALSE(env.isEmpty());
    prepare(env);
    App app(env);
    ASSERT_TRUE(app.start()) << app.log().toStdString();

    const Finished dim = client(env, {QStringLiteral("set"), QStringLiteral("name=DUMMY1"), QStringLiteral("brightness=40%")});
    ASSERT_EQ(dim.exitCode, 0) << dim.out.toStdString() << dim.err.toStdString();
    EXPECT_LT(reportedBrightness(server, "DUMMY1").value_or(1), 0.6);
    const qint64 owner = app.pid();
    const auto watcher = waitForWatcher(owner);
    ASSERT_TRUE(watcher) << "a table of ours is on screen, so a watcher runs";
    EXPECT_EQ(tableRecords(home).size(), 1);

    ::kill(static_cast<pid_t>(owner), SIGKILL);
    EXPECT_EQ(reapWatcher(owner, watcher->first, std::chrono::seconds(60)), std::optional<int>(0));
    EXPECT_EQ(processState(owner), 'Z') << "the application was not reaped while the watcher ran";
    EXPECT_NEAR(reportedBrightness(server, "DUMMY1").value_or(-1), 1.0, 0.01);
    EXPECT_TRUE(tableRecords(home).isEmpty()) << tableRecords(home).join(' ').toStdString();
    app.killHard(); // reaps it
}

// A quit with a display switched off and another inverted: the displays come back on
// first, then every table is the display's own, and no record is left.
TEST_F(ConnectionEndToEnd, OnTheDummyXServerAQuitPutsEveryTableBackAfterTheDisplaysAreOn) {
    test::XorgDummy server;
    if (!server.start()) GTEST_SKIP() << "no Xorg with the dummy driver here: " << server.error();
    const QProcessEnvironment env = onThreeDummyOutputs(server, home);
    ASSERT_FALSE(env.isEmpty());
    prepare(env);
    App app(env);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    const std::string plain = colourLines(server, "DUMMY0");

    for (const QStringList& words :
         {QStringList{QStringLiteral("set"), QStringLiteral("name=DUMMY0"), QStringLiteral("invert=on")},
          QStringList{QStringLiteral("set"), QStringLiteral("name=DUMMY1"), QStringLiteral("brightness=50%")},
          QStringList{QStringLiteral("set"), QStringLiteral("name=DUMMY1"), QStringLiteral("connected=off")}}) {
        const Finished done = client(env, words);
        ASSERT_EQ(done.exitCode, 0) << words.join(' ').toStdString() << ": " << done.out.toStdString()
                                    << done.err.toStdString();
    }
    ASSERT_TRUE(app.waitForLog(QStringLiteral("switched off"))) << app.log().toStdString();
    EXPECT_NE(colourLines(server, "DUMMY0"), plain) << "inverted";

    ASSERT_TRUE(app.quit()) << app.log().toStdString();
    const auto back = server.output("DUMMY1");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->on);
    for (const char* output : {"DUMMY0", "DUMMY1", "DUMMY2"})
        EXPECT_NEAR(reportedBrightness(server, output).value_or(-1), 1.0, 0.01) << output;
    EXPECT_EQ(colourLines(server, "DUMMY0"), plain);
    EXPECT_TRUE(tableRecords(home).isEmpty()) << tableRecords(home).join(' ').toStdString();
}

} // namespace
} // namespace vistrel::e2e
