// The keep-awake choice and the service holding the sim machine's inhibitor.

#include <QSignalSpy>

#include "core/power/keep_awake_policy.hpp"
#include "services/keepawake/display_keep_awake.hpp"
#include "tests/services/connection/connection_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing_connection;

namespace {

TEST(KeepAwakePolicy, ChoosesTheFirstKeptConnectedDisplayUnlessTheBatteryIsLow) {
    using P = std::optional<BatteryLevel>;
    // Each row runs against the same connected set. In the second row C heads the list but is not
    // connected, so the choice falls through to A.
    struct Case {
        std::vector<std::string> keep;
        P battery;
        int minimum;
        std::optional<std::string> expected;
    };
    // A std::set iterates A before B, so the first row can only yield B by following the keep
    // list.
    const std::set<std::string> connected{"A", "B"};
    const std::vector<Case> cases = {
        {{"B", "A"}, std::nullopt, 20, "B"},               // list order, not connection order
        {{"C", "A"}, std::nullopt, 20, "A"},
        {{"C"}, std::nullopt, 20, std::nullopt},
        {{}, std::nullopt, 20, std::nullopt},
        {{"A"}, BatteryLevel{20.0, true}, 20, std::nullopt}, // 20 % is low at 20
        {{"A"}, BatteryLevel{20.5, true}, 20, "A"},
        {{"A"}, BatteryLevel{5, false}, 20, "A"},           // on external power
        {{"A"}, BatteryLevel{5, true}, 0, "A"},             // no minimum
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeepAwakePolicy::display(connected, c.keep, c.battery, c.minimum), c.expected);
    }
    // With no battery reading the level never counts as low, even with a minimum of 20, so a
    // machine without a battery can still hold.
    EXPECT_FALSE(KeepAwakePolicy::batteryIsLow(std::nullopt, 20));
}

class KeepAwakeTest : public ConnectionTest {
protected:
    // The service is built from the manager, settings and backend, so boot() has to run first.
    void start(const std::string& rig) {
        boot(rig);
        keepAwake = std::make_unique<DisplayKeepAwake>(*manager, *settings, backend);
        keepAwake->start();
    }
    void keep(std::vector<std::string> keys) {
        settings->edit([&](AppSettings& s) { s.keepAwakeDisplays = std::move(keys); });
    }
    // Declared in the derived fixture, so it is destroyed before the inherited members.
    std::unique_ptr<DisplayKeepAwake> keepAwake;
};

std::string rigWithBattery(double level, bool externalPower) {
    std::string rig = threeDisplayRig();
    // Position 1 is just after the rig's opening brace, and the trailing comma joins the new
    // member to the ones that follow. The level is a fraction: 0.5 stands for 50 %.
    rig.insert(1, R"("battery": {"level": )" + std::to_string(level) + R"(, "charging": false, "externalPower": )" +
                      (externalPower ? "true" : "false") + "}, ");
    return rig;
}

TEST_F(KeepAwakeTest, HoldsAndReleasesAsTheListAndDisplaysChange) {
    start(threeDisplayRig());
    const std::string k2 = display(2).key;
    const std::string k3 = display(3).key;
    EXPECT_EQ(machine->keepAwakeCount(), 0);

    // Taken before the first hold, so the count at the end covers every release in this test.
    const auto seq = log::Store::shared().lastSequence();
    // The higher id goes first, to show that list order decides. The edit takes effect at once,
    // while unplugging below needs settle().
    keep({k3, k2});
    EXPECT_EQ(keepAwake->holdingFor(), k3);
    EXPECT_EQ(machine->keepAwakeCount(), 1);
    EXPECT_EQ(machine->changes().back().value, "Vistrel: a display is connected");

    // 3 goes away: the hold moves to 2 without a second inhibitor.
    ASSERT_TRUE(machine->unplug(3));
    settle();
    EXPECT_EQ(keepAwake->holdingFor(), k2);
    EXPECT_EQ(machine->keepAwakeCount(), 1);
    std::size_t takes = 0;
    // Counts over the machine's whole change list: a release and a fresh take would give 2.
    for (const auto& c : machine->changes()) takes += c.operation == "keepAwake";
    EXPECT_EQ(takes, 1u);

    // Switched off counts as gone too.
    ASSERT_TRUE(controller->disconnect(display(2), false));
    settle();
    EXPECT_EQ(keepAwake->holdingFor(), std::nullopt);
    EXPECT_EQ(machine->keepAwakeCount(), 0);
    controller->reconnect(2);
    settle();
    EXPECT_EQ(machine->keepAwakeCount(), 1);

    // Emptying the list releases once; again logs nothing.
    keep({});
    EXPECT_EQ(machine->keepAwakeCount(), 0);
    keep({"nothing"});
    std::size_t releases = 0;
    for (const auto& e : log::Store::shared().since(seq)) releases += e.message == "released the display's hold on sleep";
    // One release came from disconnecting 2 and one from emptying the list. The key "nothing"
    // matches no display and there was no hold left to drop, so it adds none.
    EXPECT_EQ(releases, 2u);
}

TEST_F(KeepAwakeTest, ALowBatteryDropsTheHold) {
    start(rigWithBattery(0.5, false));
    keep({display(2).key});
    EXPECT_EQ(machine->keepAwakeCount(), 1);
    // 0.2 becomes 20 %. The test sets no minimum itself, so it relies on the default being at
    // least 20 and below 50.
    machine->setBattery(os::BatteryState{0.2, false, false});
    machine->flushNotices();
    EXPECT_EQ(machine->keepAwakeCount(), 0) << "20 % on battery";
    machine->setBattery(os::BatteryState{0.05, true, true});
    machine->flushNotices();
    EXPECT_EQ(machine->keepAwakeCount(), 1) << "on external power";
    // The fraction 0.05 reads back as 5 percent, and the flag turns round: true in BatteryLevel
    // means running on the battery, so external power gives false.
    EXPECT_EQ(DisplayKeepAwake::battery(*backend), (BatteryLevel{5, false}));
}

TEST_F(KeepAwakeTest, ARefusedInhibitorIsLoggedAndNotRetriedForTheSameDisplay) {
    std::string rig = threeDisplayRig();
    rig.insert(1, R"("keepAwake": false, )");
    start(rig);
    const auto seq = log::Store::shared().lastSequence();
    keep({display(2).key});
    settings->edit([](AppSettings& s) { s.displaysOSD = false; }); // any other change runs update()
    std::size_t refused = 0;
    for (const auto& e : log::Store::shared().since(seq)) refused += e.message == "power assertion refused";
    EXPECT_EQ(refused, 1u);
    // The display stays recorded although its inhibitor was refused, so holdingFor() alone does
    // not prove that sleep is held off; isHolding() tells that.
    EXPECT_EQ(keepAwake->holdingFor(), display(2).key);
    EXPECT_FALSE(keepAwake->isHolding());
}

} // namespace
