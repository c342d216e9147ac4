// The real executable on the simulated machine: start, database, quit signals and the
// clean-up, the second start that hands its link over, links queued at launch.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <vector>

#include "os/ipc/instance_lock.hpp"
#include "os/ipc/local_socket.hpp"
#include "tests/e2e/harness.hpp"
#include "tests/support/poll.hpp"

namespace vistrel::e2e {
namespace {

class ShellEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureApplication("test_e2e");
    }

    bool launchMarkerSet() const {
        QSettings prefs(home.preferencesPath(), QSettings::IniFormat);
        return prefs.contains(QStringLiteral("displays.applyingAtLaunch"));
    }



    Home home;
};

class QuitSignal : public ShellEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignal, StartsOnSimCreatesTheDatabaseAndCleansUpOnTheSignal) {
    ASSERT_TRUE(home.isValid());
    // A temporary folder of its own, to see what the program leaves there.
    const QString temporary = home.path() + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    QProcessEnvironment environment = home.environment();
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    const auto simRoots = [&] {
        return QDir(temporary).entryList({QStringLiteral("vistrel-sim-root-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    Instance app(home, {}, environment);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    // The simulated machine's file root is a temporary folder, made when first needed (the
    // main window's pages look for override files)...
    QDeadlineTimer made(std::chrono::seconds(30));
    while (simRoots().isEmpty() && !made.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(simRoots().size(), 1) << simRoots().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral("running on the sim backend"))) << app.log().toStdString();

    // The database was created with its tables.
    ASSERT_TRUE(QFile::exists(home.databasePath()));
    {
        SQLite::Database db(home.databasePath().toStdString(), SQLite::OPEN_READONLY);
        EXPECT_TRUE(db.tableExists("app_settings"));
        EXPECT_TRUE(db.tableExists("display_profile"));
        EXPECT_TRUE(db.tableExists("display_journal"));
    }
    // The launch marker is set while the saved settings are being applied...
    EXPECT_TRUE(launchMarkerSet());
    // ...and the machine answers on its control socket.
    const auto state = app.simControl({{"command", "state"}});
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->value("ok", false), true);

    // The signal runs the same clean-up as Quit, and the process ends normally.
    EXPECT_EQ(app.stop(GetParam()), 0) << app.log().toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral("clean-up done"))) << app.log().toStdString();
    EXPECT_FALSE(launchMarkerSet());
    // The instance socket is gone with the process...
    EXPECT_FALSE(QFile::exists(home.runtimeFolder() + QStringLiteral("/com.qelvora.vistrel.instance.sock")));
    // ...and so is the machine's file root.
    EXPECT_TRUE(simRoots().isEmpty()) << simRoots().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST_F(ShellEndToEnd, ASecondStartHandsItsLinkToTheRunningInstanceAndExits) {
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");

    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();

    const Finished second = runToEnd(home, {QStringLiteral("vistrel://display/get")});
    EXPECT_FALSE(second.crashed);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    // The second process did not start a program of its own.
    EXPECT_FALSE(second.err.contains(QStringLiteral("ready")));
    EXPECT_TRUE(app.waitForLog(QStringLiteral("link: get"))) << app.log().toStdString();

    // A link whose host differs only in letter case is ignored, and a second start with no
    // link just brings the window forward; both end at once.
    EXPECT_EQ(runToEnd(home, {QStringLiteral("vistrel://Display/get")}).exitCode, 0);
    EXPECT_EQ(runToEnd(home, {}).exitCode, 0);
    EXPECT_EQ(runToEnd(home, {QStringLiteral("--login-item")}).exitCode, 0);
    EXPECT_EQ(app.log().count(QStringLiteral("link: ")), 1) << app.log().toStdString();

    // A link longer than the running instance takes is refused for what it is.
    const Finished tooLong =
        runToEnd(home, {QStringLiteral("vistrel://display/get?pad=") + QString(70000, u'p')});
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_TRUE(tooLong.err.startsWith(QStringLiteral("vistrel: the link is too long"))) << tooLong.err.toStdString();
    EXPECT_EQ(app.log().count(QStringLiteral("link: ")), 1) << app.log().toStdString();

    // Automation is on, so the command-line client reaches the same instance.
    const Finished client = runToEnd(home, {QStringLiteral("display"), QStringLiteral("get")});
    EXPECT_EQ(client.exitCode, 0) << client.err.toStdString();

    EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST_F(ShellEndToEnd, LinksQueuedAtLaunchRunOnlyWhenAutomationIsOn) {
    ASSERT_EQ(createDatabase(home), "");
    const QStringList link{QStringLiteral("vistrel://display/get")};

    // Automation off (the default): the link is dropped without a word.
    {
        Instance app(home, link);
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        EXPECT_FALSE(app.log().contains(QStringLiteral("link: "))) << app.log().toStdString();
        const Finished client = runToEnd(home, {QStringLiteral("display"), QStringLiteral("get")});
        EXPECT_EQ(client.exitCode, 1);
        EXPECT_TRUE(client.err.contains(QStringLiteral("Vistrel isn't running"))) << client.err.toStdString();
        EXPECT_EQ(app.stop(SIGTERM), 0);
    }

    // Automation on: the queued link runs after the display services started.
    storeSetting(home, "displays_automation", "1");
    {
        Instance app(home, link);
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        const QString log = app.log();
        const auto services = log.indexOf(QStringLiteral("display services started"));
        const auto ran = log.indexOf(QStringLiteral("link: get"));
        ASSERT_GE(ran, 0) << log.toStdString();
        EXPECT_GT(ran, services);
        EXPECT_EQ(app.stop(SIGTERM), 0);
    }
}

TEST_F(ShellEndToEnd, QuittingSwitchesBackOnEveryDisplayItSwitchedOff) {
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();

    for (const char* name : {"name=ZW24 Office", "name=VT2720 Pro"}) {
        const Finished off =
            runToEnd(home, {QStringLiteral("display"), QStringLiteral("set"), QString::fromUtf8(name),
                            QStringLiteral("connected=off")});
        ASSERT_EQ(off.exitCode, 0) << off.out.toStdString() << off.err.toStdString();
    }
    ASSERT_TRUE(app.waitForLog(QStringLiteral("display 3 switched off"))) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("display 2 switched off"))) << app.log().toStdString();

    EXPECT_EQ(app.stop(SIGTERM), 0) << app.log().toStdString();
    const QString log = app.log();
    const auto done = log.indexOf(QStringLiteral("clean-up done"));
    ASSERT_GE(done, 0) << log.toStdString();
    for (const char* line : {"display 3 switched on: true", "display 2 switched on: true"}) {
        const auto at = log.indexOf(QString::fromUtf8(line));
        EXPECT_GE(at, 0) << line << "\n" << log.toStdString();
        EXPECT_LT(at, done) << line;
    }
    EXPECT_FALSE(launchMarkerSet());
    // Nothing is left in the journal for the next start to replay.
    SQLite::Database db(home.databasePath().toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM display_journal").getInt(), 0);
}

TEST_F(ShellEndToEnd, TheClientWithoutARunningInstanceSaysSo) {
    const Finished client = runToEnd(home, {QStringLiteral("display"), QStringLiteral("get")});
    EXPECT_EQ(client.exitCode, 1);
    EXPECT_EQ(client.err.trimmed(), QStringLiteral("Vistrel isn't running, or commands are turned off in Automation."));
}

TEST_F(ShellEndToEnd, TheWatcherModeIsDecidedBeforeAnythingStarts) {
    // The process the watcher waits for has already ended.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForStarted(5000));
    const QString pid = QString::number(gone.processId());
    ASSERT_TRUE(gone.waitForFinished(5000));
    // A well-formed watcher line never starts the application (no database appears).
    const Finished watcher = runToEnd(home, {QStringLiteral("--reconnect-displays-after"), pid, QStringLiteral("5,6")});
    EXPECT_EQ(watcher.exitCode, 0);
    EXPECT_FALSE(QFile::exists(home.databasePath()));
}

TEST_F(ShellEndToEnd, AWatcherForAnIdThatNamesNoProcessSwitchesOnAtOnceAndEnds) {
    // 0 and negative ids name process groups, the watcher's own among them: nothing to wait for.
    for (const char* pid : {"0", "-1", "-2147483648"}) {
        SCOPED_TRACE(pid);
        const Finished watcher = runToEnd(home, {QStringLiteral("--reconnect-displays-after"), QString::fromLatin1(pid),
                                                 QStringLiteral("2")},
                                          std::chrono::seconds(60));
        EXPECT_FALSE(watcher.crashed);
        EXPECT_EQ(watcher.exitCode, 0);
    }
}

// Starts `copies` copies at once in `environment`; every one but one must hand over to that
// one and end with 0; the survivor must get to "ready" and quit with 0 on SIGTERM.
// `wrapper`: a program (and its arguments) each copy is started through, e.g. to run it as
// another user. Without `socket` the survivor cannot listen: the others say so and end with 1.
void exactlyOneRuns(const QProcessEnvironment& environment, int copies, QStringList wrapper = {}, bool socket = true) {
    std::vector<std::unique_ptr<QProcess>> started;
    for (int i = 0; i < copies; ++i) {
        started.push_back(std::make_unique<QProcess>());
        started.back()->setProcessEnvironment(environment);
    }
    for (auto& copy : started) {
        if (wrapper.isEmpty()) copy->start(executable(), {});
        else copy->start(wrapper.first(), wrapper.mid(1) + QStringList{executable()});
    }
    const auto running = [&] {
        return std::count_if(started.begin(), started.end(),
                             [](const auto& copy) { return copy->state() != QProcess::NotRunning; });
    };
    // Every copy but one hands over to that one and ends.
    QDeadlineTimer deadline(std::chrono::seconds(120));
    while (running() > 1 && !deadline.hasExpired()) {
        for (auto& copy : started) copy->waitForFinished(20);
    }
    ASSERT_EQ(running(), 1);
    for (auto& copy : started) {
        if (copy->state() != QProcess::NotRunning) continue;
        const QString err = QString::fromUtf8(copy->readAllStandardError());
        EXPECT_EQ(copy->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy->exitCode(), socket ? 0 : 1) << err.toStdString();
        if (!socket) {
            EXPECT_TRUE(err.contains(QStringLiteral("cannot take requests from another start"))) << err.toStdString();
        }
        EXPECT_FALSE(err.contains(QStringLiteral(" ready"))) << err.toStdString();
    }
    auto survivor = std::find_if(started.begin(), started.end(),
                                 [](const auto& copy) { return copy->state() != QProcess::NotRunning; });
    QString log;
    while (!log.contains(QStringLiteral(" ready")) && !deadline.hasExpired() &&
           (*survivor)->state() != QProcess::NotRunning) {
        (*survivor)->waitForReadyRead(50);
        log += QString::fromUtf8((*survivor)->readAllStandardError());
    }
    EXPECT_TRUE(log.contains(QStringLiteral(" ready"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("another instance"))) << log.toStdString();
    ::kill(static_cast<pid_t>((*survivor)->processId()), SIGTERM);
    EXPECT_TRUE((*survivor)->waitForFinished(60000));
    EXPECT_EQ((*survivor)->exitCode(), 0);
}

TEST_F(ShellEndToEnd, OfCopiesStartedTogetherExactlyOneRuns) { exactlyOneRuns(home.environment(), 4); }

// The lock beside the instance socket cannot be taken: a link stands in its place, or a
// file of another user open to everybody. The lock in the data folder still lets exactly one
// copy run.
TEST_F(ShellEndToEnd, ExactlyOneRunsWhenTheLockBesideTheSocketCannotBeTaken) {
    const QString lock = QStringLiteral("/com.qelvora.vistrel.instance.lock");
    {
        SCOPED_TRACE("a link");
        Home linked;
        ASSERT_TRUE(QFile::link(linked.path() + QStringLiteral("/elsewhere"), linked.runtimeFolder() + lock));
        exactlyOneRuns(linked.environment(), 3);
    }
    {
        // Neither lock can be had: the socket alone decides, and a copy that finds another
        // answering there when it would listen hands over to it.
        SCOPED_TRACE("no lock at all");
        Home none;
        ASSERT_TRUE(QFile::link(none.path() + QStringLiteral("/elsewhere"), none.runtimeFolder() + lock));
        ASSERT_TRUE(QDir().mkpath(none.dataFolder()));
        ASSERT_TRUE(QFile::link(none.path() + QStringLiteral("/elsewhere2"), none.dataFolder() + QStringLiteral("/vistrel.lock")));
        exactlyOneRuns(none.environment(), 3);
    }
    if (::geteuid() != 0) return; // only root can give a file to another user, or be one
    {
        // An ordinary user whose runtime folder is 0500: no lock and no socket can be made
        // there (root would write there all the same, so the copies run as nobody). The
        // data folder's lock lets one run; the others learn it has no socket and end.
        SCOPED_TRACE("a runtime folder the user cannot write");
        Home readOnly;
        ASSERT_TRUE(QDir().mkpath(readOnly.dataFolder()));
        ASSERT_TRUE(QDir().mkpath(readOnly.configFolder()));
        ASSERT_EQ(std::system(("chown -R 65534:65534 " + readOnly.path().toStdString()).c_str()), 0);
        ASSERT_EQ(::chmod(readOnly.runtimeFolder().toLocal8Bit().constData(), 0500), 0);
        QProcessEnvironment environment = readOnly.environment();
        environment.insert(QStringLiteral("VISTREL_SIM_CONTROL"), readOnly.path() + QStringLiteral("/sim.sock"));
        exactlyOneRuns(environment, 3, {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                         QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                         QStringLiteral("--")},
                       false);
    }
    {
        SCOPED_TRACE("another user's file");
        Home foreign;
        const QByteArray path = (foreign.runtimeFolder() + lock).toLocal8Bit();
        QFile file(QString::fromLocal8Bit(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(path.constData(), 0666), 0);
        exactlyOneRuns(foreign.environment(), 3);
    }
}

// An ordinary user whose runtime folder is 0500 (no lock and no socket there) and whose data
// folder's lock is a dangling link: still exactly one copy runs on the database, round after
// round; the others learn it has no socket and end, and none starts in safe mode.
TEST_F(ShellEndToEnd, ExactlyOneRunsWithNoRuntimeFolderAndALinkForTheDataLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run the copies as another user";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Home readOnly;
        ASSERT_TRUE(QDir().mkpath(readOnly.dataFolder()));
        ASSERT_TRUE(QDir().mkpath(readOnly.configFolder()));
        ASSERT_TRUE(QFile::link(readOnly.path() + QStringLiteral("/nowhere"),
                                readOnly.dataFolder() + QStringLiteral("/vistrel.lock")));
        ASSERT_EQ(std::system(("chown -R -h 65534:65534 " + readOnly.path().toStdString()).c_str()), 0);
        ASSERT_EQ(::chmod(readOnly.runtimeFolder().toLocal8Bit().constData(), 0500), 0);
        QProcessEnvironment environment = readOnly.environment();
        environment.insert(QStringLiteral("VISTREL_SIM_CONTROL"), readOnly.path() + QStringLiteral("/sim.sock"));
        exactlyOneRuns(environment, 3, {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                         QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                         QStringLiteral("--")},
                       false);
    }
}

// A copy stopped a moment into its start holds the instance lock but has not listened yet
// (commands are off here, so it never would): the client names it, as it names one
// stopped later, instead of saying no copy runs.
TEST_F(ShellEndToEnd, TheClientNamesACopyStoppedEarlyInItsStart) {
    QProcessEnvironment environment = home.environment();
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(executable(), {});
    ASSERT_TRUE(app.waitForStarted(60000));
    const auto pid = static_cast<pid_t>(app.processId());
    const std::string lock = (home.dataFolder() + QStringLiteral("/vistrel.lock")).toStdString();
    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (os::ipc::InstanceLock::holder(lock) != pid && !deadline.hasExpired()) app.waitForFinished(5);
    ASSERT_EQ(os::ipc::InstanceLock::holder(lock), pid);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // The signal is delivered when the kernel next schedules the copy: on a busy machine
    // that is a moment after kill() returns. The client is asked once the copy is stopped.
    ASSERT_TRUE(test::pollUntil([pid] { return os::ipc::activity(pid).stopped; }));
    const Finished client = runProgram(executable(), {QStringLiteral("display"), QStringLiteral("get")}, environment,
                                       std::chrono::seconds(20));
    ::kill(pid, SIGCONT);
    EXPECT_EQ(client.exitCode, 1);
    EXPECT_EQ(client.err, QStringLiteral("The running copy of Vistrel (pid %1) does not answer.\n").arg(pid));
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

// Two runtime folders, one data folder: the second start hands over to the copy that uses
// the database, wherever it listens.
TEST_F(ShellEndToEnd, ASecondStartWithAnotherRuntimeFolderHandsOverToTheCopyOnTheSameData) {
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();

    QTemporaryDir otherRuntime;
    ::chmod(otherRuntime.path().toLocal8Bit().constData(), 0700);
    QProcessEnvironment environment = home.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
    environment.insert(QStringLiteral("VISTREL_SIM_CONTROL"), otherRuntime.path() + QStringLiteral("/sim.sock"));
    const Finished second = runProgram(executable(), {QStringLiteral("vistrel://display/get")}, environment);
    EXPECT_FALSE(second.crashed);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_FALSE(second.err.contains(QStringLiteral("ready"))) << second.err.toStdString();
    EXPECT_TRUE(app.waitForLog(QStringLiteral("link: get"))) << app.log().toStdString();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

// A running copy that hangs (stopped here) is named, with its process id, in one line by
// the client and by a second start, within a few seconds rather than after a long wait.
TEST_F(ShellEndToEnd, ARunningCopyThatDoesNotAnswerIsNamed) {
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    const QString pid = QString::number(app.pid());
    QProcessEnvironment environment = home.environment();
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));

    ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), SIGSTOP), 0);
    const Finished client = runProgram(executable(), {QStringLiteral("display"), QStringLiteral("get")}, environment,
                                       std::chrono::seconds(20));
    const Finished second = runProgram(executable(), {}, environment, std::chrono::seconds(20));
    ::kill(static_cast<pid_t>(app.pid()), SIGCONT);

    EXPECT_FALSE(client.crashed) << "still waiting after 20 s";
    EXPECT_EQ(client.exitCode, 1);
    EXPECT_EQ(client.err, QStringLiteral("The running copy of Vistrel (pid %1) does not answer.\n").arg(pid));
    EXPECT_FALSE(second.crashed) << "still waiting after 20 s";
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, QStringLiteral("vistrel: The running copy of Vistrel (pid %1) does not answer.\n").arg(pid));

    // Going on again, it answers as before.
    const Finished again = runProgram(executable(), {QStringLiteral("display"), QStringLiteral("get")}, environment);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST_F(ShellEndToEnd, WithoutADisplayToShowOnItSaysSoInOneLine) {
    // Neither sim's offscreen platform nor an X display: Qt's default, X11.
    QProcessEnvironment environment = home.environment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
    const QString unset = QStringLiteral("vistrel: there is no display to show on (DISPLAY is not set)\n");
    struct Case {
        QString display;
        QStringList arguments;
        QString err;
    };
    const Case cases[] = {
        {{}, {QStringLiteral("vistrel://display/get")}, unset},
        {{}, {}, unset},
        // A display number no server answers on.
        {QStringLiteral(":59999"), {}, QStringLiteral("vistrel: the display \":59999\" cannot be reached\n")},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = environment;
        if (!c.display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), c.display);
        const Finished started = runProgram(executable(), c.arguments, env);
        EXPECT_FALSE(started.crashed) << c.display.toStdString();
        EXPECT_EQ(started.exitCode, 1) << c.display.toStdString();
        EXPECT_EQ(started.err, c.err);
    }
    // Nothing of it stays behind: a start with a display to show on runs.
    Instance app(home);
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    EXPECT_EQ(app.stop(SIGTERM), 0);
}

} // namespace
} // namespace vistrel::e2e
