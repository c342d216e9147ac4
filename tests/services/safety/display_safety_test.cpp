#include "services/safety/display_safety.hpp"

#include "core/common/log.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "services/common/preferences.hpp"
#include "tests/support/qt_application.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vistrel;
namespace mods = vistrel::os::modifiers;
using vistrel::os::sim::SimGlobalKeys;

namespace {

class FakePanels : public CountdownPanelHost {
public:
    void showPanels(DisplaySafety&) override {
        shown = screens;
        ++showCount;
    }
    void hidePanels() override { shown = 0; }
    int panelCount() const override { return shown; }
    int screens = 2;
    int shown = 0;
    int showCount = 0;
};

std::vector<std::string> logSince(std::uint64_t seq) {
    std::vector<std::string> lines;
    for (const auto& entry : log::Store::shared().since(seq)) {
        lines.push_back(entry.message);
    }
    return lines;
}

bool logged(std::uint64_t seq, const std::string& line) {
    const auto lines = logSince(seq);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

using vistrel::test::spin;

using vistrel::test::waitFor;

class DisplaySafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::Store::shared().setMirrorToStderr(false);
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        keys = std::make_shared<SimGlobalKeys>();
        panels = std::make_shared<FakePanels>();
        safety = std::make_unique<DisplaySafety>(*prefs, keys);
        safety->setPanelHost(panels);
        seq = log::Store::shared().lastSequence();
    }

    // A change with counters for its steps.
    struct Change {
        int reverts = 0;
        int keeps = 0;
    };
    void confirm(Change& change, const QString& signature, const QString& title = "Studio Display: 2560 × 1440") {
        safety->confirm(
            title, signature, [&change] { ++change.reverts; }, [&change] { ++change.keeps; });
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::shared_ptr<SimGlobalKeys> keys;
    std::shared_ptr<FakePanels> panels;
    std::unique_ptr<DisplaySafety> safety;
    std::uint64_t seq = 0;
};

} // namespace

TEST_F(DisplaySafetyTest, ConfirmShowsPanelsArmsPanicAndKeepRecordsTheSignature) {
    Change change;
    confirm(change, "mode:1e6d-5b11-00000001:2560x1440:false:60");

    EXPECT_TRUE(safety->hasPendingRevert());
    EXPECT_EQ(safety->secondsLeft(), 15);
    EXPECT_EQ(safety->pendingTitle(), "Studio Display: 2560 × 1440");
    EXPECT_EQ(panels->panelCount(), 2) << "one panel per screen";
    EXPECT_TRUE(keys->isRegistered(os::kPanicHotKeyId));
    EXPECT_EQ(keys->registeredCombination(os::kPanicHotKeyId),
              (os::KeyCombination{os::keys::escape, mods::control | mods::alt | mods::super}));
    EXPECT_EQ(keys->observerCount(), 1u) << "Return and Escape are watched while the panels show";

    safety->resolvePending(true);
    EXPECT_EQ(change.keeps, 1);
    EXPECT_EQ(change.reverts, 0);
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_FALSE(safety->secondsLeft());
    EXPECT_EQ(safety->pendingTitle(), "Studio Display: 2560 × 1440") << "the title stays after the end";
    EXPECT_EQ(panels->panelCount(), 0);
    EXPECT_EQ(keys->observerCount(), 0u);
    EXPECT_FALSE(keys->isRegistered(os::kPanicHotKeyId));
    EXPECT_EQ(safety->keptChanges(), QStringList{"mode:1e6d-5b11-00000001:2560x1440:false:60"});

    // The same change again is kept at once: no panel, no timer, no hot key.
    Change again;
    confirm(again, "mode:1e6d-5b11-00000001:2560x1440:false:60");
    EXPECT_EQ(again.keeps, 1);
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(panels->showCount, 1);
    EXPECT_EQ(keys->registrationCount(), 1);
}

TEST_F(DisplaySafetyTest, CountdownRevertsOnTheFifteenthTick) {
    Change change;
    confirm(change, "rotation:1e6d-5b11-00000001:90", "Studio Display: 90°");
    for (int i = 0; i < 14; ++i) {
        safety->tick();
    }
    EXPECT_EQ(safety->secondsLeft(), 1);
    EXPECT_EQ(change.reverts, 0);
    safety->tick();
    EXPECT_EQ(change.reverts, 1);
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(panels->panelCount(), 0);
    EXPECT_FALSE(keys->isRegistered(os::kPanicHotKeyId));
    EXPECT_TRUE(safety->keptChanges().isEmpty());
    EXPECT_TRUE(logged(seq, "display change undone: Studio Display: 90°"));
    safety->tick();
    EXPECT_EQ(change.reverts, 1) << "the revert runs once";
}

TEST_F(DisplaySafetyTest, CountdownRunsOnTheEventLoopTimer) {
    safety->setTickInterval(std::chrono::milliseconds(2));
    Change change;
    confirm(change, "main:1e6d-5b11-00000001");
    EXPECT_TRUE(waitFor([&] { return change.reverts == 1; }));
    EXPECT_FALSE(safety->secondsLeft());
}

TEST_F(DisplaySafetyTest, ANewConfirmationKeepsThePendingOne) {
    Change first, second;
    confirm(first, "main:aaaa-0001-00000001");
    confirm(second, "mirror:aaaa-0001-00000001:bbbb-0002-00000002");
    EXPECT_EQ(first.keeps, 1);
    EXPECT_EQ(first.reverts, 0);
    EXPECT_EQ(safety->keptChanges(), QStringList{"main:aaaa-0001-00000001"});
    EXPECT_EQ(safety->pendingSignature(), "mirror:aaaa-0001-00000001:bbbb-0002-00000002");

    // A kept signature skips the panel, but still keeps what was pending first.
    Change third;
    confirm(third, "main:aaaa-0001-00000001");
    EXPECT_EQ(second.keeps, 1);
    EXPECT_EQ(third.keeps, 1);
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(safety->keptChanges().size(), 2);
}

TEST_F(DisplaySafetyTest, KeptListHoldsTheNewest200AndKeepsOldPlaces) {
    QStringList kept;
    for (int i = 0; i < 200; ++i) {
        kept << QStringLiteral("mode:aaaa-0001-%1:1920x1080:false:60").arg(i, 8, 10, QChar('0'));
    }
    // Texts that a naive list encoding would mangle.
    kept[1] = "modes:aaaa-0001-00000001,bbbb-0002-00000002:1920x1080:true:60";
    kept[2] = "arrange:\"quoted\" \\ back";
    prefs->setValue(DisplaySafety::kKeptChangesKey, kept);

    Change again;
    confirm(again, kept[0]);
    EXPECT_EQ(again.keeps, 1) << "kept before: no panel";
    EXPECT_FALSE(safety->hasPendingRevert());

    Change fresh;
    confirm(fresh, "hdr:aaaa-0001-00000009:on");
    safety->resolvePending(true);
    const QStringList now = safety->keptChanges();
    ASSERT_EQ(now.size(), 200);
    EXPECT_EQ(now.front(), kept[1]) << "the oldest was dropped";
    EXPECT_EQ(now[1], kept[2]);
    EXPECT_EQ(now.back(), "hdr:aaaa-0001-00000009:on");

    // Keeping a listed signature through a panel (listed after it was shown) leaves it in place.
    Change pending;
    confirm(pending, "disconnect:cccc-0003-00000003");
    QStringList withPending = safety->keptChanges();
    withPending.prepend("disconnect:cccc-0003-00000003");
    withPending.removeLast();
    prefs->setValue(DisplaySafety::kKeptChangesKey, withPending);
    safety->resolvePending(true);
    EXPECT_EQ(safety->keptChanges(), withPending);
}

TEST_F(DisplaySafetyTest, ReturnAndEscapeAnywhereAnswerOnTheNextTurn) {
    struct Case {
        os::KeyCode key;
        os::Modifiers mods;
        bool keeps;
    };
    const Case cases[] = {
        {os::keys::returnKey, mods::none, true},
        {os::keys::returnKey, mods::shift | mods::control, true},
        {os::keys::escape, mods::none, false},
        {os::keys::escape, mods::alt, false},
    };
    for (const auto& c : cases) {
        Change change;
        confirm(change, "rotation:aaaa-0001-00000001:180");
        EXPECT_FALSE(keys->press(c.key, c.mods)) << "the key is observed, not taken";
        EXPECT_TRUE(safety->hasPendingRevert()) << "answered on the next turn";
        spin();
        EXPECT_FALSE(safety->hasPendingRevert());
        EXPECT_EQ(change.keeps, c.keeps ? 1 : 0) << c.key;
        EXPECT_EQ(change.reverts, c.keeps ? 0 : 1) << c.key;
        prefs->remove(DisplaySafety::kKeptChangesKey);
    }
    // Other keys are ignored.
    Change change;
    confirm(change, "rotation:aaaa-0001-00000001:180");
    keys->press('a');
    keys->press(os::keys::space);
    keys->press(os::keys::keypadEnter);
    spin();
    EXPECT_TRUE(safety->hasPendingRevert());
}

TEST_F(DisplaySafetyTest, AKeyPressDoesNotAnswerAConfirmationThatBeganAfterIt) {
    Change first, second;
    confirm(first, "main:aaaa-0001-00000001");
    keys->press(os::keys::escape); // reverts `first` on the next turn …
    safety->resolvePending(true);  // … but the user clicked Keep first,
    confirm(second, "main:bbbb-0002-00000002"); // and a new change began.
    spin();
    EXPECT_EQ(first.keeps, 1);
    EXPECT_EQ(first.reverts, 0);
    EXPECT_TRUE(safety->hasPendingRevert()) << "the new change still waits for its own answer";
    EXPECT_EQ(second.reverts, 0);
}

TEST_F(DisplaySafetyTest, OwnWindowsSwallowReturnAndEscapeOnlyWhilePending) {
    EXPECT_FALSE(safety->ownWindowKeyDown(os::keys::escape, mods::none));
    Change change;
    confirm(change, "main:aaaa-0001-00000001");
    EXPECT_FALSE(safety->ownWindowKeyDown('x', mods::none));
    EXPECT_TRUE(safety->ownWindowKeyDown(os::keys::returnKey, mods::super));
    spin();
    EXPECT_EQ(change.keeps, 1);

    Change other;
    confirm(other, "main:bbbb-0002-00000002");
    EXPECT_TRUE(safety->ownWindowKeyDown(os::keys::escape, mods::shift));
    spin();
    EXPECT_EQ(other.reverts, 1);
}

TEST_F(DisplaySafetyTest, PanicKeyWorksWhileThePanelShowsAndAnotherWindowHasFocus) {
    std::vector<std::string> ran;
    safety->appendPanicAction([&] { ran.push_back("pictures"); });
    safety->appendPanicAction([&] { ran.push_back("gamma"); });

    // Another program's window has the focus: the hot key reaches us through the grab.
    Change change;
    confirm(change, "disconnect:aaaa-0001-00000001", "Studio Display: Off");
    EXPECT_TRUE(keys->press(DisplaySafety::kPanicCombination));
    spin();
    EXPECT_EQ(change.reverts, 1);
    EXPECT_EQ(change.keeps, 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"pictures", "gamma"}));
    EXPECT_EQ(panels->panelCount(), 0);
    EXPECT_FALSE(keys->isRegistered(os::kPanicHotKeyId));
    EXPECT_TRUE(logged(seq, "panic: dropping everything applied to displays"));
    EXPECT_TRUE(safety->keptChanges().isEmpty());

    // The panel itself has the focus and no grab took the combination: it still panics,
    // rather than only going back like a plain Escape.
    ran.clear();
    Change focused;
    confirm(focused, "disconnect:aaaa-0001-00000001");
    EXPECT_TRUE(safety->ownWindowKeyDown(os::keys::escape, DisplaySafety::kPanicCombination.modifiers));
    spin();
    EXPECT_EQ(focused.reverts, 1);
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(DisplaySafetyTest, PanicWithNothingPendingRunsTheActionsAndFollowsTheChecks) {
    int actions = 0;
    bool applied = true;
    int laterChecks = 0;
    safety->appendPanicAction([&] {
        ++actions;
        applied = false;
    });
    safety->appendActivityCheck([&] { return applied; });
    safety->appendActivityCheck([&] {
        ++laterChecks;
        return false;
    });

    safety->updatePanicHotKey();
    EXPECT_TRUE(keys->isRegistered(os::kPanicHotKeyId)) << "something is applied";
    EXPECT_EQ(laterChecks, 0) << "checks after the first true one are not evaluated";

    safety->panic();
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(keys->isRegistered(os::kPanicHotKeyId));
    EXPECT_GE(laterChecks, 1);

    // Kept changes stay.
    prefs->setValue(DisplaySafety::kKeptChangesKey, QStringList{"main:aaaa-0001-00000001"});
    safety->panic();
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(safety->keptChanges(), QStringList{"main:aaaa-0001-00000001"});
}

TEST_F(DisplaySafetyTest, AFailedRevertIsLoggedAndNeverLeftPending) {
    struct Case {
        const char* name;
        RevertStep revert;
    };
    int attempts = 0;
    const Case cases[] = {
        {"reports failure", [&] { ++attempts; return false; }},
        {"throws", [&]() -> void { ++attempts; throw std::runtime_error("output gone"); }},
    };
    for (const auto& c : cases) {
        seq = log::Store::shared().lastSequence();
        safety->confirm("Studio Display: 1920 × 1080", "mode:x", c.revert);
        safety->resolvePending(false);
        EXPECT_FALSE(safety->hasPendingRevert()) << c.name;
        EXPECT_FALSE(safety->secondsLeft()) << c.name;
        EXPECT_EQ(panels->panelCount(), 0) << c.name;
        EXPECT_FALSE(keys->isRegistered(os::kPanicHotKeyId)) << c.name;
        EXPECT_EQ(keys->observerCount(), 0u) << c.name;
        EXPECT_TRUE(logged(seq, "display change could not be undone: Studio Display: 1920 × 1080")) << c.name;
    }
    EXPECT_EQ(attempts, 2);

    // A panic whose revert fails still runs its actions.
    int actions = 0;
    safety->appendPanicAction([&] { ++actions; });
    safety->confirm("t", "mode:y", [] { return false; });
    safety->panic();
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(safety->hasPendingRevert());

    // A keep step that throws still ends the confirmation and records it.
    safety->confirm("t", "mode:z", [] {}, [] { throw std::runtime_error("no"); });
    safety->resolvePending(true);
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_TRUE(safety->keptChanges().contains("mode:z"));
}

TEST_F(DisplaySafetyTest, AStepMayAskForANewConfirmation) {
    Change inner;
    safety->confirm("outer", "mode:outer", [&] { confirm(inner, "mode:inner", "inner"); });
    safety->resolvePending(false);
    EXPECT_TRUE(safety->hasPendingRevert()) << "the revert's own confirmation is fresh";
    EXPECT_EQ(safety->pendingSignature(), "mode:inner");
    EXPECT_TRUE(keys->isRegistered(os::kPanicHotKeyId));
    EXPECT_EQ(panels->panelCount(), 2);
}

TEST_F(DisplaySafetyTest, WithoutTheHotKeyPanicStillWorksAndThePanelsStillAnswer) {
    keys->occupy(DisplaySafety::kPanicCombination);
    Change change;
    confirm(change, "main:aaaa-0001-00000001");
    EXPECT_FALSE(safety->isPanicHotKeyRegistered());
    EXPECT_TRUE(logged(seq, "panic hot key Control-Alt-Super-Escape could not be registered"));
    // The combination reaches only the observer, which answers like Escape.
    keys->press(DisplaySafety::kPanicCombination);
    spin();
    EXPECT_EQ(change.reverts, 1);

    // No keys at all: the countdown still runs and ends.
    DisplaySafety bare(*prefs);
    int reverts = 0;
    bare.confirm("t", "main:b", [&] { ++reverts; });
    for (int i = 0; i < 15; ++i) bare.tick();
    EXPECT_EQ(reverts, 1);
}

TEST_F(DisplaySafetyTest, SafeLaunchFollowsTheMarkerAndShift) {
    // A launch that died while applying saved settings left the marker behind.
    {
        DisplaySafety crashed(*prefs);
        crashed.beginLaunch(false);
        EXPECT_FALSE(crashed.isSafeMode());
        crashed.guardLaunch(std::chrono::seconds(30));
        EXPECT_TRUE(prefs->boolean(DisplaySafety::kLaunchMarkerKey));
    }
    DisplaySafety next(*prefs);
    next.beginLaunch(false);
    EXPECT_TRUE(next.isSafeMode());
    EXPECT_TRUE(next.safeModeFollowsCrash());
    EXPECT_FALSE(prefs->contains(DisplaySafety::kLaunchMarkerKey)) << "cleared once read";
    EXPECT_TRUE(logged(seq, "safe mode: saved display settings are not applied"));
    next.guardLaunch(std::chrono::seconds(30));
    EXPECT_FALSE(prefs->contains(DisplaySafety::kLaunchMarkerKey)) << "a safe-mode launch sets no marker";

    DisplaySafety after(*prefs);
    after.beginLaunch(false);
    EXPECT_FALSE(after.isSafeMode()) << "the launch after a safe one is normal";
    EXPECT_FALSE(after.safeModeFollowsCrash());

    DisplaySafety shift(*prefs);
    shift.beginLaunch(true);
    EXPECT_TRUE(shift.isSafeMode());
    EXPECT_FALSE(shift.safeModeFollowsCrash());

    prefs->setValue(DisplaySafety::kLaunchMarkerKey, "garbage");
    DisplaySafety unreadable(*prefs);
    unreadable.beginLaunch(false);
    EXPECT_FALSE(unreadable.isSafeMode()) << "an unreadable marker counts as not set";
}

TEST_F(DisplaySafetyTest, TheLaunchMarkerGoesAwayAfterTheSettleTime) {
    safety->beginLaunch(false);
    safety->guardLaunch(std::chrono::milliseconds(5));
    EXPECT_TRUE(prefs->boolean(DisplaySafety::kLaunchMarkerKey));
    EXPECT_TRUE(waitFor([&] { return !prefs->contains(DisplaySafety::kLaunchMarkerKey); }));

    safety->guardLaunch(std::chrono::seconds(30));
    safety->endLaunchGuard();
    EXPECT_FALSE(prefs->contains(DisplaySafety::kLaunchMarkerKey)) << "a normal quit removes it";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
