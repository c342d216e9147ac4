// DesktopPower: every inhibitor that answers is held together and given back together.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QDBusConnection>
#include <QThread>

#include <atomic>

#include "os/bus/bus_link.hpp"
#include "os/power/linux_inhibitors.hpp"
#include "tests/support/test_buses.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel::os;

namespace {

// Shared between a test and the fakes it hands out: held is the number of live holds, and reasons
// lists what was asked for, in order. It must outlive the holds, which keep a reference to it.
struct Counter {
    int held = 0;
    std::vector<std::string> reasons;
};

// Being alive is the hold: the constructor counts up and the destructor counts down, so held
// returns to 0 only if the owner really destroys each hold.
struct CountedHold final : KeepAwake {
    explicit CountedHold(Counter& c) : counter(c) { ++counter.held; }
    ~CountedHold() override { --counter.held; }
    Counter& counter;
};

// Makes an inhibitor that either gives a counted hold or returns null like a service that does not
// answer. The reason is recorded before that choice, so a test can see that a silent inhibitor was
// asked too.
power::InhibitorMaker maker(Counter& counter, bool answers) {
    return [&counter, answers](const std::string& reason) -> std::unique_ptr<KeepAwake> {
        counter.reasons.push_back(reason);
        if (!answers) return nullptr;
        return std::make_unique<CountedHold>(counter);
    };
}

struct InnerPower final : Power {
    Counter& counter;
    bool answers;
    InnerPower(Counter& c, bool a) : counter(c), answers(a) {}
    std::optional<BatteryState> battery() override { return BatteryState{0.4, false, false}; }
    std::unique_ptr<KeepAwake> keepDisplaysAwake(const std::string&) override {
        return answers ? std::make_unique<CountedHold>(counter) : nullptr;
    }
};

TEST(DesktopPower, HoldsEveryInhibitorThatAnswersAndReleasesThemTogether) {
    Counter inner, logind, saver;
    power::DesktopPower power(std::make_shared<InnerPower>(inner, true), {maker(logind, true), maker(saver, false)});
    EXPECT_EQ(power.battery(), (BatteryState{0.4, false, false}));
    {
        // The saver gives nothing, but two of the three answer, which is enough for a hold. The
        // end of this block destroys it, and both counts must then be 0.
        auto hold = power.keepDisplaysAwake("Vistrel: a display is connected");
        ASSERT_NE(hold, nullptr);
        EXPECT_EQ(inner.held, 1);
        EXPECT_EQ(logind.held, 1);
        EXPECT_EQ(saver.reasons, std::vector<std::string>{"Vistrel: a display is connected"});
    }
    EXPECT_EQ(inner.held, 0);
    EXPECT_EQ(logind.held, 0);
}

TEST(DesktopPower, NothingAnswersMeansNoHold) {
    Counter a, b;
    power::DesktopPower none(std::make_shared<InnerPower>(a, false), {maker(b, false)});
    EXPECT_EQ(none.keepDisplaysAwake("x"), nullptr);
    // Neither an inner power nor an inhibitor is required; without them the hold is null and the
    // battery has no value.
    power::DesktopPower empty(nullptr, {});
    EXPECT_EQ(empty.keepDisplaysAwake("x"), nullptr);
    EXPECT_EQ(empty.battery(), std::nullopt);
}

TEST(DesktopPower, WithoutABusTheDesktopInhibitorsAreUnavailable) {
    vistrel::test::coreApplication("test_os_power");
    // Neither bus is there: no session bus address, a system bus path that does not exist.
    BusLink session(std::nullopt, [] { return QDBusConnection::sessionBus(); });
    BusLink system(std::string("unix:path=/nonexistent/vistrel-test-bus"), [] { return QDBusConnection::systemBus(); });
    session.start();
    system.start();
    // The search for a bus goes on after start returns. The checks below need its final outcome,
    // because an inhibitor asked for during the search may return a pending hold instead of null.
    ASSERT_TRUE(vistrel::test::waitFor([&] { return system.state() != BusLink::State::waiting; }, 30000));
    EXPECT_EQ(power::screenSaverInhibitor(session, "x"), nullptr);
    EXPECT_EQ(power::logindIdleInhibitor(system, "x"), nullptr);
    auto desktop = power::withDesktopInhibitors(nullptr, system, session);
    EXPECT_EQ(desktop->keepDisplaysAwake("x"), nullptr) << "unavailable says so";
}

// The session's screen-saver interface, played by this process on a private bus: a hold
// asked for while the bus is still being looked for is taken once it is there, and given
// back with the hold.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Atomic because the slots change it on the serving thread while the test polls it from the
    // main thread.
    std::atomic<int> held{0};
public slots:
    uint Inhibit(const QString&, const QString&) {
        ++held;
        return 7;
    }
    // Only the cookie that Inhibit gave out counts down, so a release that passes another number
    // leaves the hold standing.
    void UnInhibit(uint cookie) {
        if (cookie == 7) --held;
    }
};

TEST(DesktopPower, AHoldAskedForBeforeTheBusIsKnownIsTakenWhenItIs) {
    vistrel::test::coreApplication("test_os_power");
    vistrel::test::PrivateBus daemon;
    if (daemon.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon here";
    const QString name = QStringLiteral("inhibitor-test");
    // The service side gets a connection of its own, apart from the one the link opens, so the
    // calls cross the private bus as they would between two programs.
    QDBusConnection side = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("inhibitor-test-side"));
    ASSERT_TRUE(side.isConnected());
    // Served on a thread of its own: the hold's calls block the main thread for an answer.
    QThread served;
    served.start();
    FakeScreenSaver saver;
    // Queued calls run on the thread an object belongs to, so the slots are served there even
    // while the main thread is blocked.
    saver.moveToThread(&served);
    // Declared after the thread and the saver, so it is destroyed before them: the thread has
    // stopped by the time either goes away. This also holds when an ASSERT leaves the test early,
    // and a QThread must not be destroyed while it runs.
    struct Ender {
        QThread& thread;
        ~Ender() {
            thread.quit();
            thread.wait();
        }
    } ender{served};
    // The object is exported before the service name is claimed, so whoever finds the name also
    // finds something that answers.
    ASSERT_TRUE(side.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(side.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    BusLink session(daemon.address().toStdString(),
                    [address = daemon.address(), name] { return QDBusConnection::connectToBus(address, name); });
    session.start();
    auto hold = power::screenSaverInhibitor(session, "x");
    // The link may already have found the bus by now, so a hold is demanded at this point only
    // while it is still looking.
    if (session.state() == BusLink::State::waiting) {
        EXPECT_NE(hold, nullptr) << "a bus being looked for may yet answer";
    }
    // Taken once the link has found the bus, without anyone waiting for it.
    ASSERT_TRUE(vistrel::test::waitFor([&] { return saver.held == 1; }, 60000));
    hold.reset();
    // Polled because the release may reach the serving thread a little after reset returns.
    EXPECT_TRUE(vistrel::test::waitFor([&] { return saver.held == 0; }, 60000));
    // Qt keeps named connections until they are closed by name, so both are closed here.
    QDBusConnection::disconnectFromBus(name);
    QDBusConnection::disconnectFromBus(QStringLiteral("inhibitor-test-side"));
}

} // namespace

#include "linux_inhibitors_test.moc"
