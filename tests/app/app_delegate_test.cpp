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

#include <chrono>
#include <functional>
#include <optional>

#include "app/app_delegate.hpp"
#include "core/command/display_command.hpp"
#include "services/automation/command_runner.hpp"
#include "services/automation/command_socket.hpp"
#include "tests/support/raw_sockets.hpp"
#include "tests/support/widget_application.hpp"

namespace vistrel {
namespace {

// Every step recorded, in the order the delegate takes them; a test may put its own in
// place of some.
class Recorder final : public ServiceSteps, public ShellSteps, public CommandRunner, public AutomationSwitch {
public:
    // Mutable because openedDatabase() is const in its interface and still has to record its step.
    mutable std::vector<std::string> steps;
    std::vector<DatabaseAlert> alerts;
    std::optional<QString> databaseError;
    // The index of the button the alert is answered with: 0 continues, 1 reveals the database
    // file.
    int alertAnswer = 0;
    bool automation = false;
    bool atLogin = false;
    std::chrono::milliseconds delay{0};
    // A hook that is set replaces the recording as well, so it has to push its own step if the
    // test wants to see it in `steps`.
    std::function<void()> onStartServices, onServeWaiting, onStartStatusItem;

    std::pair<QString, std::optional<QString>> openedDatabase() const override {
        steps.push_back("database");
        return {QStringLiteral("/data/vistrel.db"), databaseError};
    }
    void startServices(bool) override { onStartServices ? onStartServices() : steps.push_back("services"); }
    void serveWaiting() override { onServeWaiting ? onServeWaiting() : steps.push_back("serve waiting"); }
    // The recorder is also the runner that links are given to, so their commands land in the same
    // list as the launch steps and the order between the two can be compared.
    CommandRunner& linkCommands() override { return *this; }
    const AutomationSwitch& automationSwitch() const override { return *this; }
    bool automationOn() const override { return automation; }
    AutomationReply run(const DisplayCommand& command) override {
        steps.push_back("run " + std::string(verbName(command.verb)));
        return AutomationReply{true, "ok"};
    }
    void flushSaves() override { steps.push_back("saves"); }
    void reconnectDisplays() override { steps.push_back("reconnect"); }
    void restoreColorPause() override { steps.push_back("color pause"); }
    void restoreColorTables() override { steps.push_back("color tables"); }
    void removeLaunchMarker() override { steps.push_back("marker"); }

    void applyAppearance() override { steps.push_back("appearance"); }
    int presentAlert(const DatabaseAlert& alert) override {
        steps.push_back("alert");
        alerts.push_back(alert);
        return alertAnswer;
    }
    void revealFile(const QString& path) override { steps.push_back("reveal " + path.toStdString()); }
    void startHotKeys() override { steps.push_back("hot keys"); }
    void startStatusItem() override { onStartStatusItem ? onStartStatusItem() : steps.push_back("status item"); }
    bool shiftHeld() const override { return false; }
    void createUpdater() override { steps.push_back("updater"); }
    bool openedAtLogin(const QDateTime&) const override { return atLogin; }
    void showMainWindow() override { steps.push_back("show window"); }
    void hideMainWindow() override { steps.push_back("hide window"); }
    std::chrono::milliseconds firstWindowDelay() const override { return delay; }
};

// The delegate is not a member: each test makes its own, after it has given the recorder its
// answers.
class AppDelegateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::widgetApplication("test_app");
    }

    // One pass over the events that are due now. That is enough for a window with no delay; a
    // longer delay needs a loop that waits.
    void nextTurn() { QCoreApplication::processEvents(); }

    Recorder recorder;
    // An alias into `recorder`, declared after it because members are initialised in the order of
    // their declaration.
    std::vector<std::string>& steps = recorder.steps;
};

using Steps = std::vector<std::string>;

TEST_F(AppDelegateTest, LaunchRunsInOrderAndShowsTheWindowOneTurnLater) {
    AppDelegate delegate(recorder, recorder);
    delegate.applicationDidFinishLaunching();
    // The whole list is compared before any event is processed, so this also shows that the window
    // is not opened inside the launch call itself.
    EXPECT_EQ(steps, (Steps{"appearance", "database", "hot keys", "services", "serve waiting", "status item", "updater"}));
    nextTurn();
    EXPECT_EQ(steps.back(), "show window");
}

TEST_F(AppDelegateTest, TheFirstWindowWaitsItsDelaySoThatWaitingScriptsAreAnsweredFirst) {
    recorder.delay = std::chrono::milliseconds(200);
    AppDelegate delegate(recorder, recorder);
    QElapsedTimer timer;
    timer.start();
    delegate.applicationDidFinishLaunching();
    nextTurn();
    EXPECT_NE(steps.back(), "show window");
    // Ends as soon as the window is shown. The 30 seconds only keep a window that never comes from
    // hanging the test, and leave room for a slow machine.
    while (steps.back() != "show window" && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(steps.back(), "show window");
    // Only a lower bound is checked: the timer was started before the launch, so a busy machine
    // can make the value larger but not smaller.
    EXPECT_GE(timer.elapsed(), 200);
}

// A script that starts the program and waits for its command socket connects as soon as
// the services open it: its request is answered before the status item is made (on a
// desktop that asks the tray host and the session bus), in the launch's own turn.
TEST_F(AppDelegateTest, ARequestWaitingWhenTheSocketOpensIsAnsweredBeforeTheStatusItemIsMade) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = (folder.path() + QStringLiteral("/command.sock")).toStdString();
    // The socket gets this runner and not the recorder, so the request leaves no "run get" among
    // the steps compared at the end.
    struct Ok final : CommandRunner {
        AutomationReply run(const DisplayCommand&) override { return AutomationReply{true, "ok"}; }
    } ok;
    CommandSocket socket(ok);
    int client = -1;
    std::string replyBeforeStatusItem;

    // The socket is opened and the request sent while the launch is still in its services step. An
    // ASSERT that fails in here leaves only this lambda; the launch goes on and the checks after
    // it still run.
    recorder.onStartServices = [&] {
        steps.push_back("services");
        ASSERT_TRUE(socket.open(path));
        // Connecting and sending do not wait for an answer, so both can finish on this one thread.
        // The request then lies in the socket until the serve waiting step takes it up.
        client = test::connectToPath(path);
        ASSERT_GE(client, 0);
        const std::string request = "[\"get\"]\n";
        // With MSG_NOSIGNAL a closed connection makes send() return -1, which the check reports,
        // instead of raising SIGPIPE and ending the whole test program.
        ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    };
    recorder.onServeWaiting = [&] { socket.serveWaiting(); };
    recorder.onStartStatusItem = [&] {
        steps.push_back("status item");
        pollfd ready{client, POLLIN, 0};
        // A timeout of 0 looks without waiting. A reply that is not there yet leaves the string
        // empty, so an answer given only after this step fails the test.
        if (::poll(&ready, 1, 0) != 1) return;
        char buffer[64];
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n > 0) replyBeforeStatusItem.assign(buffer, static_cast<std::size_t>(n));
    };
    AppDelegate delegate(recorder, recorder);
    delegate.applicationDidFinishLaunching();
    if (client >= 0) ::close(client);
    // The runner's reply {true, "ok"} arrives as two lines, the first for the success and the
    // second for the text.
    EXPECT_EQ(replyBeforeStatusItem, "OK\nok\n");
    // "serve waiting" is missing from the list because the hook in its place records nothing.
    EXPECT_EQ(steps, (Steps{"appearance", "database", "hot keys", "services", "status item", "updater"}));
}

TEST_F(AppDelegateTest, DatabaseFailureShowsTheAlertOnceBeforeTheStatusItem) {
    recorder.databaseError = QStringLiteral("file is not a database");
    recorder.alertAnswer = 1; // the second button reveals the file
    AppDelegate delegate(recorder, recorder);
    delegate.applicationDidFinishLaunching();
    nextTurn();
    // The alert and its answer come straight after the database step, before the hot keys and
    // services, and the launch then runs through to its window as usual.
    EXPECT_EQ(steps, (Steps{"appearance", "database", "alert", "reveal /data/vistrel.db", "hot keys", "services",
                            "serve waiting", "status item", "updater", "show window"}));
    ASSERT_EQ(recorder.alerts.size(), 1u);
    const DatabaseAlert& alert = recorder.alerts.front();
    EXPECT_EQ(alert.message, QStringLiteral("Vistrel can't open its database"));
    // Three parts with an empty line between them: the fixed sentence, the error as the database
    // step gave it, and the path under its own heading line.
    EXPECT_EQ(alert.informative, QStringLiteral("Settings can't be saved until this is fixed.\n\nfile is not a "
                                                "database\n\nThe database is at:\n/data/vistrel.db"));
    EXPECT_EQ(alert.continueButton, QStringLiteral("Continue Anyway"));

    // "Continue Anyway" reveals nothing and the launch goes on all the same.
    steps.clear();
    recorder.alertAnswer = 0;
    // The recorder still holds the database error, so the second launch brings up the alert again,
    // this time with the other answer.
    AppDelegate again(recorder, recorder);
    again.applicationDidFinishLaunching();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "reveal /data/vistrel.db"), 0);
    // No turn has been processed since this launch, so the list ends with "updater" and not yet
    // with the window.
    EXPECT_EQ(steps.back(), "updater");
}

TEST_F(AppDelegateTest, LinksBeforeTheBootstrapWaitAndHideTheWindow) {
    recorder.automation = true;
    AppDelegate delegate(recorder, recorder);
    // Four links are given but a single run follows. It belongs to the first, which also runs when
    // it is sent alone further down; another scheme, or capitals in the scheme or the host, adds
    // none.
    delegate.openLinks({QStringLiteral("vistrel://display/get"), QStringLiteral("https://display/get"),
                        QStringLiteral("vistrel://DISPLAY/get"), QStringLiteral("VISTREL://display/get")});
    EXPECT_TRUE(delegate.hasPendingLinks());
    EXPECT_TRUE(steps.empty()); // nothing runs before the services
    delegate.applicationDidFinishLaunching();
    nextTurn();
    // The queued link runs after the status item and before the updater, and the window step is
    // "hide window" where a plain launch has "show window".
    EXPECT_EQ(steps, (Steps{"appearance", "database", "hot keys", "services", "serve waiting", "status item", "run get",
                            "updater", "hide window"}));
    EXPECT_FALSE(delegate.hasPendingLinks());

    // After the bootstrap a link runs at once and the window is left alone.
    steps.clear();
    delegate.openLinks({QStringLiteral("vistrel://display/get")});
    // A window step would come a turn later, so one is processed before the list is compared;
    // otherwise a late one would be missed.
    nextTurn();
    EXPECT_EQ(steps, (Steps{"run get"}));
}

TEST_F(AppDelegateTest, WithAutomationOffQueuedLinksAreDroppedButTheWindowStaysHidden) {
    AppDelegate delegate(recorder, recorder);
    delegate.openLinks({QStringLiteral("vistrel://display/get")});
    delegate.applicationDidFinishLaunching();
    nextTurn();
    // rfind() with position 0 can match only at the start of the text, so this counts the steps
    // that begin with "run", whatever the verb.
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const std::string& s) { return s.rfind("run", 0) == 0; }), 0);
    // That a link came in decides about the window, not whether its command was run.
    EXPECT_EQ(steps.back(), "hide window");
    // Still off later: dropped again.
    delegate.openLinks({QStringLiteral("vistrel://display/get")});
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "run get"), 0);
}

TEST_F(AppDelegateTest, AStartAtLoginHidesAndShowsNoWindow) {
    recorder.atLogin = true;
    recorder.automation = true;
    AppDelegate delegate(recorder, recorder);
    delegate.openLinks({QStringLiteral("vistrel://display/get")});
    delegate.applicationDidFinishLaunching();
    nextTurn();
    // A second turn, so that a window step put off from within the first one would be seen too.
    nextTurn();
    EXPECT_TRUE(delegate.launchedAsLoginItem());
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "show window"), 0);
    EXPECT_EQ(steps.back(), "hide window");
}

TEST_F(AppDelegateTest, CleanUpRunsOnceInItsOrder) {
    AppDelegate delegate(recorder, recorder);
    delegate.applicationWillTerminate();
    delegate.applicationWillTerminate();
    // The full list is compared after two calls, so a step that ran twice would show up as an
    // extra entry.
    EXPECT_EQ(steps, (Steps{"saves", "reconnect", "color pause", "color tables", "marker"}));
}

TEST_F(AppDelegateTest, ReopenShowsTheWindow) {
    AppDelegate delegate(recorder, recorder);
    delegate.reopen();
    EXPECT_EQ(steps, (Steps{"show window"}));
}

} // namespace
} // namespace vistrel
