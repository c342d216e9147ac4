// DesktopPower: every inhibitor that answers is held together and given back together.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "os/power/linux_inhibitors.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel::os;

namespace {

struct Counter {
    int held = 0;
    std::vector<std::string> reasons;
};

struct CountedHold final : KeepAwake {
    explicit CountedHold(Counter& c) : counter(c) { ++counter.held; }
    ~CountedHold() override { --counter.held; }
    Counter& counter;
};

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
    power::DesktopPower empty(nullptr, {});
    EXPECT_EQ(empty.keepDisplaysAwake("x"), nullptr);
    EXPECT_EQ(empty.battery(), std::nullopt);
}

TEST(DesktopPower, WithoutABusTheDesktopInhibitorsAreUnavailable) {
    vistrel::test::coreApplication("test_os_power");
    // Neither bus is reachable from the test: no session bus address, a system bus path
    // that does not exist.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vistrel-test-bus");
    EXPECT_EQ(power::screenSaverInhibitor("x"), nullptr);
    EXPECT_EQ(power::logindIdleInhibitor("x"), nullptr);
    auto desktop = power::withDesktopInhibitors(nullptr);
    EXPECT_EQ(desktop->keepDisplaysAwake("x"), nullptr) << "unavailable says so";
}

} // namespace
