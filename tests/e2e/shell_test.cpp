// The real executable on the simulated machine: start, database, quit signals and the
// clean-up, the second start that hands its link over, links queued at launch.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include "tests/e2e/harness.hpp"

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

TEST_F(ShellEndToEnd, OfCopiesStartedTogetherExactlyOneRuns) {
    constexpr int kCopies = 4;
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int i = 0; i < kCopies; ++i) {
        copies.push_back(std::make_unique<QProcess>());
        copies.back()->setProcessEnvironment(home.environment());
    }
    for (auto& copy : copies) copy->start(executable(), {});
    const auto running = [&] {
        return std::count_if(copies.begin(), copies.end(),
                             [](const auto& copy) { return copy->state() != QProcess::NotRunning; });
    };
    // Every copy but one hands over to that one and ends.
    QDeadlineTimer deadline(std::chrono::seconds(120));
    while (running() > 1 && !deadline.hasExpired()) {
        for (auto& copy : copies) copy->waitForFinished(20);
    }
    ASSERT_EQ(running(), 1);
    QString logs;
    for (auto& copy : copies) {
        if (copy->state() != QProcess::NotRunning) continue;
        const QString err = QString::fromUtf8(copy->readAllStandardError());
        logs += err;
        EXPECT_EQ(copy->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy->exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral(" ready"))) << err.toStdString();
    }
    auto survivor = std::find_if(copies.begin(), copies.end(),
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
