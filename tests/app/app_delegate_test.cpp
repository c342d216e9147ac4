// The launch sequence's order, the database alert, links queued or run, the login start
// and the clean-up, with every service replaced by a recorder.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_delegate.hpp"
#include "services/automation/command_socket.hpp"
#include "tests/support/raw_sockets.hpp"
#include "tests/support/widget_application.hpp"

namespace vistrel {
namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::widgetApplication("test_app");
    }

    AppDelegate::Environment recording() {
        AppDelegate::Environment env;
        env.applyAppearance = [this] { steps.push_back("appearance"); };
        env.openDatabase = [this] {
            steps.push_back("database");
            return std::make_pair(QStringLiteral("/data/vistrel.db"), databaseError);
        };
        env.presentAlert = [this](const DatabaseAlert& alert) {
            steps.push_back("alert");
            alerts.push_back(alert);
            return alertAnswer;
        };
        env.revealFile = [this](const QString& path) { steps.push_back("reveal " + path.toStdString()); };
        env.startHotKeys = [this] { steps.push_back("hot keys"); };
        env.startStatusItem = [this] { steps.push_back("status item"); };
        env.startServices = [this] { steps.push_back("services"); };
        env.serveWaiting = [this] { steps.push_back("serve waiting"); };
        env.automationOn = [this] { return automationOn; };
        env.runCommand = [this](const DisplayCommand& command) {
            steps.push_back("run " + std::string(verbName(command.verb)));
            return AutomationReply{true, "ok"};
        };
        env.createUpdater = [this] { steps.push_back("updater"); };
        env.openedAtLogin = [this](const QDateTime&) { return atLogin; };
        env.showMainWindow = [this] { steps.push_back("show window"); };
        env.hideMainWindow = [this] { steps.push_back("hide window"); };
        env.flushSaves = [this] { steps.push_back("saves"); };
        env.reconnectDisplays = [this] { steps.push_back("reconnect"); };
        env.restoreColorPause = [this] { steps.push_back("color pause"); };
        env.restoreColorTables = [this] { steps.push_back("color tables"); };
        env.removeLaunchMarker = [this] { steps.push_back("marker"); };
        return env;
    }

    void nextTurn() { QCoreApplication::processEvents(); }

    std::vector<std::string> steps;
    std::vector<DatabaseAlert> alerts;
    std::optional<QString> databaseError;
    int alertAnswer = 0;
    bool automationOn = false;
    bool atLogin = false;
};

using Steps = std::vector<std::string>;

TEST_F(AppDelegateTest, LaunchRunsInOrderAndShowsTheWindowOneTurnLater) {
    AppDelegate delegate(recording());
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(steps, (Steps{"appearance", "database", "hot keys", "services", "serve waiting", "status item", "updater"}));
    nextTurn();
    EXPECT_EQ(steps.back(), "show window");
}

TEST_F(AppDelegateTest, TheFirstWindowWaitsItsDelaySoThatWaitingScriptsAreAnsweredFirst) {
    auto env = recording();
    env.firstWindowDelay = std::chrono::milliseconds(200);
    AppDelegate delegate(std::move(env));
    QElapsedTimer timer;
    timer.start();
    delegate.applicationDidFinishLaunching();
    nextTurn();
    EXPECT_NE(steps.back(), "show window");
    while (steps.back() != "show window" && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(steps.back(), "show window");
    EXPECT_GE(timer.elapsed(), 200);
}

// A script that starts the program and waits for its command socket connects as soon as
// the services open it: its request is answered before the status item is made (on a
// desktop that asks the tray host and the session bus), in the launch's own turn.
TEST_F(AppDelegateTest, ARequestWaitingWhenTheSocketOpensIsAnsweredBeforeTheStatusItemIsMade) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = (folder.path() + QStringLiteral("/command.sock")).toStdString();
    CommandSocket socket([](const DisplayCommand&) { return AutomationReply{true, "ok"}; });
    int client = -1;
    std::string replyBeforeStatusItem;

    auto env = recording();
    env.startServices = [&] {
        steps.push_back("services");
        ASSERT_TRUE(socket.open(path));
        client = test::connectToPath(path);
        ASSERT_GE(client, 0);
        const std::string request = "[\"get\"]\n";
        ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    };
    env.serveWaiting = [&] { socket.serveWaiting(); };
    env.startStatusItem = [&] {
        steps.push_back("status item");
        pollfd ready{client, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1) return;
        char buffer[64];
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n > 0) replyBeforeStatusItem.assign(buffer, static_cast<std::size_t>(n));
    };
    AppDelegate delegate(std::move(env));
    delegate.applicationDidFinishLaunching();
    if (client >= 0) ::close(client);
    EXPECT_EQ(replyBeforeStatusItem, "OK\nok\n");
    EXPECT_EQ(steps, (Steps{"appearance", "database", "hot keys", "services", "status item", "updater"}));
}

TEST_F(AppDelegateTest, DatabaseFailureShowsTheAlertOnceBeforeTheStatusItem) {
    databaseError = QStringLiteral("file is not a database");
    alertAnswer = 1; // the second button reveals the file
    AppDelegate delegate(recording());
    delegate.applicationDidFinishLaunching();
    nextTurn();
    EXPECT_EQ(steps, (Steps{"appearance", "database", "alert", "reveal /data/vistrel.db", "hot keys", "services",
                            "serve waiting", "status item", "updater", "show window"}));
    ASSERT_EQ(alerts.size(), 1u);
    const DatabaseAlert& alert = alerts.front();
    EXPECT_EQ(alert.message, QStringLiteral("Vistrel can't open its database"));
    EXPECT_EQ(alert.informative, QStringLiteral("Settings can't be saved until this is fixed.\n\nfile is not a "
                                                "database\n\nThe database is at:\n/data/vistrel.db"));
    EXPECT_EQ(alert.continueButton, QStringLiteral("Continue Anyway"));

    // "Continue Anyway" reveals nothing and the launch goes on all the same.
    steps.clear();
    alertAnswer = 0;
    AppDelegate again(recording());
    again.applicationDidFinishLaunching();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "reveal /data/vistrel.db"), 0);
    EXPECT_EQ(steps.back(), "updater");
}

TEST_F(AppDelegateTest, LinksBeforeTheBootstrapWaitAndHideTheWindow) {
    automationOn = true;
    AppDelegate delegate(recording());
    delegate.openLinks({QStringLiteral("vistrel://display/get"), QStringLiteral("https://display/get"),
                        QStringLiteral("vistrel://DISPLAY/get"), QStringLiteral("VISTREL://display/get")});
    EXPECT_TRUE(delegate.hasPendingLinks());
    EXPECT_TRUE(steps.empty()); // nothing runs before the services
    delegate.applicationDidFinishLaunching();
    nextTurn();
    EXPECT_EQ(steps, (Steps{"appearance", "database", "hot keys", "services", "serve waiting", "status item", "run get",
                            "updater", "hide window"}));
    EXPECT_FALSE(delegate.hasPendingLinks());

    // After the bootstrap a link runs at once and the window is left alone.
    steps.clear();
    delegate.openLinks({QStringLiteral("vistrel://display/get")});
    nextTurn();
    EXPECT_EQ(steps, (Steps{"run get"}));
}

TEST_F(AppDelegateTest, WithAutomationOffQueuedLinksAreDroppedButTheWindowStaysHidden) {
    AppDelegate delegate(recording());
    delegate.openLinks({QStringLiteral("vistrel://display/get")});
    delegate.applicationDidFinishLaunching();
    nextTurn();
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const std::string& s) { return s.rfind("run", 0) == 0; }), 0);
    EXPECT_EQ(steps.back(), "hide window");
    // Still off later: dropped again.
    delegate.openLinks({QStringLiteral("vistrel://display/get")});
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "run get"), 0);
}

TEST_F(AppDelegateTest, AStartAtLoginHidesAndShowsNoWindow) {
    atLogin = true;
    automationOn = true;
    AppDelegate delegate(recording());
    delegate.openLinks({QStringLiteral("vistrel://display/get")});
    delegate.applicationDidFinishLaunching();
    nextTurn();
    nextTurn();
    EXPECT_TRUE(delegate.launchedAsLoginItem());
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "show window"), 0);
    EXPECT_EQ(steps.back(), "hide window");
}

TEST_F(AppDelegateTest, CleanUpRunsOnceInItsOrder) {
    AppDelegate delegate(recording());
    delegate.applicationWillTerminate();
    delegate.applicationWillTerminate();
    EXPECT_EQ(steps, (Steps{"saves", "reconnect", "color pause", "color tables", "marker"}));
}

TEST_F(AppDelegateTest, ReopenShowsTheWindow) {
    AppDelegate delegate(recording());
    delegate.reopen();
    EXPECT_EQ(steps, (Steps{"show window"}));
}

} // namespace
} // namespace vistrel
