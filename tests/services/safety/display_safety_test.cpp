/*
 * Drives DisplaySafety through the whole life of a display change: confirm opens a countdown, an
 * answer ends it, and the change is then either undone or remembered under its signature. Answers
 * come from resolvePending, from ticks, from simulated key presses or from panic, and the results
 * are read back through counters in the callbacks, the fake panels, the stored kept list and the
 * log. Key answers are queued, so a test has to turn the event loop with spin before it looks at
 * the outcome. Signatures kept earlier in a test change how later calls to confirm behave, which
 * makes the order of steps matter. The last tests cover the launch marker that leads to safe mode.
 */
#include "services/safety/display_safety.hpp"

#include "core/common/log.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "services/common/preferences.hpp"
#include "tests/support/qt_application.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

using namespace vistrel;
namespace mods = vistrel::os::modifiers;
using vistrel::os::sim::SimGlobalKeys;

namespace {

// Stands in for the on-screen panels by copying screens into shown. The showCount total is not
// lowered by hidePanels, so it tells whether a later confirm opened panels again even after the
// first ones were closed.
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

// The log store is shared by the whole process, so messages are picked by sequence number; without
// that, a line written by an earlier test could satisfy a later check.
std::vector<std::string> logSince(std::uint64_t seq) {
    std::vector<std::string> lines;
    for (const auto& entry : log::Store::shared().since(seq)) {
        lines.push_back(entry.message);
    }
    return lines;
}

// Compares whole messages, not parts of them, so a change in the wording of a log line, or in the
// title inside it, makes these checks fail.
bool logged(std::uint64_t seq, const std::string& line) {
    const auto lines = logSince(seq);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

using vistrel::test::spin;

using vistrel::test::waitFor;

// Gives each test its own preferences file, simulated keys and panels, all wired into one
// DisplaySafety. The test keeps its own pointers to these parts, so it can press keys or rewrite
// preferences behind the object's back and then see how it reacts.
class DisplaySafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::Store::shared().setMirrorToStderr(false);
        // A fatal failure here leaves SetUp early with safety still null; GoogleTest then skips
        // the test body, so no test runs on the null pointer.
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        keys = std::make_shared<SimGlobalKeys>();
        panels = std::make_shared<FakePanels>();
        safety = std::make_unique<DisplaySafety>(*prefs, keys);
        safety->setPanelHost(panels);
        // Taken last, so that messages logged while the fixture was being built are not counted as
        // the test's own.
        seq = log::Store::shared().lastSequence();
    }

    // A change with counters for its steps.
    struct Change {
        int reverts = 0;
        int keeps = 0;
    };
    // The callbacks hold a reference to the Change, so it has to live for as long as the
    // confirmation can still be answered.
    void confirm(Change& change, const QString& signature, const QString& title = "Studio Display: 2560 × 1440") {
        safety->confirm(
            title, signature, [&change] { ++change.reverts; }, [&change] { ++change.keeps; });
    }

    // Members are destroyed in reverse order: safety goes first, while the preferences it works on
    // still exist, and the directory goes last, after the Preferences object whose file lies in
    // it.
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
    // The signature is now in the kept list, so confirm runs the keep step directly. Both totals
    // below stay at 1 although the panels and the hot key were released in between, which shows
    // that neither was used a second time.
    confirm(again, "mode:1e6d-5b11-00000001:2560x1440:false:60");
    EXPECT_EQ(again.keeps, 1);
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(panels->showCount, 1);
    EXPECT_EQ(keys->registrationCount(), 1);
}

TEST_F(DisplaySafetyTest, CountdownRevertsOnTheFifteenthTick) {
    Change change;
    confirm(change, "rotation:1e6d-5b11-00000001:90", "Studio Display: 90°");
    // The countdown starts at 15, so 14 ticks leave 1 second and no revert; the tick that brings
    // it to zero does the undoing.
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
    // The confirmation is over, so a late tick must find nothing to do; running the revert twice
    // could overwrite a state set after the first undo.
    safety->tick();
    EXPECT_EQ(change.reverts, 1) << "the revert runs once";
}

TEST_F(DisplaySafetyTest, CountdownRunsOnTheEventLoopTimer) {
    // The interval is shortened before confirm starts the countdown: fifteen ticks of 2 ms take
    // around 30 ms, well suited to a test that waits for the real timer instead of calling tick.
    safety->setTickInterval(std::chrono::milliseconds(2));
    Change change;
    confirm(change, "main:1e6d-5b11-00000001");
    EXPECT_TRUE(waitFor([&] { return change.reverts == 1; }));
    EXPECT_FALSE(safety->secondsLeft());
}

// A change made while another waits for its answer joins it: nothing is kept until the user
// keeps, and going back undoes every change made since the first, newest first.
TEST_F(DisplaySafetyTest, ANewChangeJoinsThePendingOneAndOneAnswerCoversBoth) {
    // Collects the steps in the order they run, because with joined changes the order matters as
    // much as the number of calls.
    std::vector<std::string> steps;
    auto ask = [&](const char* name, const QString& signature, const QString& title) {
        safety->confirm(
            title, signature, [&steps, name] { steps.push_back(std::string("revert ") + name); },
            [&steps, name] { steps.push_back(std::string("keep ") + name); });
    };

    ask("main", "main:aaaa-0001-00000001", "A is the main display");
    // Five ticks bring the countdown from 15 to 10, so the return to 15 after the second change
    // can be told apart from a countdown that was simply left alone.
    for (int i = 0; i < 5; ++i) safety->tick();
    ASSERT_EQ(safety->secondsLeft(), 10);
    ask("mirror", "mirror:bbbb-0002-00000002:aaaa-0001-00000001", "B mirrors A");
    EXPECT_TRUE(steps.empty()) << "the first is neither kept nor undone";
    EXPECT_TRUE(safety->keptChanges().isEmpty());
    EXPECT_EQ(safety->secondsLeft(), 15) << "the countdown starts again";
    EXPECT_EQ(safety->pendingTitle(), "A is the main display\nB mirrors A") << "the panel names both";
    EXPECT_EQ(safety->pendingSignature(), "mirror:bbbb-0002-00000002:aaaa-0001-00000001");
    EXPECT_EQ(panels->panelCount(), 2);
    safety->resolvePending(false);
    // Newest first: the mirror was set up on top of the new main display, so it has to be taken
    // away before the main display is put back.
    EXPECT_EQ(steps, (std::vector<std::string>{"revert mirror", "revert main"}));
    EXPECT_TRUE(logged(seq, "display change undone: A is the main display"));
    EXPECT_TRUE(logged(seq, "display change undone: B mirrors A"));
    EXPECT_TRUE(safety->keptChanges().isEmpty());
    EXPECT_FALSE(keys->isRegistered(os::kPanicHotKeyId));

    // Changes of one kind on one display replace each other: the panel names the newest,
    // Keep keeps and remembers only the newest, Go Back runs only the first one's revert step
    // (it puts back what was there before all of them).
    const char* chain[][3] = {
        {"mode 1", "mode:cccc-0003-00000003:1920x1080:false:60", "C: 1920 × 1080, 60 Hz"},
        {"mode 2", "mode:cccc-0003-00000003:2560x1440:false:60", "C: 2560 × 1440, 60 Hz"},
        {"rotation", "rotation:cccc-0003-00000003:90", "C: 90°"},
        {"mode 3", "mode:cccc-0003-00000003:3840x2160:false:30", "C: 3840 × 2160, 30 Hz"},
    };
    // Going back is tried first because it records nothing. After the keep pass two of these
    // signatures are in the kept list, and the check for an empty list in the other branch would
    // fail.
    for (bool keep : {false, true}) {
        steps.clear();
        for (const auto& c : chain) ask(c[0], c[1], c[2]);
        // Mode 3 replaces modes 1 and 2 and takes its place after the rotation, so the title lists
        // the rotation first.
        EXPECT_EQ(safety->pendingTitle(), "C: 90°\nC: 3840 × 2160, 30 Hz");
        safety->resolvePending(keep);
        if (keep) {
            EXPECT_EQ(steps, (std::vector<std::string>{"keep rotation", "keep mode 3"}));
            EXPECT_EQ(safety->keptChanges(), (QStringList{chain[2][1], chain[3][1]}));
        } else {
            // The undo order follows where each kind first appeared: mode 1 came before the
            // rotation, so the rotation is undone first. Reverting mode 3 or mode 2 instead would
            // only lead back to another unconfirmed mode.
            EXPECT_EQ(steps, (std::vector<std::string>{"revert rotation", "revert mode 1"}));
            EXPECT_TRUE(safety->keptChanges().isEmpty());
        }
    }

    // A change kept before skips the panel only while nothing waits; on a change that waits
    // it joins it, so that going back takes it away too.
    steps.clear();
    ask("hdr", "hdr:dddd-0004-00000004:true", "D: HDR on");
    // This signature was recorded by the keep pass above, yet the pending HDR change holds it
    // back. Had it been kept at once, going back would have undone HDR alone and left the rotation
    // in place.
    ask("kept rotation", chain[2][1], "C: 90°");
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(safety->hasPendingRevert());
    safety->resolvePending(false);
    EXPECT_EQ(steps, (std::vector<std::string>{"revert kept rotation", "revert hdr"}));
    steps.clear();
    ask("kept rotation", chain[2][1], "C: 90°");
    EXPECT_EQ(steps, std::vector<std::string>{"keep kept rotation"}) << "nothing waits: kept at once";
    EXPECT_FALSE(safety->hasPendingRevert());
}

// Whatever changes follow each other while the countdown runs, Go Back, the end of the
// countdown and panic put back the state from before the first of them, and Keep keeps the
// state on screen; only what was on screen when the user kept it is remembered as kept.
TEST_F(DisplaySafetyTest, AnyRunOfChangesGoesBackToTheStateBeforeTheFirstOrIsKeptAsShown) {
    // A small machine: every key is one setting; a change sets some of them.
    using State = std::map<std::string, int>;
    // Kinds may overlap: "modes" sets the same keys as both "mode" entries. That makes changes of
    // different kinds overwrite parts of each other, which is where a wrong undo order would show.
    struct Kind {
        const char* prefix;
        std::vector<std::string> keys; // what it changes
        bool ofOneDisplay;             // its signature names the display after the prefix
    };
    const std::vector<Kind> kinds{
        {"mode", {"mode A"}, true},      {"mode", {"mode B"}, true},
        {"rotation", {"rotation A"}, true}, {"hdr", {"hdr B"}, true},
        {"main", {"main"}, true},        {"modes", {"mode A", "mode B"}, false},
        {"arrange", {"origin A", "origin B"}, false},
    };
    for (unsigned seed = 1; seed <= 300; ++seed) {
        // Seeding with the loop number makes a failing run repeatable from the seed in the
        // message. The distribution's results depend on the standard library, so another platform
        // may draw a different run for the same seed.
        std::mt19937 random(seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        const State initial{{"mode A", 0}, {"mode B", 0}, {"rotation A", 0}, {"hdr B", 0},
                            {"main", 0},   {"origin A", 0}, {"origin B", 0}};
        // Two states are tracked: live is what the screens show now, lasting is what the keep
        // steps have made permanent. Both are captured by reference, so the confirmation must be
        // answered before this round ends.
        State live = initial, lasting = initial;
        // All rounds share one fixture, so signatures kept under an earlier seed have to be
        // cleared or they would skip the panel here.
        prefs->setValue(DisplaySafety::kKeptChangesKey, QStringList{});
        std::optional<State> beforeFirst;
        std::vector<QString> made; // signatures since the first unanswered change
        std::set<std::string> touched; // what they changed

        const int count = 1 + pick(6);
        for (int n = 0; n < count; ++n) {
            const Kind& kind = kinds[std::size_t(pick(int(kinds.size())))];
            State target = live;
            std::string signature = kind.prefix;
            for (const auto& key : kind.keys) {
                // Targets run from 1 to 3, so they differ from the initial 0. Setting mode A to 2
                // gives "mode:A:2", while "modes" with 1 and 3 gives "modes:1:3", without a
                // display letter.
                target[key] = 1 + pick(3);
                if (kind.ofOneDisplay) signature += ":" + key.substr(key.size() - 1);
                signature += ":" + std::to_string(target[key]);
            }
            if (target == live) continue; // nothing to change: nothing is asked
            // Now and then a change the user kept before.
            if (pick(4) == 0) {
                // With nothing pending, confirm will keep such a change at once; with something
                // pending, the change joins it. Both paths are thus mixed into the random runs.
                QStringList kept = safety->keptChanges();
                kept << QString::fromStdString(signature);
                prefs->setValue(DisplaySafety::kKeptChangesKey, kept);
            }
            if (!safety->hasPendingRevert()) {
                // Saved before live is altered, and only when no confirmation is open, so later
                // changes that join leave this starting point alone.
                beforeFirst = live;
                made.clear();
                touched.clear();
            }
            State previous;
            // Only the keys of this kind are saved, so a revert puts back its own settings and
            // leaves the others to the reverts of the changes that touched them.
            for (const auto& key : kind.keys) previous[key] = live[key];
            // The change is already in effect when confirm is called; confirm only asks whether it
            // may stay.
            for (const auto& key : kind.keys) live[key] = target[key];
            // Revert: back to what it found. Keep: makes lasting what of it is still shown.
            safety->confirm(
                "t", QString::fromStdString(signature),
                [&live, previous] {
                    for (const auto& [key, value] : previous) live[key] = value;
                },
                [&live, &lasting, target, keys = kind.keys] {
                    // A later change may have overwritten part of this one. If "modes" sets A to 1
                    // and B to 2 and "mode" then sets B to 3, keeping "modes" makes only A
                    // lasting, and B is left to the later change.
                    for (const auto& key : keys)
                        if (live[key] == target.at(key)) lasting[key] = target.at(key);
                });
            // A change that was kept at once leaves nothing pending, so it is not part of what the
            // coming answer decides.
            if (safety->hasPendingRevert()) {
                made.push_back(QString::fromStdString(signature));
                for (const auto& key : kind.keys) touched.insert(key);
            }
        }
        if (!safety->hasPendingRevert()) continue;

        const QStringList keptBefore = safety->keptChanges();
        const State shown = live;
        // Only answer 0 keeps. The other three are different ways to go back and have to end in
        // the same state.
        const int answer = pick(4);
        switch (answer) {
        case 0: safety->resolvePending(true); break;
        case 1: safety->resolvePending(false); break;
        case 2:
            // The latest confirm restarted the countdown and no tick has run since, so a full
            // count of ticks is needed to reach its end.
            for (int i = 0; i < DisplaySafety::kCountdownSeconds; ++i) safety->tick();
            break;
        default: safety->panic(); break;
        }
        // Stops the test if the confirmation is still open, since its callbacks refer to variables
        // that go out of scope with this round.
        ASSERT_FALSE(safety->hasPendingRevert()) << "seed " << seed;
        if (answer == 0) {
            EXPECT_EQ(live, shown) << "seed " << seed << ": keeping changes nothing on screen";
            // Lasting now: every setting the kept changes touched, as shown.
            for (const auto& key : touched) EXPECT_EQ(lasting[key], shown.at(key)) << "seed " << seed << " " << key;
            // Remembered: only what was on screen: each change no later change of its kind on
            // its display replaced.
            for (std::size_t i = 0; i < made.size(); ++i) {
                // Reduces a signature to what it is about: "mode:A:2" becomes "mode:A", so a later
                // "mode:A:3" counts as the same subject. Signatures without a display letter are
                // compared whole.
                auto subject = [](const QString& s) {
                    const auto f = s.split(':');
                    return f[0] == "modes" || f[0] == "arrange" ? s : f[0] + ":" + f[1];
                };
                const bool replaced = std::any_of(made.begin() + std::ptrdiff_t(i) + 1, made.end(),
                                                  [&](const QString& later) { return subject(later) == subject(made[i]); });
                // A signature put in the list before the answer stays there even when a later
                // change replaced it on screen.
                const bool wasKept = keptBefore.contains(made[i]);
                EXPECT_EQ(safety->keptChanges().contains(made[i]), !replaced || wasKept)
                    << "seed " << seed << " " << made[i].toStdString();
            }
        } else {
            // Reading beforeFirst is valid here because a confirmation was pending, and the change
            // that opened it had filled the value in.
            EXPECT_EQ(live, *beforeFirst) << "seed " << seed << ": back to before the first";
            EXPECT_EQ(safety->keptChanges(), keptBefore) << "seed " << seed;
        }
    }
}

TEST_F(DisplaySafetyTest, KeptListHoldsTheNewest200AndKeepsOldPlaces) {
    QStringList kept;
    for (int i = 0; i < 200; ++i) {
        // The number is padded to eight digits, so entry 7 reads
        // "mode:aaaa-0001-00000007:1920x1080:false:60". All entries differ, and the list starts
        // exactly at its limit.
        kept << QStringLiteral("mode:aaaa-0001-%1:1920x1080:false:60").arg(i, 8, 10, QChar('0'));
    }
    // Texts that a naive list encoding would mangle.
    kept[1] = "modes:aaaa-0001-00000001,bbbb-0002-00000002:1920x1080:true:60";
    kept[2] = "arrange:\"quoted\" \\ back";
    prefs->setValue(DisplaySafety::kKeptChangesKey, kept);

    Change again;
    // Uses the oldest entry without refreshing its place. Had this use moved it to the end, the
    // next addition would have dropped kept[1] instead, and the check on the front entry would
    // fail.
    confirm(again, kept[0]);
    EXPECT_EQ(again.keeps, 1) << "kept before: no panel";
    EXPECT_FALSE(safety->hasPendingRevert());

    Change fresh;
    confirm(fresh, "hdr:aaaa-0001-00000009:on");
    // The list would grow to 201 entries, so the one at the front has to go.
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
    // Keeps the list at 200 after the insertion at the front, so that the size limit plays no part
    // in the comparison that follows. Keeping must then neither add a second copy nor move the
    // first.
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
    // Return keeps and Escape goes back whatever modifiers are held, apart from the panic
    // combination, which has tests of its own.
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
        // The Return cases record the signature. If it stayed listed, the next round's confirm
        // would keep at once and there would be no pending change to answer.
        prefs->remove(DisplaySafety::kKeptChangesKey);
    }
    // Other keys are ignored.
    Change change;
    confirm(change, "rotation:aaaa-0001-00000001:180");
    keys->press('a');
    keys->press(os::keys::space);
    // The keypad's Enter has its own key code and does not count as Return.
    keys->press(os::keys::keypadEnter);
    spin();
    EXPECT_TRUE(safety->hasPendingRevert());
}

TEST_F(DisplaySafetyTest, AKeyPressDoesNotAnswerAConfirmationThatBeganAfterIt) {
    // A queued key answer belongs to the confirmation that was open when the key was pressed. If
    // it were applied to whatever is pending on the next turn, the old Escape would undo the
    // second change.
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
    // A true result means the key was used up. With nothing pending Escape must stay available to
    // the window, and during a confirmation the same holds for unrelated keys.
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
    // The order of the two names is checked later: panic runs its actions in the order in which
    // they were appended.
    safety->appendPanicAction([&] { ran.push_back("pictures"); });
    safety->appendPanicAction([&] { ran.push_back("gamma"); });

    // Another program's window has the focus: the hot key reaches us through the grab.
    Change change;
    confirm(change, "disconnect:aaaa-0001-00000001", "Studio Display: Off");
    // True here means the registered hot key took the press, unlike plain Return and Escape, which
    // are merely observed.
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
    // The same signature opens a confirmation again, because a panic does not record the change as
    // kept.
    Change focused;
    confirm(focused, "disconnect:aaaa-0001-00000001");
    EXPECT_TRUE(safety->ownWindowKeyDown(os::keys::escape, DisplaySafety::kPanicCombination.modifiers));
    spin();
    EXPECT_EQ(focused.reverts, 1);
    // The revert count would be 1 after a plain Escape as well; only the two actions that ran
    // prove that this was a panic.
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
    // The first check follows the applied flag, which the panic action clears. After the panic it
    // returns false, the second check gets its turn, and with both false the hot key is released.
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

// A revert step can fail by returning false or by throwing. Either way the panels, the key
// observer and the hot key must be released, or the user would be left with a countdown that no
// answer can end.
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
        // Moves the log mark forward for each case; otherwise the identical message from the first
        // case would satisfy the check in the second.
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
    // The inner confirm runs while resolvePending is still working on the outer change. The outer
    // one must already be closed by then, and nothing after the step may clear the panels or the
    // hot key, since they now belong to the inner change.
    safety->confirm("outer", "mode:outer", [&] { confirm(inner, "mode:inner", "inner"); });
    safety->resolvePending(false);
    EXPECT_TRUE(safety->hasPendingRevert()) << "the revert's own confirmation is fresh";
    EXPECT_EQ(safety->pendingSignature(), "mode:inner");
    EXPECT_TRUE(keys->isRegistered(os::kPanicHotKeyId));
    EXPECT_EQ(panels->panelCount(), 2);
}

TEST_F(DisplaySafetyTest, WithoutTheHotKeyPanicStillWorksAndThePanelsStillAnswer) {
    // Takes the combination before confirm tries to register it, so the registration fails as it
    // would if another program held it.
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
        // All the objects in this test share one Preferences, which carries the marker from one
        // simulated launch to the next. Leaving the block without endLaunchGuard keeps the marker
        // in place, as a crash would.
        DisplaySafety crashed(*prefs);
        crashed.beginLaunch(false);
        EXPECT_FALSE(crashed.isSafeMode());
        crashed.guardLaunch(std::chrono::seconds(30));
        EXPECT_TRUE(prefs->boolean(DisplaySafety::kLaunchMarkerKey));
    }
    DisplaySafety next(*prefs);
    // Reads the marker and removes it in the same call. If it stayed, each following launch would
    // come up in safe mode too.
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
    // Shift asks for safe mode by itself; no marker is set at this point, so the crash flag has to
    // stay false.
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
    // Waiting turns the event loop, which the 5 ms settle timer needs in order to fire and remove
    // the marker.
    EXPECT_TRUE(waitFor([&] { return !prefs->contains(DisplaySafety::kLaunchMarkerKey); }));

    // With a settle time of 30 seconds the timer cannot be what removes the marker, so the check
    // isolates endLaunchGuard.
    safety->guardLaunch(std::chrono::seconds(30));
    safety->endLaunchGuard();
    EXPECT_FALSE(prefs->contains(DisplaySafety::kLaunchMarkerKey)) << "a normal quit removes it";
}

int main(int argc, char** argv) {
    // Qt timers and queued calls need an application object, so it is created before the tests run
    // and outlives them all. The core variant is enough, as the panels are faked and no window is
    // opened.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
