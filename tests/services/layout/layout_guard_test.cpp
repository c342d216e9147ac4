#include <gtest/gtest.h>

#include <fstream>

#include "tests/services/layout/layout_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing_modes;
using vistrel::testing_layout::LayoutGuardTest;

namespace {

// A file that reads as an ICC display profile.
std::string writeProfile(const QString& path) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    std::string header(128, '\0');
    header.replace(12, 4, "mntr");
    header.replace(36, 4, "acsp");
    out << header;
    return path.toStdString();
}

} // namespace

TEST_F(LayoutGuardTest, LoadsTheStoredLayoutsSkippingUnreadableRows) {
    store.saveText(R"({"items":[{"key":"a","rotation":0},{"key":"b","rotation":0,"anchor":{"to":"a","edge":"right","offset":0}}]})",
                   "a|b", DisplayStore::Table::layout);
    store.saveText(R"({"displays":[]})", "old", DisplayStore::Table::layout);
    store.saveText("{oops", "broken", DisplayStore::Table::layout);
    start();
    const auto handlers = manager->changeHandlerCount();
    guard->start();
    EXPECT_EQ(manager->changeHandlerCount(), handlers) << "a second start joins nothing";
    ASSERT_EQ(guard->layouts().size(), 1u);
    EXPECT_EQ(guard->layouts().begin()->first, "a|b");
    EXPECT_FALSE(guard->savedForCurrentDisplays()) << "another set of displays";
}

TEST_F(LayoutGuardTest, KeepsAndForgetsTheCurrentArrangement) {
    start();
    const auto logBefore = log::Store::shared().lastSequence();
    const auto placed = guard->current();
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[1].resolution, (DisplayResolution{2560, 1440, false}));
    EXPECT_EQ(placed[1].refreshRate, 60);
    EXPECT_EQ(placed[0].hdr, true);
    EXPECT_EQ(placed[1].hdr, false);
    EXPECT_EQ(placed[2].hdr, std::nullopt) << "no HDR modes";

    int notices = 0;
    QObject::connect(guard.get(), &LayoutGuard::layoutsChanged, [&] { ++notices; });
    EXPECT_EQ(guard->saveCurrent(), std::nullopt);
    ASSERT_TRUE(guard->savedForCurrentDisplays());
    const DisplayLayout saved = *guard->savedForCurrentDisplays();
    EXPECT_EQ(saved.signature(), guard->currentSignature());
    ASSERT_EQ(saved.items.size(), 3u);
    EXPECT_EQ(saved.items[1].anchor, (DisplayLayout::Anchor{placed[0].key, DisplayLayout::Edge::right, -0.6}));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(store.load<DisplayLayout>(DisplayStore::Table::layout).at(saved.signature()), saved);
    EXPECT_EQ(count(logSince(logBefore), "layout saved for 3 displays"), 1u);

    guard->saveCurrent(); // the same again: no change notice
    EXPECT_EQ(notices, 1);

    guard->forgetCurrent();
    EXPECT_FALSE(guard->savedForCurrentDisplays());
    EXPECT_TRUE(store.load<DisplayLayout>(DisplayStore::Table::layout).empty());
    EXPECT_EQ(notices, 2);
}

TEST_F(LayoutGuardTest, ALayoutTheDatabaseRefusesIsNotKept) {
    start();
    // The database refuses the row, as a full disk or a read-only folder does.
    db.dbQueue()->write([](SQLite::Database& d) {
        d.exec("CREATE TRIGGER refuse BEFORE INSERT ON display_layout BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    const auto logBefore = log::Store::shared().lastSequence();
    int notices = 0;
    QObject::connect(guard.get(), &LayoutGuard::layoutsChanged, [&] { ++notices; });
    const auto failed = guard->saveCurrent();
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("could not be saved"), std::string::npos) << *failed;
    EXPECT_FALSE(guard->savedForCurrentDisplays()) << "what the next start would not find is not kept now";
    EXPECT_EQ(notices, 0);
    const auto lines = logSince(logBefore);
    EXPECT_EQ(count(lines, "layout saved for 3 displays"), 0u);
    EXPECT_EQ(count(lines, "layout for 3 displays not saved: disk full"), 1u);
}

TEST_F(LayoutGuardTest, PutsBackWhatAnotherProgramMoved) {
    start();
    protect();
    guard->saveCurrent();
    nudge();
    EXPECT_EQ(origin(2), (Point{1440, -540})) << "restored in the same change round";
    EXPECT_EQ(guard->attempts().count(), 1);
    settle(); // the restore comes back as a display change with nothing left to do
    EXPECT_EQ(guard->attempts().count(), 0);

    // A mode, a rotation and the end of mirroring by another program, all at once.
    otherProgram([](os::ConfigTransaction& t) {
        t.setMode(2, 15);
        t.setRotation(3, 90);
    });
    settle();
    EXPECT_EQ(mode(2), 13);
    EXPECT_EQ(machine->display(3)->rig.rotation, 0);
    EXPECT_EQ(origin(2), (Point{1440, -540}));
    EXPECT_EQ(origin(3), (Point{-1920, 0}));
    settle();
    EXPECT_EQ(guard->attempts().count(), 0);

    // Another program hands the main display over: the saved main display goes back to
    // the origin, and the layout planner makes it main again.
    otherProgram([](os::ConfigTransaction& t) { t.setMain(2); });
    settle();
    EXPECT_EQ(machine->mainId(), 1u);
    EXPECT_EQ(origin(1), (Point{0, 0}));
    EXPECT_EQ(origin(2), (Point{1440, -540}));
    EXPECT_EQ(origin(3), (Point{-1920, 0}));
}

TEST_F(LayoutGuardTest, PutsMirroringBackBothWays) {
    auto rig = os::sim::defaultRig();
    rig.displays[2].mirrorOf = 1;
    rig.displays[2].origin = {0, 0};
    start(rig);
    protect();
    guard->saveCurrent();
    EXPECT_EQ(guard->savedForCurrentDisplays()->items.back().mirrorOf, guard->current()[0].key);

    otherProgram([](os::ConfigTransaction& t) { t.setMirror(3, std::nullopt); });
    settle();
    EXPECT_EQ(machine->display(3)->rig.mirrorOf, 1u);

    otherProgram([](os::ConfigTransaction& t) { t.setMirror(3, 2); });
    settle();
    EXPECT_EQ(machine->display(3)->rig.mirrorOf, 1u);
}

TEST_F(LayoutGuardTest, StopsAfterThreeRestoresInAStreakAndSaysSoOnce) {
    start();
    protect();
    guard->saveCurrent();
    const auto logBefore = log::Store::shared().lastSequence();
    int gaveUpNotices = 0;
    QObject::connect(guard.get(), &LayoutGuard::gaveUpChanged, [&] { ++gaveUpNotices; });

    for (int i = 0; i < 3; ++i) {
        now += std::chrono::seconds(10);
        nudge();
        EXPECT_EQ(origin(2), (Point{1440, -540})) << i;
        // No settle here: the system "undoes" the restore before the guard sees it work.
        machine->flushNotices();
    }
    now += std::chrono::seconds(10);
    nudge();
    EXPECT_EQ(origin(2), (Point{1440, -640})) << "the fourth in the streak is left alone";
    EXPECT_TRUE(guard->gaveUp());
    now += std::chrono::seconds(50);
    nudge();
    EXPECT_EQ(origin(2), (Point{1440, -740}));
    const std::string line = "layout protection stopped: the system keeps changing it";
    EXPECT_EQ(count(logSince(logBefore), line), 1u);
    EXPECT_EQ(gaveUpNotices, 1);

    // More than 60 s of quiet: a new streak restores again; the warning stays until a
    // check finds nothing to do.
    now += std::chrono::seconds(61);
    nudge();
    EXPECT_EQ(origin(2), (Point{1440, -540}));
    EXPECT_TRUE(guard->gaveUp());
    settle();
    EXPECT_FALSE(guard->gaveUp());
    EXPECT_EQ(gaveUpNotices, 2);
}

TEST_F(LayoutGuardTest, HeldBackBySettingsSafeModeAndAPendingConfirmation) {
    struct Case {
        const char* name;
        std::function<void(LayoutGuardTest&)> hold;
    } cases[] = {
        {"protection off", [](LayoutGuardTest& t) { t.protect(false); }},
        {"safe mode", [](LayoutGuardTest& t) { t.safety->setSafeMode(true); }},
        {"pending confirmation", [](LayoutGuardTest& t) { t.safety->confirm("x", "pending:x", [] {}); }},
    };
    for (const auto& c : cases) {
        start();
        protect();
        guard->saveCurrent();
        now += std::chrono::seconds(1);
        nudge(); // one restore counted
        machine->flushNotices();
        const auto attemptsBefore = guard->attempts();
        c.hold(*this);
        nudge();
        EXPECT_EQ(origin(2), (Point{1440, -640})) << c.name;
        EXPECT_EQ(guard->attempts(), attemptsBefore) << c.name;
        EXPECT_FALSE(guard->gaveUp()) << c.name;
        safety->resolvePending(true);
        safety->setSafeMode(false);
    }
}

TEST_F(LayoutGuardTest, OnlyTheProtectedAspectsComeBack) {
    start();
    settings->edit([](AppSettings& s) {
        s.displaysProtection.enabled = true;
        s.displaysProtection.position = false;
    });
    guard->saveCurrent();
    otherProgram([](os::ConfigTransaction& t) {
        t.setOrigin(3, Point{-1920, 200});
        t.setMode(3, 24);
    });
    settle();
    EXPECT_EQ(mode(3), 21);
    // Restoring the mode was a step, so the arrangement step is not reached through
    // protection: the display keeps the place the other program gave it.
    EXPECT_EQ(origin(3), (Point{-1920, 200}));
    settle();
    EXPECT_EQ(guard->attempts().count(), 0) << "a difference only in an aspect that is off counts as nothing";
    EXPECT_FALSE(guard->gaveUp());
}

// An aspect switched off is no difference, also where it shapes the arrangement: after
// another program changed it, what sits where the saved layout puts it at today's sizes
// stays, a neighbour it left apart is put back against it, and protection does not give
// up; a later move is still put back.
TEST_F(LayoutGuardTest, AnAspectSwitchedOffIsNoDifference) {
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> off;
        std::function<void(os::sim::Machine&)> change;
        std::function<void(LayoutGuardTest&)> expect;
    } cases[] = {
        {"resolution off, the left display smaller: put back against the main one",
         [](AppSettings& s) { s.displaysProtection.resolution = false; },
         [](os::sim::Machine& m) { ASSERT_TRUE(m.setModeExternally(3, 23)); },
         [](LayoutGuardTest& t) {
             EXPECT_EQ(t.mode(3), 23);
             EXPECT_EQ(t.origin(3), (Point{-1680, 0}));
         }},
        {"resolution off, the right display smaller: its place still fits",
         [](AppSettings& s) { s.displaysProtection.resolution = false; },
         [](os::sim::Machine& m) { ASSERT_TRUE(m.setModeExternally(2, 14)); },
         [](LayoutGuardTest& t) {
             EXPECT_EQ(t.mode(2), 14);
             EXPECT_EQ(t.origin(2), (Point{1440, -540}));
             EXPECT_EQ(t.origin(3), (Point{-1920, 0}));
         }},
        {"rotation off, the left display turned",
         [](AppSettings& s) { s.displaysProtection.rotation = false; },
         [](os::sim::Machine& m) {
             auto t = m.backend()->configuration->begin();
             t->setRotation(3, 90);
             ASSERT_TRUE(t->complete(os::ConfigScope::permanent));
         },
         [](LayoutGuardTest& t) { EXPECT_EQ(t.machine->display(3)->rig.rotation, 90); }},
    };
    for (const auto& c : cases) {
        start();
        settings->edit([&](AppSettings& s) {
            s.displaysProtection.enabled = true;
            c.off(s);
        });
        guard->saveCurrent();
        const auto logBefore = log::Store::shared().lastSequence();
        c.change(*machine);
        for (int i = 0; i < 6; ++i) settle(); // every check the change and its restore bring
        c.expect(*this);
        EXPECT_EQ(guard->attempts().count(), 0) << c.name;
        EXPECT_FALSE(guard->gaveUp()) << c.name;
        EXPECT_EQ(count(logSince(logBefore), "layout protection stopped: the system keeps changing it"), 0u) << c.name;

        // Position is still protected: moves within the same minute come back each time.
        const Point home = origin(2);
        for (int i = 0; i < 3; ++i) {
            now += std::chrono::seconds(5);
            nudge();
            EXPECT_EQ(origin(2), home) << c.name << ", move " << i;
            settle();
        }
        EXPECT_FALSE(guard->gaveUp()) << c.name;
    }
}

TEST_F(LayoutGuardTest, RestoreNowPutsBackEveryAspectWhateverTheSettings) {
    start(); // protection stays off
    QTemporaryDir folder;
    const std::string icc = writeProfile(folder.filePath("office.icc"));
    ASSERT_TRUE(profiles->setCustomProfile(3, icc));
    guard->saveCurrent();

    otherProgram([](os::ConfigTransaction& t) {
        t.setOrigin(2, Point{1440, 0});
        t.setMode(2, 11);
    });
    safety->applyByRule([&](const RiskyWrite& leave) { return apis->setPrefersHDR(true, 2, leave); });
    profiles->setCustomProfile(3, std::nullopt);
    settle();
    EXPECT_EQ(mode(2), 11) << "protection is off";

    guard->restoreNow();
    machine->flushNotices();
    EXPECT_EQ(mode(2), 13);
    EXPECT_EQ(origin(2), (Point{1440, -540}));
    EXPECT_EQ(apis->prefersHDR(2), false);
    EXPECT_EQ(profiles->customProfile(3), icc);
    EXPECT_EQ(guard->attempts().count(), 0) << "restoreNow counts nothing";
}

TEST_F(LayoutGuardTest, StoredStepsThatCannotBeCarriedOutAreSkipped) {
    start();
    QTemporaryDir folder;
    const std::string notAProfile = folder.filePath("notes.icc").toStdString();
    std::ofstream(notAProfile) << std::string(200, 'x');
    // A damaged stored layout for these displays: a profile that is no ICC file, a
    // non-right angle, a mode of no size the display has.
    DisplayLayout layout = DisplayLayout::capture(guard->current());
    layout.items[2].colorProfile = notAProfile;
    layout.items[2].rotation = 45;
    layout.items[1].resolution = DisplayResolution{1, 1, false};
    store.save(layout, layout.signature(), DisplayStore::Table::layout);
    start();
    const auto before = machine->lastChangeSequence();
    guard->restoreNow();
    EXPECT_FALSE(profiles->customProfile(3));
    EXPECT_EQ(machine->display(3)->rig.rotation, 0);
    EXPECT_EQ(mode(2), 13);
    EXPECT_TRUE(changes(before, "mode").empty());
    EXPECT_TRUE(isColorProfileFile(writeProfile(folder.filePath("real.icc"))));
    EXPECT_FALSE(isColorProfileFile(folder.path().toStdString()));
    EXPECT_FALSE(isColorProfileFile("relative.icc"));
}

TEST_F(LayoutGuardTest, ManualArrangementIsConfirmedOrReverted) {
    start();
    const std::string signature = guard->currentSignature();
    guard->arrange({{2, {1440, 0}}, {3, {-1920, 100}}});
    EXPECT_EQ(origin(2), (Point{1440, 0}));
    EXPECT_EQ(origin(3), (Point{-1920, 100}));
    ASSERT_TRUE(safety->hasPendingRevert());
    EXPECT_EQ(safety->pendingTitle().toStdString(), "The displays were rearranged");
    EXPECT_EQ(safety->pendingSignature()->toStdString(), "arrange:" + signature + ":2:1440,0;3:-1920,100");
    for (const auto& c : changes(0, "origin")) EXPECT_EQ(c.scope, os::ConfigScope::permanent);

    settle();
    safety->resolvePending(false);
    EXPECT_EQ(origin(1), (Point{0, 0}));
    EXPECT_EQ(origin(2), (Point{1440, -540}));
    EXPECT_EQ(origin(3), (Point{-1920, 0}));
    settle();

    // Kept while nothing is saved: nothing is saved.
    guard->arrange({{2, {1440, 0}}});
    safety->resolvePending(true);
    ASSERT_TRUE(guard->hasPendingSave());
    ASSERT_TRUE(test::waitFor([&] { return !guard->hasPendingSave(); }, 30000)) << "the re-save ran";
    EXPECT_TRUE(guard->layouts().empty());

    // Kept while a layout is saved: saved again with the new place, once settled.
    guard->saveCurrent();
    guard->arrange({{2, {1440, 100}}});
    safety->resolvePending(true);
    ASSERT_TRUE(test::waitFor([&] { return guard->savedForCurrentDisplays()->items[1].anchor->offset > 0; }, 30000));
    EXPECT_NEAR(guard->savedForCurrentDisplays()->items[1].anchor->offset, 100.0 / 900, 1e-12);

    // Quitting within that moment saves it at once.
    guard->arrange({{2, {1440, 200}}});
    safety->resolvePending(true);
    ASSERT_TRUE(guard->hasPendingSave());
    guard->flushSaves();
    EXPECT_FALSE(guard->hasPendingSave());
    EXPECT_NEAR(guard->savedForCurrentDisplays()->items[1].anchor->offset, 200.0 / 900, 1e-12);

    // A move kept before for the same displays: kept at once, no countdown.
    settle();
    const int shown = panels->showCount;
    guard->arrange({{2, {1440, 0}}});
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(panels->showCount, shown);
    EXPECT_EQ(origin(2), (Point{1440, 0}));
}

TEST_F(LayoutGuardTest, ADisplayMovedToTheOriginBecomesMainAndComesBack) {
    start();
    // The swap of two displays: 2 goes where 1 is (the origin), 1 where 2 was.
    guard->arrange({{1, {1440, -540}}, {2, {0, 0}}});
    EXPECT_EQ(machine->mainId(), 2u);
    safety->resolvePending(false); // before the registry saw the change
    EXPECT_EQ(machine->mainId(), 1u);
    EXPECT_EQ(origin(2), (Point{1440, -540}));
}
