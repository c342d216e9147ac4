/*
 * Drives a virtual screen controller against a simulated machine and an in-memory database,
 * checking which screens are connected, what is stored and which displays are online. The fixture
 * wires a display manager, settings and a fake safety object into the controller. Tests seed rows
 * or settings first, then build the controller and start it. Display changes reach it through a
 * manager refresh, while its delayed switch-offs collect in a queue that a test runs by hand, so
 * the order of disconnect, reconnect and switch-off is exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "core/store/database.hpp"
#include "core/store/display_store.hpp"
#include "services/displays/display_manager.hpp"
#include "os/sim/machine.hpp"
#include "services/displays/display_features.hpp"
#include "services/pictures/virtual_screen_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/services/pictures/fake_safety.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/refusing_database.hpp"

using namespace vistrel;
using test::waitFor;

namespace {

// Pads the number to twelve digits, so 1 ends in 000000000001 and equal numbers give equal ids.
// The parse result is dereferenced unchecked, which holds for non-negative numbers.
Uuid uuid(int n) { return *Uuid::parse(fmt::format("6F1C3B5E-0000-4000-8000-{:012d}", n)); }

// Builds a valid record without saving it. Serial 0 stands for "none yet", and adding such a
// screen assigns one. Fields not set here, such as the refresh rates, keep the defaults of the
// type.
VirtualScreen stored(int n, std::uint32_t serial, bool atLaunch = true) {
    VirtualScreen s;
    s.id = uuid(n);
    s.name = fmt::format("Screen {}", n);
    s.serial = serial;
    s.pixelWidth = 3840;
    s.pixelHeight = 2160;
    s.connectAtLaunch = atLaunch;
    return s;
}

// The default rig: displays 1 (built-in), 2 and 3 (monitors); it can make virtual displays.
struct VirtualScreens : ::testing::Test {
    void SetUp() override {
        test::coreApplication("test_services_pictures");
        manager.start();
    }

    // Call it after seeding the rows and settings that start is to see. The scheduler passed in
    // ignores the delay and only queues the work, so the 800 ms never elapse in real time and
    // nothing is switched off until settle runs.
    VirtualScreenController& make() {
        controller = std::make_unique<VirtualScreenController>(VirtualScreenController::Uses{
            manager, &settings, &safety, std::chrono::milliseconds(800),
            [this](std::chrono::milliseconds, std::function<void()> work) { due.push_back(std::move(work)); }});
        return *controller;
    }

    // Reads the database afresh instead of the controller's list, so a test can tell a stored
    // change from one held only in memory. Empty once the row is deleted.
    std::optional<VirtualScreen> row(const Uuid& id) {
        for (auto& [key, s] : store.load<VirtualScreen>(DisplayStore::Table::virtualScreen))
            if (s.id == id) return s;
        return std::nullopt;
    }

    bool online(std::uint32_t id) {
        auto ids = machine->onlineIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // An EDID holds the serial in bytes 12 to 15, lowest byte first: 5000 is 0x1388, stored as 88
    // 13 00 00. The display must exist, as the pointer is not checked.
    std::uint32_t edidSerial(std::uint32_t display) {
        const auto& edid = machine->display(display)->rig.edid;
        std::uint32_t serial = 0;
        for (int i = 0; i < 4; ++i) serial |= static_cast<std::uint32_t>(edid[12 + i]) << (8 * i);
        return serial;
    }

    // Runs the registry's change handlers as a display notice would.
    void displaysChange() {
        // Notices are delivered before the refresh is scheduled, and the wait ends only when no
        // refresh is pending, so callers can check results at once. A failed assertion here leaves
        // just this helper; the test goes on.
        machine->flushNotices();
        manager.scheduleRefresh(std::chrono::milliseconds(0));
        ASSERT_TRUE(waitFor([&] { return !manager.hasPendingRefresh(); }));
    }

    // Runs the delayed switch-offs as if their time had come; answers how many there were.
    std::size_t settle() {
        // The queue is emptied before anything runs, so work that queues more work neither
        // disturbs this loop nor gets counted; it waits for the next call.
        auto now = std::move(due);
        due.clear();
        for (auto& work : now) work();
        return now.size();
    }
    // Declared ahead of the controller so that it is destroyed after it: the scheduler lambda
    // writes here for as long as the controller lives.
    std::vector<std::function<void()>> due;

    // The order of these members matters. Each is built from those above it, and destruction runs
    // backwards, so the controller goes first, while the manager, settings and safety object it
    // was given still exist.
    AppDatabase db = AppDatabase::inMemory();
    DisplayStore store{db.dbQueue()};
    std::shared_ptr<os::sim::Machine> machine = os::sim::Machine::create(os::sim::defaultRig());
    DisplayManager manager{std::make_shared<DisplayFeatures>(machine->backend()), store};
    SettingsViewModel settings{std::nullopt};
    test::FakeSafety safety;
    std::unique_ptr<VirtualScreenController> controller;
};

} // namespace

// The rows are saved as 5000, 4097, 4100, so neither insertion order nor id order could pass for
// serial order. Screen 2 is the one not marked for launch.
TEST_F(VirtualScreens, StartLoadsInSerialOrderAndConnectsTheMarkedOnes) {
    store.save(stored(1, 5000), stored(1, 5000).key(), DisplayStore::Table::virtualScreen);
    store.save(stored(2, 4097, false), stored(2, 4097).key(), DisplayStore::Table::virtualScreen);
    store.save(stored(3, 4100), stored(3, 4100).key(), DisplayStore::Table::virtualScreen);
    auto& screens = make();
    screens.start();

    ASSERT_EQ(screens.screens().size(), 3u);
    EXPECT_EQ(screens.screens()[0].serial, 4097u);
    EXPECT_EQ(screens.screens()[2].serial, 5000u);
    ASSERT_EQ(screens.connected().size(), 2u);
    EXPECT_FALSE(screens.connected().count(uuid(2)));
    // One update for each of the two screens connected; the unmarked one adds none.
    EXPECT_EQ(safety.panicUpdates, 2);

    // What the system was asked for: the name, the serial, the modes in pixels.
    const std::uint32_t display = screens.connected().at(uuid(1));
    const os::sim::SimDisplay* made = machine->display(display);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->rig.name, "Screen 1");
    EXPECT_EQ(edidSerial(display), 5000u);
    ASSERT_EQ(made->rig.modes.size(), 10u);
    EXPECT_EQ(made->rig.modes[0].pixelWidth, 3840);
    EXPECT_EQ(made->rig.modes[0].width, 1920) << "HiDPI: the full size is 1920 × 1080 points";
    ASSERT_TRUE(made->rig.sizeMillimeters);
    // Both sides come to 0.23 mm per point: 1920 × 0.23 = 441.6 and 1080 × 0.23 = 248.4. The
    // tolerance absorbs floating-point rounding.
    EXPECT_NEAR(made->rig.sizeMillimeters->width, 441.6, 1e-9);
    EXPECT_NEAR(made->rig.sizeMillimeters->height, 248.4, 1e-9);

    // Twice connects once.
    EXPECT_FALSE(screens.connect(uuid(1)));
    // The launch mark matters only to start; an explicit connect works on a screen without it.
    EXPECT_TRUE(screens.connect(uuid(2)));
    EXPECT_FALSE(screens.connect(uuid(9))) << "no such screen";
}

TEST_F(VirtualScreens, NothingConnectsWithoutTheSystemsSupportOrInSafeMode) {
    store.save(stored(1, 4097), stored(1, 4097).key(), DisplayStore::Table::virtualScreen);
    safety.safeMode = true;
    auto& screens = make();
    screens.start();
    EXPECT_TRUE(screens.connected().empty()) << "safe mode connects nothing at launch";
    EXPECT_EQ(manager.changeHandlerCount(), 1u) << "the handler joins also in safe mode";

    auto rig = os::sim::defaultRig();
    rig.virtualDisplays = false;
    auto bare = os::sim::Machine::create(rig);
    // Shares the store with the first manager, so the marked row is there to load and only the
    // missing support can keep it from connecting.
    DisplayManager other{std::make_shared<DisplayFeatures>(bare->backend()), store};
    other.start();
    // Settings and safety may be null and the scheduler empty; start still loads the stored
    // screens.
    VirtualScreenController without({other, nullptr, nullptr, std::chrono::milliseconds(30), {}});
    without.start();
    EXPECT_FALSE(without.canMakeVirtualDisplays());
    EXPECT_EQ(without.screens().size(), 1u);
    EXPECT_TRUE(without.connected().empty());
}

TEST_F(VirtualScreens, SwitchingOffRecordsTheChoiceAndLingersWhenTheDisplayStays) {
    auto& screens = make();
    screens.start();
    ASSERT_TRUE(screens.add(stored(1, 0)));
    EXPECT_EQ(screens.screens()[0].serial, 4097u) << "a screen without a serial gets the next one";
    const std::uint32_t display = screens.connected().at(uuid(1));

    // The display goes when let go of: nothing lingers.
    screens.setConnected(false, uuid(1));
    EXPECT_FALSE(online(display));
    EXPECT_FALSE(row(uuid(1))->connectAtLaunch);
    // Runs the work left by the disconnect. The display is already gone by then, so no entry is
    // made for it.
    settle();
    EXPECT_TRUE(screens.lingering().empty());

    // A disconnect of a screen that is not connected does nothing at all.
    const int updates = safety.panicUpdates;
    // The update counter serves as the witness here: had the call got past its check for a
    // connected screen, the count would be expected to move.
    screens.disconnect(uuid(1), false);
    EXPECT_EQ(safety.panicUpdates, updates);

    // A system that keeps the display: it is switched off 0.8 s later and switched on again
    // at the next connect, with no new display made.
    machine->setVirtualDisplaysStay(true);
    screens.setConnected(true, uuid(1));
    EXPECT_TRUE(row(uuid(1))->connectAtLaunch);
    const std::uint32_t kept = screens.connected().at(uuid(1));
    screens.setConnected(false, uuid(1));
    EXPECT_TRUE(online(kept)) << "still online until the delayed switch-off";
    // Exactly one, because the earlier settle emptied the queue and connecting again added nothing
    // to it.
    EXPECT_EQ(settle(), 1u);
    ASSERT_FALSE(screens.lingering().empty());
    EXPECT_FALSE(online(kept));
    EXPECT_EQ(screens.lingering().at(uuid(1)), kept);
    // Marks a position in the machine's change log, not a number of displays, so the loop below
    // looks only at what the reconnect caused.
    const auto displaysBefore = machine->changes().size();
    EXPECT_TRUE(screens.connect(uuid(1)));
    EXPECT_EQ(screens.connected().at(uuid(1)), kept);
    EXPECT_TRUE(online(kept));
    EXPECT_TRUE(screens.lingering().empty());
    for (std::size_t i = displaysBefore; i < machine->changes().size(); ++i)
        EXPECT_NE(machine->changes()[i].operation, "virtualDisplayCreate");
}

TEST_F(VirtualScreens, ASwitchOffDueAfterTheSameDisplayCameBackLeavesItOn) {
    auto& screens = make();
    screens.start();
    ASSERT_TRUE(screens.add(stored(1, 0)));
    const std::uint32_t display = screens.connected().at(uuid(1));
    // Disconnected and connected again at once: the system hands back the same display id
    // for the same serial, and the switch-off still due must leave it alone.
    screens.disconnect(uuid(1), false);
    // Must come before settle: the queued switch-off still refers to the display id that is now in
    // use again.
    ASSERT_TRUE(screens.connect(uuid(1)));
    ASSERT_EQ(screens.connected().at(uuid(1)), display);
    // The count proves the queued work really ran, so the display did not stay on merely because
    // nothing was due.
    EXPECT_EQ(settle(), 1u) << "the switch-off was due";
    EXPECT_TRUE(online(display));
    EXPECT_TRUE(screens.lingering().empty());
}

TEST_F(VirtualScreens, EditsRenewTheSerialAndReconnect) {
    auto& screens = make();
    screens.start();
    ASSERT_TRUE(screens.add(stored(1, 4097)));
    ASSERT_TRUE(screens.add(stored(2, 4098)));
    // Leaves screen 2 stored but off, for the disconnected edit further down.
    screens.setConnected(false, uuid(2));
    const std::uint32_t before = screens.connected().at(uuid(1));

    // A rename of a connected screen: a new serial, a new display.
    VirtualScreen renamed = screens.screens()[0];
    renamed.name = "Call";
    screens.update(renamed);
    EXPECT_EQ(screens.screens()[0].name, "Call");
    // One above the highest serial in use, 4098. The screen keeps its place at index 0 although
    // its serial is now the larger, so the list is not sorted again after an edit.
    EXPECT_EQ(screens.screens()[0].serial, 4099u);
    EXPECT_EQ(row(uuid(1))->serial, 4099u);
    ASSERT_TRUE(screens.connected().count(uuid(1)));
    const std::uint32_t after = screens.connected().at(uuid(1));
    EXPECT_NE(after, before);
    EXPECT_FALSE(online(before));
    EXPECT_EQ(edidSerial(after), 4099u);
    EXPECT_EQ(machine->display(after)->rig.name, "Call");

    // A disconnected one only changes its record.
    VirtualScreen wider = screens.screens()[1];
    wider.pixelWidth = 5120;
    screens.update(wider);
    // The serial is renewed even with no display to replace: the highest was 4099 after the
    // rename, so this becomes 4100.
    EXPECT_EQ(screens.screens()[1].serial, 4100u);
    EXPECT_EQ(screens.screens()[1].pixelWidth, 5120);
    EXPECT_FALSE(screens.connected().count(uuid(2)));

    // connectAtLaunch alone is stored and nothing else happens; an invalid record is ignored.
    VirtualScreen launch = screens.screens()[0];
    launch.connectAtLaunch = false;
    screens.update(launch);
    EXPECT_EQ(screens.screens()[0].serial, 4099u);
    EXPECT_EQ(screens.connected().at(uuid(1)), after);
    EXPECT_FALSE(row(uuid(1))->connectAtLaunch);
    // Each breaks one rule on an otherwise valid copy: a blank name, a width of 479, a refresh
    // rate of 59. Comparing the whole record afterwards also shows that no serial was used up.
    const std::vector<std::function<void(VirtualScreen&)>> breakers{
        [](VirtualScreen& s) { s.name = "  "; }, [](VirtualScreen& s) { s.pixelWidth = 479; },
        [](VirtualScreen& s) { s.refreshRates = {59}; }};
    for (const auto& broken : breakers) {
        VirtualScreen bad = screens.screens()[0];
        broken(bad);
        screens.update(bad);
        EXPECT_EQ(screens.screens()[0], launch);
    }

    // Deleting disconnects and drops the row.
    screens.remove(uuid(1));
    EXPECT_FALSE(online(after));
    EXPECT_EQ(screens.screens().size(), 1u);
    EXPECT_FALSE(row(uuid(1)));
}

TEST_F(VirtualScreens, HeadlessScreenComesWhenTheLastDisplayGoesAndGoesWhenOneComes) {
    settings.edit([](AppSettings& s) { s.displaysHeadlessScreen = true; });
    auto& screens = make();
    screens.start();
    EXPECT_TRUE(screens.screens().empty()) << "real displays are connected";

    for (std::uint32_t id : {1u, 2u, 3u}) machine->unplug(id);
    displaysChange();
    ASSERT_EQ(screens.screens().size(), 1u);
    // A copy, since its id is compared long after the controller's list may have changed.
    const VirtualScreen made = screens.screens()[0];
    EXPECT_EQ(made.name, "Vistrel Screen");
    EXPECT_EQ(made.serial, 4097u);
    EXPECT_EQ(made.pixelWidth, 3840);
    EXPECT_EQ(made.pixelHeight, 2160);
    EXPECT_TRUE(made.hiDPI);
    EXPECT_EQ(made.refreshRates, std::vector<std::int64_t>{60});
    EXPECT_TRUE(row(made.id));
    EXPECT_EQ(screens.headless(), made.id);
    ASSERT_TRUE(screens.connected().count(made.id));

    // Its own display coming online is no reason to drop it.
    displaysChange();
    EXPECT_EQ(screens.headless(), made.id);

    // Panic drops the screen but keeps the mark: no new one until a real display came and went.
    screens.disconnectAll();
    EXPECT_TRUE(screens.connected().empty());
    displaysChange();
    EXPECT_TRUE(screens.connected().empty());

    machine->plug(3);
    displaysChange();
    EXPECT_FALSE(screens.headless());
    EXPECT_EQ(screens.screens().size(), 1u) << "the record stays";
    machine->unplug(3);
    displaysChange();
    // The same id as before: the stored record is used again instead of a second one being added.
    EXPECT_EQ(screens.headless(), made.id);
    const std::uint32_t display = screens.connected().at(made.id);
    machine->plug(3);
    displaysChange();
    EXPECT_FALSE(screens.headless());
    EXPECT_TRUE(screens.connected().empty());
    EXPECT_FALSE(online(display));
}

TEST_F(VirtualScreens, NoHeadlessScreenWhileAnotherIsConnectedOrTheSettingIsOff) {
    auto& screens = make();
    screens.start();
    // Connected at once, so after the unplugging its display is the only one online. The setting
    // is off in the first check and on in the second, which separates the two reasons.
    ASSERT_TRUE(screens.add(stored(1, 4097)));
    for (std::uint32_t id : {1u, 2u, 3u}) machine->unplug(id);
    displaysChange();
    EXPECT_FALSE(screens.headless()) << "the setting is off";
    settings.edit([](AppSettings& s) { s.displaysHeadlessScreen = true; });
    displaysChange();
    EXPECT_FALSE(screens.headless()) << "a stored screen is already connected";
    EXPECT_EQ(screens.screens().size(), 1u);
}

TEST_F(VirtualScreens, SafeModeStillLetsTheFirstDisplayChangeMakeAHeadlessScreen) {
    safety.safeMode = true;
    settings.edit([](AppSettings& s) { s.displaysHeadlessScreen = true; });
    for (std::uint32_t id : {1u, 2u, 3u}) machine->unplug(id);
    // The loss of the displays is taken in before the controller exists, so its handler cannot
    // have seen it, and start meets a machine that has no display.
    machine->flushNotices();
    manager.refresh();
    auto& screens = make();
    screens.start();
    EXPECT_TRUE(screens.connected().empty());
    // Nothing is plugged or unplugged here; the refresh alone runs the handler, which safe mode
    // does not hold back.
    displaysChange();
    EXPECT_TRUE(screens.headless());
    EXPECT_EQ(screens.connected().size(), 1u);
}

// Every write of a screen the database refuses is reported through the registry, which
// answers it on the road that made the change and shows it over the pages.
TEST_F(VirtualScreens, EveryRefusedWriteIsReported) {
    auto& screens = make();
    screens.start();
    // Added while writes still succeed, so the update, connect and remove below have a stored
    // screen to work on.
    ASSERT_TRUE(screens.add(stored(1, 4097, false)));
    test::refuseWrites(db, DisplayStore::tableName(DisplayStore::Table::virtualScreen));
    // Run in this order, with the removal last because the steps before it need screen 1. Adding
    // is expected to return true even though its write is refused.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"add", [&] { ASSERT_TRUE(screens.add(stored(2, 4098, false))); }},
        {"update", [&] {
             VirtualScreen renamed = screens.screens().front();
             renamed.name = "Renamed";
             screens.update(renamed);
         }},
        {"connect at launch", [&] { screens.setConnected(true, uuid(1)); }},
        {"remove", [&] { screens.remove(uuid(1)); }},
    };
    for (const auto& [name, write] : writes) {
        // The count is taken anew for each write, since the failure flag alone could not tell
        // which of them raised it.
        const auto before = manager.refusedWrites();
        write();
        EXPECT_GT(manager.refusedWrites(), before) << name;
        EXPECT_TRUE(manager.saveFailed()) << name;
    }
    settle();
}
