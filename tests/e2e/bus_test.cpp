// The program and the session bus: whatever the bus does (none, an address that would
// start one, a socket that takes the connection and never answers, a private bus), the
// program starts and answers `vistrel display get` within the harness's usual ready-wait,
// and the shortcut actions say whether they are on the bus.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <vector>

#include <QDeadlineTimer>
#include <QProcess>

#include "tests/e2e/harness.hpp"
#include "tests/support/test_buses.hpp"

namespace vistrel::e2e {
namespace {

class SessionBusEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication("test_e2e_bus"); }

    void SetUp() override {
        ASSERT_EQ(createDatabase(home), "");
        // The command-line client reaches the program only with automation on.
        storeSetting(home, "displays_automation", "1");
    }

    Home home;
};

TEST_F(SessionBusEndToEnd, TheProgramStartsAndAnswersWhateverTheSessionBusDoes) {
    test::SilentBus silent;
    ASSERT_FALSE(silent.address().isEmpty());
    test::PrivateBus privateBus;

    struct Case {
        const char* what;
        std::optional<QString> address; // nothing: no address at all
        QString busLine;                // what the shortcut actions say
    };
    const QString unavailable = QStringLiteral("shortcut actions unavailable: no session bus");
    std::vector<Case> cases{
        {"no address", std::nullopt, unavailable},
        {"an address that would start a bus", QStringLiteral("autolaunch:"), unavailable},
        {"a bus that takes the connection and never answers", silent.address(), unavailable},
    };
    if (!privateBus.address().isEmpty())
        cases.push_back({"a private bus", privateBus.address(), QStringLiteral("shortcut actions on the session bus")});
    else
        ADD_FAILURE() << "no dbus-daemon: install the dbus-daemon package";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = home.environment();
        if (c.address) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *c.address);
        Instance app(home, {}, env);
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        const Finished get = runProgram(executable(), {QStringLiteral("display"), QStringLiteral("get")}, env);
        EXPECT_EQ(get.exitCode, 0) << get.err.toStdString() << app.log().toStdString();
        EXPECT_TRUE(get.out.contains(QStringLiteral("\"displays\""))) << get.out.toStdString();
        EXPECT_TRUE(app.waitForLog(c.busLine, std::chrono::seconds(60))) << app.log().toStdString();
        EXPECT_EQ(app.stop(SIGTERM), 0) << app.log().toStdString();
    }
}

// The session bus is a program that never answers (it is still being reached when the quit
// comes): quitting ends the process with 0 all the same, every time.
TEST_F(SessionBusEndToEnd, AQuitWhileTheBusIsStillBeingReachedEndsWithZero) {
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unixexec:path=/bin/sleep,argv0=sleep,argv1=100"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Instance app(home, {}, env);
        ASSERT_TRUE(app.start()) << app.log().toStdString();
        EXPECT_EQ(app.stop(SIGTERM), 0) << app.log().toStdString();
        EXPECT_TRUE(app.log().contains(QStringLiteral("clean-up done"))) << app.log().toStdString();
    }
}

// A quit while the start still waits for a session bus that takes the connection and never
// answers (the first seconds of the start) ends the process with 0, as every quit does.
TEST_F(SessionBusEndToEnd, AQuitWhileTheStartWaitsForASilentBusEndsWithZero) {
    test::SilentBus silent;
    ASSERT_FALSE(silent.address().isEmpty());
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), silent.address());
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const int before = silent.accepted();
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(executable(), {});
        ASSERT_TRUE(app.waitForStarted(60000));
        QDeadlineTimer deadline(std::chrono::seconds(60));
        while (silent.accepted() == before && !deadline.hasExpired()) app.waitForFinished(5);
        ASSERT_GT(silent.accepted(), before) << "the start never asked the bus";
        ::kill(static_cast<pid_t>(app.processId()), signal);
        ASSERT_TRUE(app.waitForFinished(60000));
        const QString log = QString::fromUtf8(app.readAllStandardError());
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(app.exitCode(), 0) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral(" ready"))) << "it quit before the start was done";
    }
}

} // namespace
} // namespace vistrel::e2e
