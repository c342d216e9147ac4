// The DDC controller over the sim machine: discovery, the seeded cache, queued writes,
// the delayed save and the settings it hands to the DDC service.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "os/ddc/sim_machine_ports.hpp"
#include "os/sim/machine.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "tests/services/ddc/ddc_fixture.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;
using namespace vistrel::testing_ddc;
using Strings = std::vector<std::string>;

namespace {

struct App : ::testing::Environment {
    void SetUp() override { test::coreApplication("test_services_ddc_controller"); }
};
const auto* const app = ::testing::AddGlobalTestEnvironment(new App);

// Monitor 2 of the default rig with only these controls (others answer "unsupported").
std::function<void(nlohmann::json&)> monitorWith(nlohmann::json vcp) {
    return [vcp](nlohmann::json& rig) { rig["displays"][1]["ddc"]["vcp"] = vcp; };
}

class DDCControllerTest : public DDCTest {};

} // namespace

TEST_F(DDCControllerTest, FindsTheMonitorWithDDCAndFollowsUnplugging) {
    boot();
    controller->start();
    controller->start();
    EXPECT_EQ(manager->changeHandlerCount(), 1u);
    EXPECT_EQ(controller->available(), std::set<std::uint32_t>{2}) << "the panel and the monitor without DDC have none";
    EXPECT_TRUE(service->hasTransport(2));
    auto edid = controller->edid(display(2));
    ASSERT_TRUE(edid);
    EXPECT_EQ(*edid, machine->display(2)->rig.edid);
    // Parsed once, as it was read at the matching: the same as the display's own facts.
    const auto parsed = controller->parsedEdid(display(2));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->productCode, EDID::parse(std::span<const std::uint8_t>(*edid))->productCode);
    EXPECT_EQ(parsed->manufacturer, EDID::parse(std::span<const std::uint8_t>(*edid))->manufacturer);
    EXPECT_FALSE(controller->edid(display(3)));
    EXPECT_FALSE(controller->parsedEdid(display(3)));
    settle();
    ASSERT_TRUE(controller->value(VCPCode::brightness, display(2)));
    const DisplayInfo gone = display(2);

    // Unplugged: the next refresh runs the handler; the cached values stay readable.
    machine->unplug(2);
    machine->flushNotices();
    refreshTimer->fire();
    EXPECT_TRUE(controller->available().empty());
    EXPECT_FALSE(service->hasTransport(2)) << "the service's transports follow the matching";
    EXPECT_FALSE(controller->edid(gone)) << "the EDID follows the matching too";
    EXPECT_FALSE(controller->parsedEdid(gone));
    EXPECT_EQ(controller->value(VCPCode::brightness, gone), 60);
    EXPECT_EQ(controller->fraction(VCPCode::brightness, gone), 0.6);
}

TEST_F(DDCControllerTest, OnlyTheBuiltInPanelLeavesNothingAvailable) {
    boot([](nlohmann::json& rig) {
        rig["displays"][1]["connected"] = false;
        rig["displays"][2]["connected"] = false;
    });
    service->setTransports({{2, std::make_shared<os::sim::SimDDCTransport>(nullptr, std::vector<std::uint8_t>{})}});
    QSignalSpy available(controller.get(), &DDCController::availableChanged);
    const auto logged = log::Store::shared().lastSequence();
    controller->start();
    EXPECT_TRUE(controller->available().empty());
    EXPECT_EQ(available.count(), 0) << "an equal set notifies nobody";
    EXPECT_FALSE(service->hasTransport(2)) << "the service's transports are emptied";
    EXPECT_FALSE(controller->isSeeding());
    for (const auto& line : log::Store::shared().since(logged))
        EXPECT_EQ(line.message.find("DDC ports"), std::string::npos) << "nothing is logged";
}

TEST_F(DDCControllerTest, SeedsBrightnessContrastVolumeThenTheSavedCodes) {
    boot();
    // Saved: brightness (the monitor's answer wins) and two codes that are never read.
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.ddcValues = {{0x10, 11}, {0x14, 3}, {0x16, 77}}; });
    controller->start();
    settle();
    EXPECT_EQ(bus("get "), (Strings{"get 0x10", "get 0x12", "get 0x62"}));
    const std::map<std::uint8_t, VCPValue> expected{
        {0x10, {60, 100}}, {0x12, {75, 100}}, {0x62, {30, 100}}, {0x14, {3, 100}}, {0x16, {77, 100}}};
    EXPECT_EQ(controller->values().at(2), expected);
    EXPECT_TRUE(controller->supports(VCPCode::colorPreset, display(2)));
    EXPECT_FALSE(controller->supports(VCPCode::blueGain, display(2)));
    EXPECT_EQ(controller->fraction(VCPCode::blueGain, display(2)), std::nullopt) << "none, not 0";
}

TEST_F(DDCControllerTest, SavedValuesStandInForControlsTheMonitorDoesNotAnswer) {
    // Brightness answers 40 of 80; contrast and volume are answered as unsupported, so the
    // contrast 55 saved for it stands in for nothing.
    boot(monitorWith({{"0x10", {{"value", 40}, {"max", 80}}}}));
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.ddcValues = {{0x12, 55}}; });
    controller->start();
    settle();
    EXPECT_EQ(controller->values().at(2), (std::map<std::uint8_t, VCPValue>{{0x10, {40, 80}}}));
    EXPECT_EQ(controller->fraction(VCPCode::brightness, display(2)), 0.5);
    EXPECT_FALSE(controller->value(VCPCode::volume, display(2)));

    // A silent monitor (no reply at all) is read with its retries, then falls back too.
    os::sim::SimDDCFaults silent;
    silent.noReply = -1;
    monitor()->setFaults(silent);
    controller->rediscover();
    settle();
    EXPECT_EQ(controller->values().at(2), (std::map<std::uint8_t, VCPValue>{{0x12, {55, 100}}}));
    EXPECT_EQ(bus("get 0x12").size(), 1u + 5u) << "the first seeding's read, then one plus four retries";
}

// A control the monitor answers as unsupported is no control of it: nothing saved stands in
// for it, a change is refused before it reaches the cache, the bus or the profile, and a
// value an earlier run saved for it is dropped at the next save. Every request, reply and
// give-up on the way is in the debug log with its display.
TEST_F(DDCControllerTest, AControlTheMonitorLacksIsNeitherSentNorSaved) {
    boot(monitorWith({{"0x10", {{"value", 60}, {"max", 100}}}}));
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.ddcValues = {{0x62, 40}, {0x14, 3}}; });
    const auto logged = log::Store::shared().lastSequence();
    controller->start();
    settle();
    EXPECT_EQ(controller->values().at(2), (std::map<std::uint8_t, VCPValue>{{0x10, {60, 100}}, {0x14, {3, 100}}}));
    for (VCPCode lacking : {VCPCode::volume, VCPCode::contrast}) {
        EXPECT_TRUE(controller->isUnsupported(lacking, display(2)));
        EXPECT_FALSE(controller->supports(lacking, display(2)));
        EXPECT_FALSE(controller->known(lacking, display(2))) << "a step has nothing to start from";
    }
    EXPECT_FALSE(controller->isUnsupported(VCPCode::brightness, display(2)));

    monitor()->log()->clear();
    EXPECT_FALSE(controller->set(56, VCPCode::volume, display(2)));
    EXPECT_FALSE(controller->setFraction(0.4, VCPCode::contrast, display(2)));
    EXPECT_FALSE(controller->value(VCPCode::volume, display(2)));
    EXPECT_FALSE(saveTimer() && saveTimer()->isPending()) << "nothing to save";
    executor->runUntilIdle();
    EXPECT_EQ(bus("set "), Strings{});

    // A change the monitor has goes through; its save drops the volume saved earlier.
    EXPECT_TRUE(controller->set(70, VCPCode::brightness, display(2)));
    ASSERT_TRUE(saveTimer());
    saveTimer()->fire();
    EXPECT_EQ(storedProfile().ddcValues, (std::map<std::uint8_t, std::uint16_t>{{0x10, 70}, {0x14, 3}}));
    executor->runUntilIdle();
    EXPECT_EQ(bus("set "), (Strings{"set 0x10=70", "set 0x10=70"}));

    std::string lines;
    for (const auto& entry : log::Store::shared().since(logged))
        if (entry.level == log::Level::debug) lines += entry.message + "\n";
    for (const char* expected : {"ddc display 2: get 0x10 (1 of 5): 82 01 10",
                                 "ddc display 2: get 0x10: reply 6e 88 02 00 10 00 00 64 00 3c",
                                 ": 60 of 100",
                                 "ddc display 2: get 0x62: reply", "unsupported",
                                 "ddc display 2: 0x62 is not supported by the monitor",
                                 "ddc display 2: set 0x62=56 refused: the monitor has no such control",
                                 "ddc display 2: set 0x10=70 (1 of 2): 84 03 10 00 46"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " not in\n" << lines;
}

// Only the monitor's own "no such control" (result code 1) makes a control missing: replies
// with another result code are asked again, and the control keeps its value. A level control
// whose maximum is 0 cannot be set: it counts as missing rather than taking values it would
// cut to nothing, and a value saved for it is dropped like that of any missing control.
TEST_F(DDCControllerTest, OnlyTheMonitorsNoOrAMaximumOfZeroMakesAControlMissing) {
    boot([](nlohmann::json& rig) {
        rig["displays"][1]["ddc"]["vcp"] = {{"0x10", {{"value", 60}, {"max", 100}}},
                                            {"0x12", {{"value", 50}, {"max", 100}}},
                                            {"0x62", {{"value", 30}, {"max", 0}}}};
        rig["displays"][1]["ddc"]["faults"] = {{"badResult", 3}};
    });
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.ddcValues = {{0x10, 45}, {0x62, 20}}; });
    controller->start();
    settle();
    EXPECT_EQ(controller->values().at(2), (std::map<std::uint8_t, VCPValue>{{0x10, {60, 100}}, {0x12, {50, 100}}}));
    EXPECT_FALSE(controller->isUnsupported(VCPCode::brightness, display(2)));
    EXPECT_EQ(bus("get 0x10").size(), 4u) << "three garbled replies, then the answer";
    EXPECT_TRUE(controller->isUnsupported(VCPCode::volume, display(2)));
    EXPECT_FALSE(controller->setFraction(0.6, VCPCode::volume, display(2)));
    EXPECT_FALSE(controller->fraction(VCPCode::volume, display(2)));

    EXPECT_TRUE(controller->set(70, VCPCode::brightness, display(2)));
    ASSERT_TRUE(saveTimer());
    saveTimer()->fire();
    EXPECT_EQ(storedProfile().ddcValues, (std::map<std::uint8_t, std::uint16_t>{{0x10, 70}, {0x12, 50}}));
}

// A monitor whose bus another program holds is not taken at its silence either: its saved
// values stand in, as for a monitor that did not answer.
TEST_F(DDCControllerTest, ABusyBusLetsTheSavedValuesStandIn) {
    boot([](nlohmann::json& rig) { rig["displays"][1]["ddc"]["faults"] = {{"busy", true}}; });
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.ddcValues = {{0x10, 45}}; });
    controller->start();
    settle();
    EXPECT_EQ(controller->values().at(2).at(0x10), (VCPValue{45, 100}));
    EXPECT_FALSE(controller->isUnsupported(VCPCode::brightness, display(2)));
    EXPECT_FALSE(controller->isUnsupported(VCPCode::contrast, display(2)));
}

// A silent monitor's reads are retried, then given up on, each step in the debug log.
TEST_F(DDCControllerTest, RetriesAndGivingUpAreLogged) {
    boot();
    const auto logged = log::Store::shared().lastSequence();
    controller->start(); // the monitor is there once its port is found; the bus waits for settle()
    ASSERT_TRUE(monitor());
    os::sim::SimDDCFaults silent;
    silent.noReply = -1;
    monitor()->setFaults(silent);
    settle();
    std::string lines;
    for (const auto& entry : log::Store::shared().since(logged)) lines += entry.message + "\n";
    for (const char* expected : {"ddc display 2: get 0x10: no reply", "ddc display 2: get 0x10: retrying in 20 ms",
                                 "ddc display 2: get 0x10 (5 of 5)", "ddc display 2: get 0x10: gave up after 5 attempts",
                                 "ddc display 2: get 0x62: gave up after 5 attempts"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " not in\n" << lines;
    EXPECT_FALSE(controller->isUnsupported(VCPCode::volume, display(2))) << "silence is not an answer";
}

TEST_F(DDCControllerTest, ValueSetWhileSeedingIsKeptAndSaved) {
    struct Case {
        const char* name;
        nlohmann::json vcp;                            // the monitor's controls
        std::map<std::uint8_t, std::uint16_t> saved;   // the profile's saved values
    };
    const Case cases[] = {
        // The monitor's reading was taken before the user's write reached it.
        {"monitor answers its older value", {{"0x10", {{"value", 60}, {"max", 100}}}}, {}},
        // The monitor is silent and the profile holds an older value.
        {"saved value is older", nlohmann::json::object(), {{0x10, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saveTimers.clear();
        boot(monitorWith(c.vcp));
        manager->updateProfile(display(2), [&](DisplayProfile& p) { p.ddcValues = c.saved; });
        controller->start(); // the brightness read is queued on the bus, not yet run
        ASSERT_TRUE(controller->isSeeding());
        controller->set(90, VCPCode::brightness, display(2));
        settle();
        EXPECT_EQ(controller->value(VCPCode::brightness, display(2)), 90);
        ASSERT_NE(saveTimer(), nullptr);
        saveTimer()->fire();
        EXPECT_EQ(storedProfile().ddcValues.at(0x10), 90);
        TearDown();
    }
}

TEST_F(DDCControllerTest, ValueSetBeforeItsSaveIsNotUndoneByTheSavedOne) {
    // The user's value is still waiting for its save when a display change seeds again.
    // A monitor that never answers: its saved contrast stands in.
    boot();
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.ddcValues = {{0x12, 20}}; });
    controller->start();
    os::sim::SimDDCFaults silent;
    silent.noReply = -1;
    monitor()->setFaults(silent);
    settle();
    ASSERT_EQ(controller->value(VCPCode::contrast, display(2)), 20);
    controller->set(70, VCPCode::contrast, display(2));
    controller->rediscover();
    settle();
    EXPECT_EQ(controller->value(VCPCode::contrast, display(2)), 70);
}

TEST_F(DDCControllerTest, AnOlderDiscoverysSeedingIsDropped) {
    boot();
    QSignalSpy changes(controller.get(), &DDCController::valuesChanged);
    controller->start();       // seeding A reads brightness 60 …
    executor->runUntilIdle();
    monitor()->setValue(0x10, {33, 100}); // … the user presses the monitor's buttons …
    controller->rediscover();  // … and a display change seeds again (B).
    settle();
    EXPECT_EQ(changes.count(), 1) << "only the latest discovery's seeding reaches the cache";
    EXPECT_EQ(controller->value(VCPCode::brightness, display(2)), 33);
    EXPECT_EQ(bus("get ").size(), 1u + 3u) << "A stops after its answer; B reads its three";
}

TEST_F(DDCControllerTest, SetNeedsAPortAndDDCSwitchedOn) {
    boot();
    controller->start();
    settle();
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.ddc.enabled = false; });
    DisplayInfo stranger = display(3); // no port
    QSignalSpy changes(controller.get(), &DDCController::valuesChanged);
    for (const DisplayInfo& d : {display(2), stranger}) {
        controller->set(10, VCPCode::volume, d);
        controller->setFraction(0.1, VCPCode::volume, d);
    }
    executor->runUntilIdle();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(controller->value(VCPCode::volume, display(2)), 30) << "the cache is untouched";
    EXPECT_TRUE(bus("set ").empty());
    EXPECT_TRUE(saveTimers.empty()) << "no save is scheduled";
}

TEST_F(DDCControllerTest, SetCachesQueuesAndConvertsFractions) {
    boot(monitorWith({{"0x10", {{"value", 40}, {"max", 80}}},
                      {"0x12", {{"value", 50}, {"max", 100}}},
                      {"0x16", {{"value", 0}, {"max", 100}}},
                      {"0x62", {{"value", 10}, {"max", 100}}}}));
    controller->start();
    settle();
    QSignalSpy changes(controller.get(), &DDCController::valuesChanged);
    controller->setFraction(0.5, VCPCode::brightness, display(2)); // of the read maximum 80
    controller->setFraction(0.5, VCPCode::redGain, display(2));    // never read, never saved: of 100
    controller->set(120, VCPCode::contrast, display(2));           // not clamped
    controller->setFraction(1.7, VCPCode::volume, display(2));     // clamped to 1 of 100
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(controller->values().at(2).at(0x10), (VCPValue{40, 80}));
    EXPECT_EQ(controller->values().at(2).at(0x16), (VCPValue{50, 100}));
    EXPECT_EQ(controller->values().at(2).at(0x12), (VCPValue{120, 100}));
    EXPECT_EQ(controller->fraction(VCPCode::contrast, display(2)), 1.0);
    executor->runUntilIdle();
    Strings sets = bus("set ");
    std::sort(sets.begin(), sets.end());
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    EXPECT_EQ(sets, (Strings{"set 0x10=40", "set 0x12=120", "set 0x16=50", "set 0x62=100"}));
}

TEST_F(DDCControllerTest, SavesOnceHalfASecondAfterTheLastChange) {
    boot();
    controller->start();
    settle();
    QSignalSpy stores(manager.get(), &DisplayManager::profilesChanged);
    for (std::uint16_t v = 1; v <= 10; ++v) controller->set(v * 5, VCPCode::volume, display(2));
    ASSERT_EQ(saveTimers.size(), 1u) << "one pending save per display, restarted by each change";
    EXPECT_EQ(saveTimer()->starts(), 10);
    EXPECT_EQ(saveTimer()->delay(), std::chrono::milliseconds(500));
    EXPECT_TRUE(controller->hasPendingSave(2));
    EXPECT_EQ(stores.count(), 0);
    saveTimer()->fire();
    EXPECT_EQ(stores.count(), 1);
    // Every cached code goes in, without maximums.
    EXPECT_EQ(storedProfile().ddcValues, (std::map<std::uint8_t, std::uint16_t>{{0x10, 60}, {0x12, 75}, {0x62, 50}}));

    // A save that fires after its display went away stores nothing.
    const std::string key = display(2).key;
    controller->set(7, VCPCode::volume, display(2));
    machine->unplug(2);
    machine->flushNotices();
    refreshTimer->fire();
    saveTimer()->fire();
    EXPECT_EQ(storedProfile(key).ddcValues.at(0x62), 50);
}

TEST_F(DDCControllerTest, TimingSettingsReachTheService) {
    boot();
    manager->updateProfile(display(2), [](DisplayProfile& p) {
        p.ddc.writeCount = 3;
        p.ddc.readDelay = 30;
    });
    controller->start();
    ASSERT_TRUE(service->timing(2));
    EXPECT_EQ(service->timing(2)->writeCount, 3) << "each matched display's settings before its seeding";
    EXPECT_EQ(service->timing(2)->readDelayMs, 30);
    settle();

    controller->updateSettings(display(2), [](DDCSettings& s) {
        s.writeDelay = 50;
        s.ignoreReadChecksum = true;
    });
    EXPECT_EQ(storedProfile().ddc.writeDelay, 50);
    EXPECT_EQ(service->timing(2)->writeDelayMs, 50);
    EXPECT_TRUE(service->timing(2)->ignoreReadChecksum);
    EXPECT_EQ(service->timing(2)->writeCount, 3) << "the whole stored settings, not just the change";

    // Switched off: the service drops what is written straight to it.
    controller->updateSettings(display(2), [](DDCSettings& s) { s.enabled = false; });
    service->write(0x10, 5, 2);
    executor->runUntilIdle();
    EXPECT_TRUE(bus("set ").empty());
    EXPECT_FALSE(controller->isSeeding()) << "a settings change does not seed again";
}

TEST_F(DDCControllerTest, ASaveBeforeTheFirstReadsKeepsTheOtherSavedCodes) {
    // The monitor does not answer; the profile holds brightness, contrast and volume.
    boot([](nlohmann::json& rig) { rig["displays"][1]["ddc"]["faults"] = {{"noReply", -1}}; });
    const std::map<std::uint8_t, std::uint16_t> saved{{0x10, 50}, {0x12, 75}, {0x62, 31}};
    manager->updateProfile(display(2), [&](DisplayProfile& p) { p.ddcValues = saved; });
    controller->start(); // the first read waits on the bus
    ASSERT_TRUE(controller->isSeeding());
    // Before the monitor answers, a step starts from the saved value, never from a guess.
    EXPECT_FALSE(controller->value(VCPCode::volume, display(2)));
    EXPECT_EQ(controller->known(VCPCode::volume, display(2)), (VCPValue{31, 100}));
    EXPECT_FALSE(controller->known(VCPCode::redGain, display(2))) << "neither read nor saved";

    controller->set(25, VCPCode::contrast, display(2));
    ASSERT_NE(saveTimer(), nullptr);
    saveTimer()->fire(); // the save runs before the seeding has filled the cache in
    EXPECT_EQ(storedProfile().ddcValues, (std::map<std::uint8_t, std::uint16_t>{{0x10, 50}, {0x12, 25}, {0x62, 31}}));
    settle();
    EXPECT_EQ(controller->values().at(2),
              (std::map<std::uint8_t, VCPValue>{{0x10, {50, 100}}, {0x12, {25, 100}}, {0x62, {31, 100}}}));
}

TEST_F(DDCControllerTest, FlushingRunsThePendingSaveAtOnce) {
    boot();
    controller->start();
    settle();
    controller->flushSaves(); // nothing pending: nothing stored
    EXPECT_TRUE(storedProfile().ddcValues.empty());
    controller->set(40, VCPCode::contrast, display(2));
    controller->flushSaves();
    EXPECT_FALSE(controller->hasPendingSave(2));
    EXPECT_EQ(storedProfile().ddcValues.at(0x12), 40);
}
