// The shortcut actions' bus object in this process, on a private session bus (ctest runs
// the binary under dbus-run-session), called from a second connection of the process: who
// may call it, and that a call never leaves the object waiting on the bus.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QProcessEnvironment>

#include "os/bus/bus_link.hpp"
#include "services/automation/shortcut_bus.hpp"
#include "tests/services/automation/support.hpp"

namespace vistrel {
namespace {

class ShortcutBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::ensureApplication(); }

    void SetUp() override {
        if (QProcessEnvironment::systemEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty())
            GTEST_SKIP() << "no session bus: run under dbus-run-session (ctest does)";
        bus = std::make_unique<ShortcutBus>(router.runner(), os::BusLink::session());
        bus->start();
        // The bus link finds the bus on a thread of its own and tells this (main) thread.
        QElapsedTimer waited;
        waited.start();
        while (!bus->isRegistered() && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(bus->isRegistered());
    }
    void TearDown() override {
        bus.reset();
        QDBusConnection::disconnectFromBus(kClient);
    }

    // A call from another connection of this process, served here until it is answered.
    QDBusMessage call(const QString& method, const QVariantList& arguments = {}, qint64* millis = nullptr) {
        QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kClient);
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(ShortcutBus::kService),
                                                              QString::fromLatin1(ShortcutBus::kPath),
                                                              QString::fromLatin1(ShortcutBus::kInterface), method);
        message.setArguments(arguments);
        QElapsedTimer timer;
        timer.start();
        QDBusPendingCall pending = client.asyncCall(message, 60000);
        while (!pending.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (millis) *millis = timer.elapsed();
        return pending.reply();
    }

    static inline const QString kClient = QStringLiteral("shortcut-bus-test-client");
    testing::StubRouter router;
    std::unique_ptr<ShortcutBus> bus;
};

TEST_F(ShortcutBusTest, ThisUsersCallsAreAnsweredFirstAndLaterOnes) {
    // The first call of a sender waits for the bus to name its user; later ones are known.
    for (int round = 0; round < 2; ++round) {
        const QDBusMessage get = call(QStringLiteral("GetDisplays"));
        ASSERT_EQ(get.type(), QDBusMessage::ReplyMessage) << get.errorMessage().toStdString();
        ASSERT_EQ(get.arguments().size(), 1);
        EXPECT_EQ(get.arguments().front().toString(), QStringLiteral("{\n  \"displays\": []\n}"));
        const QDBusMessage off = call(QStringLiteral("SwitchOff"), {QStringLiteral("Side")});
        EXPECT_EQ(off.errorName(), QString::fromLatin1(ShortcutBus::kFailed));
        EXPECT_EQ(off.errorMessage(), QStringLiteral("stub says no"));
    }
    EXPECT_EQ(router.seen.size(), 4u);
}

TEST_F(ShortcutBusTest, AnotherUsersCallsAreRefusedAndNeverRun) {
    bus->setOwnerUid(::getuid() + 1);
    for (int round = 0; round < 2; ++round) {
        const QDBusMessage off = call(QStringLiteral("SwitchOff"), {QStringLiteral("Side")});
        EXPECT_EQ(off.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
        const QDBusMessage get = call(QStringLiteral("GetDisplays"));
        EXPECT_EQ(get.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    }
    EXPECT_TRUE(router.seen.empty());
}

TEST_F(ShortcutBusTest, AnOversizedArgumentIsRefusedAtOnceAndTheNextCallAnswers) {
    struct Case {
        QString method;
        QVariantList arguments;
    };
    const QString huge(1024 * 1024, QLatin1Char('x'));
    const QString longest(ShortcutBus::kArgumentLimit, QLatin1Char('x'));
    for (const Case& c : {Case{QStringLiteral("SwitchOff"), {huge}},
                          Case{QStringLiteral("SetBrightness"), {huge, 50}},
                          Case{QStringLiteral("SwitchInput"), {QString(), longest + QLatin1Char('x')}},
                          Case{QStringLiteral("ToggleSetting"), {huge, QString()}},
                          Case{QStringLiteral("PerformAction"), {QStringLiteral("panic"), huge}}}) {
        qint64 millis = 0;
        const QDBusMessage refused = call(c.method, c.arguments, &millis);
        EXPECT_EQ(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")) << c.method.toStdString();
        EXPECT_LT(millis, 10000) << c.method.toStdString();
    }
    EXPECT_TRUE(router.seen.empty());
    // The longest allowed text still reaches the router, and the bus keeps answering.
    EXPECT_EQ(call(QStringLiteral("SwitchOff"), {longest}).errorMessage(), QStringLiteral("stub says no"));
    EXPECT_EQ(call(QStringLiteral("GetDisplays")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(router.seen.size(), 2u);
}

} // namespace
} // namespace vistrel
