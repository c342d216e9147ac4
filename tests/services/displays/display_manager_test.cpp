/*
 * Tests how DisplayManager keeps its list of displays, and the profile stored for each, in step
 * with the system. A simulated machine queues notices; flushing them makes the manager schedule a
 * refresh on its timer, and firing that timer rereads the displays, runs the change handlers and
 * publishes the list if it differs. Tests therefore go in the order change, flush, fire, then
 * check. The profile tests add a database in a temporary directory and reopen it to see what was
 * written, including after refused writes.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/common/log.hpp"
#include "core/store/database.hpp"
#include "fixtures.hpp"
#include "services/displays/display_manager.hpp"
#include "tests/support/refusing_database.hpp"

using namespace vistrel;
using namespace vistrel::testing_displays;
using namespace std::chrono_literals;

namespace {

// Looks for an entry whose whole message equals the text, among those written after the given
// sequence number. The log store is shared by the whole process, so a test notes the last sequence
// first to keep entries of earlier tests out.
bool logged(std::uint64_t since, const std::string& text) {
    for (const auto& e : log::Store::shared().since(since))
        if (e.message == text) return true;
    return false;
}

// Holds one simulated machine, the features built on its backend, and the manager under test.
// Members are destroyed in reverse order, so the manager goes before the features and machine it
// works on.
struct RegistryTest : ::testing::Test {
    void SetUp() override {
        app();
        log::Store::shared().setMirrorToStderr(false);
    }

    // Builds the chain from rig to started manager. The list is filled by start(), so tests can
    // read displays right away without firing the timer. With no store given, profiles are kept in
    // memory only.
    void boot(os::sim::Rig rig, std::optional<DisplayStore> store = std::nullopt) {
        machine = os::sim::Machine::create(std::move(rig));
        apis = std::make_shared<DisplayFeatures>(machine->backend());
        auto t = std::make_unique<ManualTimer>();
        // The raw pointer has to be taken before the timer is moved into the manager, which owns
        // it from then on.
        timer = t.get();
        manager = std::make_unique<DisplayManager>(apis, std::move(store), std::move(t));
        manager->start();
    }

    std::vector<std::uint32_t> ids() const {
        std::vector<std::uint32_t> out;
        for (const auto& d : manager->displays()) out.push_back(d.id);
        return out;
    }

    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<DisplayFeatures> apis;
    // Not owned: it is valid only as long as the manager from the same boot exists, and it stays
    // null in tests that build a manager themselves.
    ManualTimer* timer = nullptr;
    std::unique_ptr<DisplayManager> manager;
};

} // namespace

TEST_F(RegistryTest, ListsTheRigDisplaysWithTheirKeysKindsAndGeometry) {
    // Taken before boot, because the line with the list of displays is logged while the manager
    // starts.
    auto since = log::Store::shared().lastSequence();
    boot(os::sim::defaultRig());
    const auto& list = manager->displays();
    ASSERT_EQ(list.size(), 3u);

    EXPECT_EQ(list[0].id, 1u);
    EXPECT_EQ(list[0].key, "4596-1401-00000000");
    EXPECT_EQ(list[0].kind, DisplayKind::builtIn);
    EXPECT_EQ(list[0].systemName, "Built-in Display");
    EXPECT_TRUE(list[0].isMain);
    EXPECT_TRUE(list[0].hasAppleBrightness);
    EXPECT_EQ(list[0].bounds, (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(list[0].identity.location, "eDP-1");

    EXPECT_EQ(list[1].key, "5a92-a0c4-00002a51");
    EXPECT_EQ(list[1].kind, DisplayKind::external);
    EXPECT_EQ(list[1].identity.alphanumericSerial, "VTR27A0001");
    EXPECT_EQ(list[1].identity.week, 12);
    EXPECT_EQ(list[1].identity.year, 2023);
    EXPECT_FALSE(list[1].isMain);
    EXPECT_FALSE(list[1].hasAppleBrightness);
    // Coordinates are relative to the main display at 0,0, so they can be negative. This one
    // begins at the panel's right edge, x 1440, and runs from y -540 to -540 + 1440 = 900, level
    // with the panel's bottom.
    EXPECT_EQ(list[1].bounds, (Rect{1440, -540, 2560, 1440}));

    EXPECT_EQ(list[2].key, "6af8-0b17-00000000");
    EXPECT_EQ(list[2].systemName, "ZW24 Office");
    // Placed left of the main display: -1920 + 1920 = 0, so it ends exactly where the panel
    // begins.
    EXPECT_EQ(list[2].bounds, (Rect{-1920, 0, 1920, 1080}));

    EXPECT_TRUE(logged(since, "displays: 1 builtIn, 2 external, 3 external"));
    EXPECT_EQ(manager->display(2u)->key, "5a92-a0c4-00002a51");
    // The string overload looks a display up by key, the number overload by id. Both give nothing
    // for an unknown value.
    EXPECT_EQ(manager->display(std::string_view("6af8-0b17-00000000"))->id, 3u);
    EXPECT_FALSE(manager->display(std::string_view("6AF8-0B17-00000000"))) << "keys match case-sensitively";
    EXPECT_FALSE(manager->display(9u));
}

// Changing a display causes several notices in a row, so the manager waits until they stop. Each
// one that counts restarts the delay, and only the last leads to a refresh.
TEST_F(RegistryTest, ABurstOfNoticesGivesOneRefreshAfterTheLast) {
    boot(os::sim::defaultRig());
    std::vector<bool> calls;
    manager->appendChangeHandler([&](bool woke) { calls.push_back(woke); });

    // A begin notice alone schedules nothing.
    machine->postDisplayNotice({2, os::change::beginConfiguration});
    // Posting only queues a notice; the manager sees it when the queue is flushed.
    machine->flushNotices();
    EXPECT_FALSE(manager->hasPendingRefresh());

    for (int i = 0; i < 10; ++i) {
        // Even rounds set mode 15 and odd ones mode 13, so the last round, i = 9, leaves mode 13.
        machine->setModeExternally(2, i % 2 ? 13 : 15); // begin + mode notice each time
        machine->flushNotices();
    }
    // Twenty notices gave ten delays, because begin notices are ignored. The count also covers the
    // single begin notice posted before the loop.
    EXPECT_EQ(timer->delays, std::vector<std::chrono::milliseconds>(10, 200ms)) << "each notice replaces the pending refresh";
    EXPECT_EQ(manager->display(2u)->bounds.width, 2560) << "nothing is read before the refresh runs";
    timer->fire();
    // Ten changes end in one handler call, with false because no wake came before it.
    EXPECT_EQ(calls, std::vector<bool>{false});
    EXPECT_EQ(manager->display(2u)->bounds.width, 2560) << "the last notice set mode 13";
    EXPECT_FALSE(manager->hasPendingRefresh());
}

// After a wake the manager waits longer, 1500 ms instead of 200 ms, and remembers the wake until
// handlers have been told of it. The flag must outlive both a direct refresh and a rescheduled
// one, or the handlers would miss the wake.
TEST_F(RegistryTest, WakeSchedulesLaterAndSetsTheFlagUntilAScheduledRefreshRuns) {
    boot(os::sim::defaultRig());
    std::vector<bool> calls;
    manager->appendChangeHandler([&](bool woke) { calls.push_back(woke); });

    machine->wake();
    machine->flushNotices();
    EXPECT_EQ(timer->delays.back(), 1500ms);
    EXPECT_TRUE(manager->wokeSinceRefresh());

    // A direct refresh neither clears the flag nor calls handlers.
    manager->refresh();
    EXPECT_TRUE(manager->wokeSinceRefresh());
    EXPECT_TRUE(calls.empty());

    // A reconfiguration notice after the wake replaces the pending refresh with its own delay.
    machine->unplug(3);
    machine->flushNotices();
    EXPECT_EQ(timer->delays.back(), 200ms);
    timer->fire();
    // The refresh that ran was scheduled by the unplug, yet handlers still get true: the flag
    // belongs to the wake and not to the notice that set the delay.
    EXPECT_EQ(calls, std::vector<bool>{true});
    EXPECT_FALSE(manager->wokeSinceRefresh());

    machine->plug(3);
    machine->flushNotices();
    timer->fire();
    // The earlier refresh cleared the flag, so an ordinary plug reports false again.
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

// Handlers run after each scheduled refresh, changed or not, while the signal and the log line
// depend on the new list differing from the old one.
TEST_F(RegistryTest, HandlersRunInOrderEvenWhenNothingChanged) {
    boot(os::sim::defaultRig());
    std::vector<int> order;
    for (int i = 1; i <= 4; ++i) manager->appendChangeHandler([&order, i](bool) { order.push_back(i); });
    // A handler appended while the handlers run waits for the next refresh.
    manager->appendChangeHandler([&](bool) {
        // Appending from inside a handler grows the list while it is being walked, so that must
        // neither disturb the walk nor extend it. The expected order therefore ends at 5, with no
        // 6.
        order.push_back(5);
        manager->appendChangeHandler([&](bool) { order.push_back(6); });
    });
    QSignalSpy published(manager.get(), &DisplayManager::displaysChanged);
    // Taken after boot, since starting the manager logs the first list and the check below expects
    // no entries at all.
    auto since = log::Store::shared().lastSequence();

    machine->postDisplayNotice({1, os::change::moved}); // nothing actually moved
    machine->flushNotices();
    timer->fire();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(published.count(), 0) << "an equal list is not published";
    EXPECT_TRUE(log::Store::shared().since(since).empty()) << "nor logged";
}

TEST_F(RegistryTest, ChangesArePublishedOnce) {
    boot(os::sim::defaultRig());
    QSignalSpy published(manager.get(), &DisplayManager::displaysChanged);
    machine->unplug(2);
    machine->flushNotices();
    timer->fire();
    EXPECT_EQ(published.count(), 1);
    // The other displays keep their ids and order when the one between them goes away.
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 3}));
}

// Two monitors of the same make would share a plain key, so both get a longer one: the plain key,
// then alphanumeric serial, week and year, then the connector after the @. For these twins only
// DP-1 and DP-2 differ. The panel has no double and keeps its plain key.
TEST_F(RegistryTest, IdenticalMonitorsGetEscalatedKeysNotDropped) {
    boot(os::sim::parseRig(twinRig(), "twins.json"));
    ASSERT_EQ(manager->displays().size(), 3u);
    EXPECT_EQ(manager->displays()[0].key, "4596-1401-00000000");
    EXPECT_EQ(manager->displays()[1].key, "5a92-a0c4-00002a51-VTR27A0001-12-2023@DP-1");
    EXPECT_EQ(manager->displays()[2].key, "5a92-a0c4-00002a51-VTR27A0001-12-2023@DP-2");

    machine->unplug(3);
    machine->flushNotices();
    timer->fire();
    ASSERT_EQ(manager->displays().size(), 2u);
    // A display's key can thus change while it stays connected, whenever its twin comes or goes.
    // Code that holds on to a key has to expect that.
    EXPECT_EQ(manager->displays()[1].key, "5a92-a0c4-00002a51") << "alone again: the plain key";
}

TEST_F(RegistryTest, DisplayUnderPointerFollowsThePointerAndFallsBackToMain) {
    boot(os::sim::defaultRig());
    machine->setPointer(Point{1500, -500});
    // Display 2 covers x from 1440 to 4000 and y from -540 to 900, so 1500,-500 lies inside it.
    EXPECT_EQ(manager->displayUnderPointer()->id, 2u);
    machine->setPointer(Point{-1, 0});
    EXPECT_EQ(manager->displayUnderPointer()->id, 3u);
    // Left edges are included and right edges are not: the panel covers x 0 up to but not
    // including 1440. Without this rule a point on a shared edge would belong to two displays.
    machine->setPointer(Point{1440, 899}); // the panel's right edge belongs to the neighbour
    EXPECT_EQ(manager->displayUnderPointer()->id, 2u);
    machine->setPointer(Point{5000, 5000});
    EXPECT_EQ(manager->displayUnderPointer()->id, 1u) << "outside every display: the main display";
    machine->setPointer(std::nullopt);
    EXPECT_EQ(manager->displayUnderPointer()->id, 1u) << "no pointer: the main display";

    // A display that mirrors another is skipped even when it comes first in the list.
    auto t = machine->backend()->configuration->begin();
    // The mirroring is set on a configuration transaction and takes effect with complete(), after
    // which the usual flush and fire bring it into the manager's list.
    ASSERT_TRUE(t->setMirror(1, 2u));
    ASSERT_TRUE(t->complete(os::ConfigScope::permanent));
    machine->flushNotices();
    timer->fire();
    ASSERT_EQ(manager->display(1u)->mirrorOf, 2u);
    machine->setPointer(Point{10, 10});
    auto under = manager->displayUnderPointer();
    ASSERT_TRUE(under);
    EXPECT_NE(under->id, 1u);
    // The point 10,10 lay on the panel before mirroring. The test asks only for some other display
    // that contains it, and so doesn't depend on how the machine rearranges the rest.
    EXPECT_TRUE(under->bounds.contains(Point{10, 10}));
}

// With no displays there is no main display to fall back on either, so callers must handle an
// empty answer here.
TEST_F(RegistryTest, NothingOnlineGivesNoDisplayUnderThePointer) {
    manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(std::make_shared<os::Backend>()),
                                               std::nullopt, std::make_unique<ManualTimer>());
    manager->start();
    EXPECT_TRUE(manager->displays().empty());
    EXPECT_FALSE(manager->displayUnderPointer());
}

TEST_F(RegistryTest, ARealTimerRefreshesAfterTheNoticeThroughTheEventLoop) {
    machine = os::sim::Machine::create(os::sim::defaultRig());
    // No timer is passed, so the manager uses its own default, and both notice and delay run
    // through the Qt event loop instead of flushNotices and fire.
    manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(machine->backend()), std::nullopt);
    manager->start();
    int calls = 0;
    manager->appendChangeHandler([&](bool) { ++calls; });
    machine->unplug(3);
    EXPECT_EQ(manager->displays().size(), 3u) << "nothing happens inside the unplug call";
    // The wait processes events and ends as soon as the handler has run; 30000 ms is only the
    // upper limit for slow machines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 30000)) << calls;
    EXPECT_EQ(manager->displays().size(), 2u);
}

// ---- profiles ----

namespace {

// Adds a database file in a directory of its own for each test, so no profiles carry over between
// tests, while repeated opens within one test reach the same file.
struct ProfileTest : RegistryTest {
    QTemporaryDir dir;
    std::string path() const { return dir.filePath("vistrel.db").toStdString(); }
    // The AppDatabase here is a temporary that ends with the statement; the store goes on working
    // with the queue taken from it.
    DisplayStore openStore() { return DisplayStore(AppDatabase::open(path()).dbQueue()); }
};

} // namespace

TEST_F(ProfileTest, AnUpdatePersistsAndIsFoundAfterARestart) {
    boot(os::sim::defaultRig(), openStore());
    auto external = *manager->display(2u);
    // A display without a stored profile reads as a fresh one. It gets an entry only when
    // updateProfile is called for it.
    EXPECT_EQ(manager->profile(external), DisplayProfile::fresh());
    EXPECT_TRUE(manager->profiles().empty()) << "reading never stores";

    QSignalSpy changed(manager.get(), &DisplayManager::profilesChanged);
    manager->updateProfile(external, [](DisplayProfile& p) { p.name = "Desk"; });
    manager->updateProfile(external, [](DisplayProfile& p) { p.dimToBlack = true; });
    EXPECT_EQ(changed.count(), 2);
    manager->updateProfile(external, [](DisplayProfile& p) { p.dimToBlack = true; });
    EXPECT_EQ(changed.count(), 2) << "a change to the same value publishes nothing";

    // Restart: a new registry over the same file.
    manager.reset();
    // The first manager was reset beforehand because boot builds the new manager before it
    // replaces the old one, so the two would otherwise exist side by side.
    boot(os::sim::defaultRig(), openStore());
    auto again = manager->profile(*manager->display(2u));
    EXPECT_EQ(again.name, std::optional<std::string>("Desk"));
    EXPECT_TRUE(again.dimToBlack);
    // Both updates went to the same key, so they merged into one profile holding the name and the
    // dimming flag.
    EXPECT_EQ(manager->profiles().size(), 1u);
}

// When a twin appears, a monitor's key grows longer and its saved settings must not seem lost.
// Reading falls back to the profile under the plain key, and the first update copies it to the
// longer key, after which the two are independent.
TEST_F(ProfileTest, AnEscalatedKeyReadsThePlainProfileAndWritesItsOwn) {
    {
        DisplayProfile stored;
        stored.name = "Left";
        openStore().save(stored, "5a92-a0c4-00002a51", DisplayStore::Table::profile);
    }
    boot(os::sim::parseRig(twinRig(), "twins.json"), openStore());
    auto left = *manager->display(2u);
    ASSERT_EQ(left.key.substr(0, 18), "5a92-a0c4-00002a51");
    // The plain key is 4 + 1 + 4 + 1 + 8 = 18 characters. A matching start with a greater length
    // shows that this is the escalated form.
    ASSERT_NE(left.key.size(), 18u);
    EXPECT_EQ(manager->profile(left).name, std::optional<std::string>("Left"));

    // Even an update that changes nothing must write here, as there is no entry under the longer
    // key yet. Once a key has its own entry, an equal value is skipped.
    manager->updateProfile(left, [](DisplayProfile&) {}); // first change under its own key writes
    ASSERT_EQ(manager->profiles().size(), 2u);
    manager->updateProfile(left, [](DisplayProfile& p) { p.syncOffset = 0.25; });
    EXPECT_EQ(manager->profiles().at(left.key).syncOffset, 0.25);
    EXPECT_EQ(manager->profiles().at("5a92-a0c4-00002a51").syncOffset, 0.0) << "the plain profile stays as it was";

    // A second store on the same file reads what was saved, independently of the manager's memory.
    // The name Left shows that the copy started from the plain profile.
    auto stored = openStore().load<DisplayProfile>(DisplayStore::Table::profile);
    EXPECT_EQ(stored.at(left.key).syncOffset, 0.25);
    EXPECT_EQ(stored.at(left.key).name, std::optional<std::string>("Left"));
}

TEST_F(ProfileTest, AFailedSaveIsLoggedAndTheMemoryKeepsTheChange) {
    auto db = AppDatabase::open(path());
    boot(os::sim::defaultRig(), DisplayStore(db.dbQueue()));
    // Dropping the table after boot makes the next save fail while the manager already runs
    // normally.
    db.dbQueue()->write([](SQLite::Database& c) { c.exec("DROP TABLE display_profile"); });
    auto since = log::Store::shared().lastSequence();
    auto panel = *manager->display(1u);
    manager->updateProfile(panel, [](DisplayProfile& p) { p.name = "Laptop"; });
    EXPECT_EQ(manager->profile(panel).name, std::optional<std::string>("Laptop"));
    bool found = false;
    // Only the start of the message is compared, since the rest is the reason for the failure.
    // That is why logged(), which wants the whole text, isn't used.
    for (const auto& e : log::Store::shared().since(since))
        found = found || (e.level == log::Level::error && e.message.rfind("profile not saved: ", 0) == 0);
    EXPECT_TRUE(found);
}

// A refused write is answered and stays known until a write goes through again, so the
// window can say what would be lost at quit.
TEST_F(ProfileTest, ARefusedSaveIsAnsweredAndHeldUntilASaveGoesThrough) {
    // The database is kept in a variable, because the test needs it later to switch refusal on and
    // off under the running manager.
    auto db = AppDatabase::open(path());
    boot(os::sim::defaultRig(), DisplayStore(db.dbQueue()));
    QSignalSpy notices(manager.get(), &DisplayManager::saveFailedChanged);
    auto panel = *manager->display(1u);
    test::refuseWrites(db, "display_profile");
    EXPECT_FALSE(manager->updateProfile(panel, [](DisplayProfile& p) { p.name = "Laptop"; }));
    EXPECT_FALSE(manager->updateProfile(panel, [](DisplayProfile& p) { p.dimToBlack = true; }));
    EXPECT_TRUE(manager->saveFailed());
    EXPECT_EQ(manager->refusedWrites(), 2u);
    // Two writes were refused but the signal came once: it reports the change of state, not each
    // refusal. The counter is what grows with every refused write.
    EXPECT_EQ(notices.count(), 1);
    EXPECT_TRUE(manager->updateProfile(panel, [](DisplayProfile& p) { p.dimToBlack = true; }))
        << "nothing to write is no failure";

    test::takeWrites(db, "display_profile");
    // Saving again clears the failure state and sends the second notice. The counter stays at 2,
    // as it is a running total and not a number of changes still waiting.
    EXPECT_TRUE(manager->updateProfile(panel, [](DisplayProfile& p) { p.name = "Built-in"; }));
    EXPECT_FALSE(manager->saveFailed());
    EXPECT_EQ(manager->refusedWrites(), 2u);
    EXPECT_EQ(notices.count(), 2);
    // dimToBlack was set by an update that was refused. It reaches the file now because memory
    // kept it and a save writes the complete profile, so one success catches up on earlier
    // refusals.
    EXPECT_TRUE(openStore().load<DisplayProfile>(DisplayStore::Table::profile).at(panel.key).dimToBlack)
        << "the whole profile is written again";
}

// Running without a store is a normal mode and not a failure: updates still take effect for the
// session, and nothing is logged about saving.
TEST_F(ProfileTest, WithoutAStoreProfilesLiveInMemory) {
    boot(os::sim::defaultRig());
    auto since = log::Store::shared().lastSequence();
    auto panel = *manager->display(1u);
    manager->updateProfile(panel, [](DisplayProfile& p) { p.name = "Laptop"; });
    EXPECT_EQ(manager->profile(panel).name, std::optional<std::string>("Laptop"));
    EXPECT_TRUE(log::Store::shared().since(since).empty());
}
