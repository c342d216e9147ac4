// The system shortcut actions on the session bus, called with gdbus against the real
// executable on the simulated machine. ctest runs this binary under dbus-run-session, so the
// bus is private to the test; automation stays switched off, as the actions need nothing on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "tests/e2e/harness.hpp"
#include "tests/support/raw_sockets.hpp"
#include "tests/services/automation/support.hpp"

namespace vistrel::e2e {
namespace {

struct Call {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ShortcutBusEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vistrel::testing::ensureApplication(); }

    void SetUp() override {
        bus = QProcessEnvironment::systemEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (bus.isEmpty()) GTEST_SKIP() << "no session bus: run under dbus-run-session (ctest does)";
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        return env;
    }

    // gdbus call on the shortcut interface; gdbus reads the signature from introspection.
    // The waits are long: on a loaded machine the sanitised program can hold its first calls
    // for many seconds while it builds its window, and this test is about answers, not speed.
    Call call(const QString& method, const QStringList& arguments = {}) {
        QProcess gdbus;
        gdbus.setProcessEnvironment(environment());
        QStringList words{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                          QStringLiteral("90"), QStringLiteral("--dest"),
                          QStringLiteral("com.qelvora.vistrel"), QStringLiteral("--object-path"),
                          QStringLiteral("/com/qelvora/vistrel"), QStringLiteral("--method"),
                          QStringLiteral("com.qelvora.vistrel.Shortcuts.") + method};
        words << arguments;
        gdbus.start(QStringLiteral("gdbus"), words);
        Call result;
        if (!gdbus.waitForFinished(100000)) {
            gdbus.kill();
            gdbus.waitForFinished();
            return result;
        }
        result.exitCode = gdbus.exitCode();
        result.out = gdbus.readAllStandardOutput().toStdString();
        result.err = gdbus.readAllStandardError().toStdString();
        return result;
    }

    // The JSON text that GetDisplays answered, out of gdbus's tuple notation.
    nlohmann::json displays() {
        const Call get = call(QStringLiteral("GetDisplays"));
        if (get.exitCode != 0) return {};
        // ('{\n  "displays": …}',) with gdbus's quoting: take the text between the quotes.
        const auto first = get.out.find('\'');
        const auto last = get.out.rfind('\'');
        if (first == std::string::npos || last <= first) return {};
        std::string text = get.out.substr(first + 1, last - first - 1);
        std::string unescaped;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                const char next = text[++i];
                unescaped += next == 'n' ? '\n' : next;
            } else {
                unescaped += text[i];
            }
        }
        return nlohmann::json::parse(unescaped, nullptr, false);
    }

    static nlohmann::json named(const nlohmann::json& report, const std::string& name) {
        if (!report.is_object()) return {};
        for (const auto& d : report["displays"])
            if (d["name"] == name) return d;
        return {};
    }

    Home home;
    QString bus;
};

TEST_F(ShortcutBusEndToEnd, ActionsAnswerWithAutomationSwitchedOff) {
    Instance app(home, {}, environment());
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("shortcut actions on the session bus"))) << app.log().toStdString();

    auto report = displays();
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["displays"].size(), 3u);

    const Call brightness = call(QStringLiteral("SetBrightness"), {QStringLiteral("ZW24 Office"), QStringLiteral("50")});
    EXPECT_EQ(brightness.exitCode, 0) << brightness.err;
    EXPECT_EQ(brightness.out, "()\n");
    EXPECT_EQ(named(displays(), "ZW24 Office")["brightness"], 0.5);
    // "ALL" in any case is every display.
    EXPECT_EQ(call(QStringLiteral("SetBrightness"), {QStringLiteral("aLL"), QStringLiteral("25")}).exitCode, 0);
    const auto all = displays();
    ASSERT_TRUE(all.is_object());
    for (const auto& d : all["displays"]) EXPECT_EQ(d["brightness"], 0.25) << d.dump();

    // A refusal is the router's text in the bus error.
    struct Refusal {
        QString method;
        QStringList arguments;
        std::string text;
    };
    for (const Refusal& r :
         {Refusal{QStringLiteral("SetBrightness"), {QStringLiteral(" all"), QStringLiteral("50")}, "no display matches"},
          Refusal{QStringLiteral("SwitchOff"), {QStringLiteral("all")}, "no display matches"},
          Refusal{QStringLiteral("SwitchOff"), {QString()}, "no display matches"},
          Refusal{QStringLiteral("SetResolution"), {QString(), QStringLiteral("1234"), QStringLiteral("567")},
                  "Built-in Display has no 1234x567 mode"},
          Refusal{QStringLiteral("SwitchInput"), {QStringLiteral("ZW24 Office"), QStringLiteral("HDMI 1")},
                  "ZW24 Office has no DDC connection"},
          Refusal{QStringLiteral("ToggleSetting"), {QStringLiteral("mute"), QStringLiteral("main")}, "no display matches"}}) {
        const Call c = call(r.method, r.arguments);
        EXPECT_NE(c.exitCode, 0) << r.method.toStdString();
        EXPECT_NE(c.err.find("com.qelvora.vistrel.Error.Failed: " + r.text), std::string::npos)
            << r.method.toStdString() << ": " << c.err;
    }
    // A choice outside the offered ones is a bad argument.
    const Call bogus = call(QStringLiteral("ToggleSetting"), {QStringLiteral("connected"), QString()});
    EXPECT_NE(bogus.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos) << bogus.err;

    // Actions and toggles that work answer with nothing.
    EXPECT_EQ(call(QStringLiteral("PerformAction"), {QStringLiteral("keeplayout"), QString()}).out, "()\n");
    EXPECT_EQ(call(QStringLiteral("SwitchInput"), {QString(), QStringLiteral("HDMI 1")}).exitCode, 1); // built-in: no DDC
    const Call invert = call(QStringLiteral("ToggleSetting"), {QStringLiteral("invert"), QStringLiteral("ZW24 Office")});
    EXPECT_EQ(invert.exitCode, 0) << invert.err;

    EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST_F(ShortcutBusEndToEnd, AHugeArgumentIsRefusedAtOnceAndEverythingKeepsAnswering) {
    ASSERT_EQ(createDatabase(home), "");
    storeSetting(home, "displays_automation", "1");
    Instance app(home, {}, environment());
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(app.waitForLog(QStringLiteral("shortcut actions on the session bus"))) << app.log().toStdString();

    // About 70 MB of display name, sent from this process without waiting for the answer.
    QDBusConnection client = QDBusConnection::connectToBus(bus, QStringLiteral("huge-caller"));
    ASSERT_TRUE(client.isConnected());
    QDBusMessage huge = QDBusMessage::createMethodCall(QStringLiteral("com.qelvora.vistrel"),
                                                       QStringLiteral("/com/qelvora/vistrel"),
                                                       QStringLiteral("com.qelvora.vistrel.Shortcuts"),
                                                       QStringLiteral("SwitchOff"));
    huge << QString(70 * 1024 * 1024, QLatin1Char('x'));
    QElapsedTimer timer;
    timer.start();
    QDBusPendingCall pending = client.asyncCall(huge, 120000);

    // The socket answers meanwhile: nothing waits on the bus. The client once, then `get`
    // straight on the socket again and again until the call is answered: none may wait on it.
    const Finished get = runToEnd(home, {QStringLiteral("display"), QStringLiteral("get")});
    EXPECT_EQ(get.exitCode, 0) << get.err.toStdString();
    EXPECT_TRUE(get.out.contains(QStringLiteral("\"displays\""))) << get.out.toStdString();
    const std::string socketPath = (home.runtimeFolder() + QStringLiteral("/com.qelvora.vistrel.display.sock")).toStdString();
    qint64 slowestGet = 0;
    int gets = 0;
    // Refused as a bad argument, not as a stranger after the bus's 25-second time-out. (Moving
    // 70 MB through the bus in small reads takes a while of its own, most of all with the
    // sanitizers; the in-process test times a refusal.)
    while (!pending.isFinished() && timer.elapsed() < 120000) {
        QElapsedTimer getTimer;
        getTimer.start();
        const std::string reply = test::exchangeOn(test::connectToPath(socketPath), "[\"get\"]\n");
        slowestGet = std::max(slowestGet, getTimer.elapsed());
        ++gets;
        EXPECT_TRUE(reply.starts_with("OK\n")) << reply;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(pending.isFinished());
    EXPECT_LT(slowestGet, 10000);
    // The figures, for a release build's run (speed is not judged here).
    RecordProperty("slowest_get_during_call_ms", static_cast<int>(slowestGet));
    RecordProperty("refused_after_ms", static_cast<int>(timer.elapsed()));
    std::printf("%d gets during the call, the slowest %lld ms; refused after %lld ms\n", gets,
                static_cast<long long>(slowestGet), static_cast<long long>(timer.elapsed()));
    EXPECT_EQ(pending.error().name(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"))
        << pending.error().message().toStdString();

    // The bus keeps answering, the same caller included.
    EXPECT_EQ(named(displays(), "ZW24 Office").is_object(), true);
    QDBusMessage small = QDBusMessage::createMethodCall(QStringLiteral("com.qelvora.vistrel"),
                                                        QStringLiteral("/com/qelvora/vistrel"),
                                                        QStringLiteral("com.qelvora.vistrel.Shortcuts"),
                                                        QStringLiteral("GetDisplays"));
    const QDBusMessage answer = client.call(small, QDBus::Block, 10000);
    EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("huge-caller"));

    EXPECT_EQ(app.stop(SIGTERM), 0);
}

} // namespace
} // namespace vistrel::e2e
