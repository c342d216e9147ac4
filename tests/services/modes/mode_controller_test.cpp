/*
 * Drives a ModeController over a simulated machine and checks what it lists, what it writes to a
 * display and what the safety service is then left to ask. The usual path is to boot a rig, note
 * the machine's last change sequence, call the controller and read back the mode writes logged
 * since that point. A successful set writes for the session and leaves a pending revert;
 * resolvePending(true) then writes permanently, and resolvePending(false) writes the old mode
 * back. Notices posted to the machine need settle() before their effect can be checked, because
 * lists are cached until such a notice is handled.
 */
#include <gtest/gtest.h>

#include <regex>

#include "fixture.hpp"
#include "services/modes/mode_controller.hpp"

using namespace vistrel;
using namespace vistrel::testing_modes;

namespace {

// Signatures carry this key between their prefix and the resolution, so the expected strings below
// are built from it.
const std::string kMonitorKey = "5a92-a0c4-00002a51"; // display 2 of the default rig

// Adds a started controller to the machine, manager and safety service of the base fixture. The
// controller is built from references to the manager and safety service, so boot() has to run
// first. A test may call start() again to get a fresh machine with its counters back at zero.
struct ModeTest : MachineFixture {
    void start(os::sim::Rig rig = os::sim::defaultRig()) {
        boot(std::move(rig));
        controller = std::make_unique<ModeController>(*manager, *safety);
        controller->start();
    }
    // Takes the mode from the controller's own list, so it works only after start() and while the
    // display still lists modes. A missing number throws and ends the test there, rather than
    // handing an empty mode to set().
    DisplayModeInfo mode(std::uint32_t id, std::int64_t number) {
        for (const auto& m : controller->modes(id))
            if (m.number == number) return m;
        throw std::runtime_error("no mode " + std::to_string(number));
    }
    std::unique_ptr<ModeController> controller;
};

// Two monitors whose modes make the signature and rate cases plain.
const char* kTwoMonitors = R"({"main": 1, "displays": [
  {"id": 1, "connector": "DP-1", "name": "Left Monitor", "sizeMillimeters": [600, 340],
   "modes": [{"number": 1, "width": 3840, "height": 2160, "refreshRate": 60, "native": true},
             {"number": 2, "width": 2560, "height": 1440, "refreshRate": 60},
             {"number": 3, "width": 1920, "height": 1080, "pixelWidth": 3840, "pixelHeight": 2160,
              "refreshRate": 59.94, "hiDPI": true}],
   "mode": 1},
  {"id": 2, "connector": "DP-2", "name": "Right Monitor", "origin": [3840, 0], "sizeMillimeters": [300, 170],
   "modes": [{"number": 11, "width": 1920, "height": 1080, "refreshRate": 60, "native": true},
             {"number": 12, "width": 1920, "height": 1080, "refreshRate": 50},
             {"number": 13, "width": 1280, "height": 720, "refreshRate": 60},
             {"number": 14, "width": 1600, "height": 900, "refreshRate": 60}],
   "mode": 11}
]})";

} // namespace

TEST_F(ModeTest, ListsRichModesOnceBetweenDisplayChangesAndPublicModesWithoutTheRichSource) {
    start();
    auto list = controller->modes(1);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_TRUE(list[5].isVariableRate);
    EXPECT_TRUE(list[1].isHiDPI);
    // Counted after the first listing: the second modes(1) and current(1) must both be answered
    // from that cached list.
    const int queries = modes->richQueries;
    controller->modes(1);
    controller->current(1);
    EXPECT_EQ(modes->richQueries, queries);

    const auto revision = controller->revision();
    // The notice raises the revision by one and drops the cached lists, so the next modes(1) costs
    // exactly one more query.
    machine->postDisplayNotice({1, os::change::setMode});
    settle();
    EXPECT_EQ(controller->revision(), revision + 1);
    controller->modes(1);
    EXPECT_EQ(modes->richQueries, queries + 1);

    auto rig = os::sim::defaultRig();
    rig.richModes = false;
    start(rig);
    list = controller->modes(1);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_FALSE(list[5].isVariableRate); // the public list has no variable-rate flags
    // Zero here because the second start() booted a new machine; the queries made in the first
    // half are not carried over.
    EXPECT_EQ(modes->richQueries, 0);
    ASSERT_TRUE(controller->current(1));
    EXPECT_EQ(controller->current(1)->number, 3);
}

TEST_F(ModeTest, ADisplayTheRichSourceCannotListHasNoModesAndNoCurrentMode) {
    start();
    // Set before display 2 is first listed in this test; a list cached earlier would be served and
    // hide the failure.
    modes->failRich.insert(2);
    EXPECT_TRUE(controller->modes(2).empty());
    EXPECT_FALSE(controller->current(2));
    EXPECT_EQ(modes->publicQueries, 0); // the public list is not consulted
    modes->failRich.clear();
    EXPECT_TRUE(controller->modes(2).empty()); // cached until the next display change
    machine->postDisplayNotice({2, os::change::setMode});
    settle();
    EXPECT_EQ(controller->modes(2).size(), 6u);
}

TEST_F(ModeTest, SetWritesForTheSessionShowsThePanelAndKeepWritesPermanently) {
    start();
    // Three marks taken before the switch, so that the writes, log lines and revision checked
    // below belong to this one set().
    const auto before = machine->lastChangeSequence();
    const auto logged = log::Store::shared().lastSequence();
    const auto revision = controller->revision();

    EXPECT_TRUE(controller->set(mode(2, 14), display(2)));

    auto writes = changes(before, "mode");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].display, 2u);
    EXPECT_EQ(writes[0].value, 14);
    EXPECT_EQ(writes[0].scope, os::ConfigScope::session);
    // The controller's own switch counts as a revision at once, without a settle().
    EXPECT_EQ(controller->revision(), revision + 1);
    EXPECT_EQ(controller->current(2)->number, 14);

    EXPECT_TRUE(panels->shown);
    EXPECT_TRUE(safety->hasPendingRevert());
    EXPECT_EQ(safety->pendingTitle().toStdString(), "VT2720 Pro: 1920 \u00D7 1080, 60 Hz");
    // The signature is prefix, monitor key, resolution, HiDPI flag and whole-number rate. It
    // identifies the mode by what it looks like and not by its number, 14.
    EXPECT_EQ(safety->pendingSignature()->toStdString(), "mode:" + kMonitorKey + ":1920x1080:true:60");
    const auto lines = logSince(logged);
    ASSERT_EQ(lines.size(), 1u);
    // The duration differs from run to run, so the line is matched by pattern; regex_match demands
    // that the whole line fits.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("mode 1920x1080 set in [0-9]+ ms"))) << lines[0];

    // A new mark after the session write, so that the list read next holds only what the answer
    // itself wrote.
    const auto kept = machine->lastChangeSequence();
    safety->resolvePending(true);
    writes = changes(kept, "mode");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 14);
    EXPECT_EQ(writes[0].scope, os::ConfigScope::permanent);
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(machine->display(2)->rig.mode, 14);
}

TEST_F(ModeTest, GoBackWritesThePreviousModeForTheSession) {
    start();
    ASSERT_TRUE(controller->set(mode(2, 15), display(2)));
    // Lets the notices of the switch arrive before the answer, so the way back is checked against
    // lists read after the switch.
    settle();
    const auto before = machine->lastChangeSequence();
    safety->resolvePending(false);
    auto writes = changes(before, "mode");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 13);
    EXPECT_EQ(writes[0].scope, os::ConfigScope::session);
    EXPECT_EQ(controller->current(2)->number, 13);
    EXPECT_FALSE(panels->shown);
    // Counting from sequence 0 takes in the whole run: the switch to 15 and the return to 13. A
    // write for keeping would make it three.
    EXPECT_TRUE(changes(0, "mode").size() == 2u); // nothing was ever written permanently
}

TEST_F(ModeTest, TheSameModeOrNoCurrentModeAsksNothing) {
    start();
    const auto before = machine->lastChangeSequence();
    // Display 2 of the default rig is already in mode 13, so there is nothing to switch and
    // nothing to confirm.
    EXPECT_FALSE(controller->set(mode(2, 13), display(2)));
    // A display the rich source cannot list has no current mode.
    const auto target = mode(3, 22);
    // The target was fetched before this line because mode() throws once the list is empty. The
    // notice that follows is needed too: without it the cached list would still give display 3 a
    // current mode.
    modes->failRich.insert(3);
    machine->postDisplayNotice({3, os::change::setMode});
    settle();
    EXPECT_FALSE(controller->set(target, display(3)));
    EXPECT_EQ(machine->lastChangeSequence(), before);
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(panels->showCount, 0);
}

TEST_F(ModeTest, AFailedWriteIsLoggedAndAsksNothing) {
    start();
    const auto logged = log::Store::shared().lastSequence();
    DisplayModeInfo unknown = mode(2, 14);
    // All other fields stay those of a real mode, so it is the number alone that cannot be found
    // on the display.
    unknown.number = 99;
    EXPECT_FALSE(controller->set(unknown, display(2)));
    // The second kind of failure: mode 15 is in the list, but the configuration refuses when it is
    // completed.
    configuration->refusal = RefusingConfiguration::Refusal::failedCompletion;
    EXPECT_FALSE(controller->set(mode(2, 15), display(2)));
    const auto lines = logSince(logged);
    // Exactly one line for each failed set(), naming the mode number and the display.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "mode 99 not set on 2"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "mode 15 not set on 2"), 1);
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(machine->display(2)->rig.mode, 13);
}

TEST_F(ModeTest, TitlesUseTheProfileNameAndRatesRoundInSignatures) {
    start(os::sim::parseRig(kTwoMonitors, "two"));
    // A name in the profile goes before the monitor's own. Display 2 gets none here, so its title
    // below falls back to \"Right Monitor\".
    manager->updateProfile(display(1), [](DisplayProfile& p) { p.name = "Office"; });
    // Mode 3 runs at 59.94 Hz, which rounds to 60 in the title as well as in the signature.
    ASSERT_TRUE(controller->set(mode(1, 3), display(1)));
    EXPECT_EQ(safety->pendingTitle().toStdString(), "Office: 1920 \u00D7 1080, 60 Hz");
    EXPECT_TRUE(safety->pendingSignature()->endsWith(":1920x1080:true:60"));
    // Answered before the next switch, so that the title checked below belongs to a switch
    // standing on its own.
    safety->resolvePending(true);

    ASSERT_TRUE(controller->set(mode(2, 13), display(2)));
    EXPECT_EQ(safety->pendingTitle().toStdString(), "Right Monitor: 1280 \u00D7 720, 60 Hz");
}

TEST_F(ModeTest, AKeptSignatureIsWrittenPermanentlyAtOnceWithoutAPanel) {
    start();
    ASSERT_TRUE(controller->set(mode(2, 14), display(2)));
    // Keeping stores the signature of mode 14, which is what lets the later set() skip the
    // question.
    safety->resolvePending(true);
    // Moves the display back to 13 from outside the controller. Without this, mode 14 would still
    // be current and the second set() would return false.
    ASSERT_TRUE(machine->setModeExternally(2, 13));
    settle();

    const auto before = machine->lastChangeSequence();
    const int shown = panels->showCount;
    EXPECT_TRUE(controller->set(mode(2, 14), display(2)));
    auto writes = changes(before, "mode");
    // With the signature already kept, one call makes both writes: first for the session, then
    // permanently.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].scope, os::ConfigScope::session);
    EXPECT_EQ(writes[1].scope, os::ConfigScope::permanent);
    EXPECT_EQ(panels->showCount, shown);
    EXPECT_FALSE(safety->hasPendingRevert());
}

// A display change between the switch and the answer can take the old mode away; it is
// then not forced back onto the display.
TEST_F(ModeTest, ARevertDoesNotForceAModeTheDisplayNoLongerHas) {
    start();
    ASSERT_TRUE(controller->set(mode(2, 14), display(2)));
    // Hiding mode 13 takes effect in the controller only after the notice below, which drops the
    // list that still holds it.
    modes->hidden.insert(13);
    machine->postDisplayNotice({2, os::change::setMode});
    settle();
    const auto before = machine->lastChangeSequence();
    const auto logged = log::Store::shared().lastSequence();
    safety->resolvePending(false);
    // Go Back finds no mode 13 in the new list, so it writes nothing, leaves the display in 14 and
    // logs why.
    EXPECT_TRUE(changes(before, "mode").empty());
    EXPECT_EQ(machine->display(2)->rig.mode, 14);
    const auto lines = logSince(logged);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "mode 13 is not a mode of 2 now"), lines.end());

    // The same when the display went away altogether.
    ASSERT_TRUE(controller->set(mode(3, 23), display(3)));
    // Display 3 leaves while its switch still waits, so the answer has no display left to write
    // to.
    ASSERT_TRUE(machine->unplug(3));
    settle();
    const auto unplugged = machine->lastChangeSequence();
    safety->resolvePending(false);
    EXPECT_TRUE(changes(unplugged, "mode").empty());
}

TEST_F(ModeTest, WithoutTheRichSourceWritesGoThroughThePublicList) {
    auto rig = os::sim::defaultRig();
    rig.richModes = false;
    // Index 1 is display 2. Its public list falls from six modes to five, while the rich list
    // keeps mode 16.
    rig.displays[1].publicModes.pop_back(); // mode 16 only in the rich list
    start(rig);
    EXPECT_EQ(controller->modes(2).size(), 5u);
    const auto before = machine->lastChangeSequence();
    // write() takes the RiskyWrite that applyByRule passes in, so it is called from inside that
    // callback; the result of the write comes back through applyByRule.
    EXPECT_TRUE(safety->applyByRule([&](const RiskyWrite& leave) { return controller->write(mode(2, 15), 2, false, leave); }));
    ASSERT_EQ(changes(before, "mode").size(), 1u);
    DisplayModeInfo richOnly = mode(2, 15);
    // A copy of mode 15 given the number and rate of the mode missing from the public list: the
    // write must be refused, though display 2 itself is there.
    richOnly.number = 16;
    richOnly.refreshRate = 59.94;
    EXPECT_FALSE(safety->applyByRule([&](const RiskyWrite& leave) { return controller->write(richOnly, 2, false, leave); }));
}

TEST_F(ModeTest, SetTogetherSwitchesOnlyWhatChangesUnderOneSignature) {
    start();
    bool willRevertRan = false;
    // Display 3 is already at 21; only display 2 switches.
    std::vector<ModeController::Change> items{{mode(3, 21), display(3)}, {mode(2, 14), display(2)}};
    const auto logged = log::Store::shared().lastSequence();
    // Display 3 is dropped from the set before signing and counting, so the signature names
    // display 2 alone and the log says one display.
    ASSERT_TRUE(controller->setTogether(items, "Together", [&] { willRevertRan = true; }));
    EXPECT_EQ(safety->pendingSignature()->toStdString(), "modes:" + kMonitorKey + ":1920x1080:true:60");
    EXPECT_EQ(safety->pendingTitle(), "Together");
    const auto lines = logSince(logged);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1 display switched together"), lines.end());

    const auto before = machine->lastChangeSequence();
    safety->resolvePending(false);
    // The callback runs on the way back, and the revert touches only the display that was
    // switched: one write, 14 back to 13.
    EXPECT_TRUE(willRevertRan);
    auto writes = changes(before, "mode");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 13);
    EXPECT_EQ(writes[0].scope, os::ConfigScope::session);

    // Nothing to switch: false, and the revert callback is never run.
    willRevertRan = false;
    // After the revert display 2 is at 13 and display 3 at 21 again, so both requests ask for the
    // current mode.
    EXPECT_FALSE(controller->setTogether({{mode(2, 13), display(2)}, {mode(3, 21), display(3)}}, "None",
                                         [&] { willRevertRan = true; }));
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_FALSE(willRevertRan);
}

TEST_F(ModeTest, SetTogetherSignsTheSameWhateverTheOrderAndKeepsPermanently) {
    start();
    ASSERT_TRUE(controller->setTogether({{mode(2, 14), display(2)}, {mode(3, 23), display(3)}}, "A", {}));
    const QString first = *safety->pendingSignature();
    // Both displays must be back in their old modes before the second call, or it would find
    // nothing to switch.
    safety->resolvePending(false);
    settle();
    ASSERT_TRUE(controller->setTogether({{mode(3, 23), display(3)}, {mode(2, 14), display(2)}}, "B", {}));
    EXPECT_EQ(*safety->pendingSignature(), first);
    // One comma joins two parts, so both displays are in the signature.
    EXPECT_EQ(first.count(QLatin1Char(',')), 1);

    const auto before = machine->lastChangeSequence();
    safety->resolvePending(true);
    auto writes = changes(before, "mode");
    ASSERT_EQ(writes.size(), 2u);
    // The writes follow the order of the second call, 3 then 2, even though the signature does not
    // depend on it.
    EXPECT_EQ(writes[0].display, 3u);
    EXPECT_EQ(writes[1].display, 2u);
    for (const auto& w : writes) EXPECT_EQ(w.scope, os::ConfigScope::permanent);
}

TEST_F(ModeTest, FavouritesToggleInTheProfileAndSwitchByPosition) {
    start();
    const DisplayResolution a{1920, 1080, true}, b{2560, 1440, false}, c{3840, 2160, false};
    for (const auto& r : {a, b, c}) controller->toggleFavorite(r, display(2));
    EXPECT_TRUE(controller->isFavorite(b, display(2)));
    // Toggling off and on again moves b to the end: a, b, c becomes a, c and then a, c, b.
    controller->toggleFavorite(b, display(2));
    EXPECT_FALSE(controller->isFavorite(b, display(2)));
    controller->toggleFavorite(b, display(2));
    EXPECT_EQ(manager->profile(display(2)).favoriteModes, (std::vector<DisplayResolution>{a, c, b}));

    const auto before = machine->lastChangeSequence();
    // Three favourites have positions 0 to 2, so 3 is one past the end and -1 is before the start;
    // both are ignored without a write.
    controller->setFavorite(3, display(2));
    controller->setFavorite(-1, display(2));
    EXPECT_EQ(machine->lastChangeSequence(), before);

    // 3840 × 2160 nearest the current 60 Hz is mode 11, not the 30 Hz one.
    controller->setFavorite(1, display(2));
    // Positions count from 0 and follow the order after the toggling, so position 1 is c, not b.
    ASSERT_EQ(changes(before, "mode").size(), 1u);
    EXPECT_EQ(changes(before, "mode")[0].value, 11);
}

TEST_F(ModeTest, TextSizeMatchFollowsTheReferenceDensity) {
    start(os::sim::parseRig(kTwoMonitors, "two"));
    // 3840 points over 600 mm: 6.4 points a millimetre; 300 mm want 1920 points, the
    // current mode. At 2560 points the reference wants 1280 on the other.
    auto match = controller->textSizeMatch(display(2), display(1), 0.1);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->number, 11);
    // Now the reference shows 2560 points over 600 mm, about 4.27 a millimetre; 300 mm then want
    // 1280 points, which is mode 13. The settle() makes the controller see the outside change.
    ASSERT_TRUE(machine->setModeExternally(1, 2));
    settle();
    match = controller->textSizeMatch(display(2), display(1), 0.1);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->number, 13);
    // The double negative asks for a match: the difference from 1280 is zero, so even a tiny
    // tolerance accepts it.
    EXPECT_FALSE(controller->textSizeMatch(display(2), display(1), 0.0001 /* 1280 is exact */) == std::nullopt);
}

TEST_F(ModeTest, TextSizeMatchNeedsPhysicalSizesAndUnturnedDisplays) {
    auto rig = os::sim::parseRig(kTwoMonitors, "two");
    rig.displays[1].canRotate = true;
    start(rig);
    // Only the copy is turned, not the simulated display; the rotation is read from the
    // DisplayInfo handed in.
    DisplayInfo turned = display(2);
    turned.rotation = 90;
    EXPECT_FALSE(controller->textSizeMatch(turned, display(1), 0.1));
    DisplayInfo turnedReference = display(1);
    turnedReference.rotation = 270;
    EXPECT_FALSE(controller->textSizeMatch(display(2), turnedReference, 0.1));

    // start() took the rig by value, so it can be changed and booted again. This time the
    // reference has no physical size, and no density can be worked out.
    rig.displays[0].sizeMillimeters.reset();
    start(rig);
    EXPECT_FALSE(controller->textSizeMatch(display(2), display(1), 0.1));
}

TEST_F(ModeTest, ShowsNotchComparesTheCurrentModeWithItsTwin) {
    auto rig = os::sim::parseRig(R"({"displays": [
      {"id": 1, "connector": "eDP-1", "kind": "builtIn",
       "modes": [{"number": 1, "width": 1512, "height": 982, "refreshRate": 60},
                 {"number": 2, "width": 1512, "height": 945, "refreshRate": 60},
                 {"number": 3, "width": 1024, "height": 768, "refreshRate": 60}],
       "mode": 1}]})",
                                 "notch");
    // Modes 1 and 2 share the width 1512 and differ in height, 982 against 945: the taller shows
    // the notch, the shorter does not. Mode 3 has no twin of its width, so the answer is nullopt
    // rather than false.
    start(rig);
    EXPECT_EQ(controller->showsNotch(display(1)), std::optional<bool>(true));
    ASSERT_TRUE(controller->set(mode(1, 2), display(1)));
    EXPECT_EQ(controller->showsNotch(display(1)), std::optional<bool>(false));
    ASSERT_TRUE(controller->set(mode(1, 3), display(1)));
    EXPECT_EQ(controller->showsNotch(display(1)), std::nullopt);
}

// The pending switch is kept before the next one is written, so its permanent write can
// not take the display back while the new mode waits for confirmation.
// A second switch while the first waits for its answer keeps nothing: Go Back returns to the
// mode from before the first, Keep makes only the mode on screen lasting.
TEST_F(ModeTest, ASecondSwitchWhileTheFirstWaitsJoinsIt) {
    start();
    // Going back comes first on purpose: it returns the display to 13 and keeps no signature, so
    // the second round starts like the first. The other order would leave mode 15 current and its
    // signature kept.
    for (bool keep : {false, true}) {
        const auto before = machine->lastChangeSequence();
        ASSERT_TRUE(controller->set(mode(2, 14), display(2)));
        ASSERT_TRUE(controller->set(mode(2, 15), display(2)));
        const auto writes = changes(before, "mode");
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].value, 14);
        EXPECT_EQ(writes[0].scope, os::ConfigScope::session) << "the first is not made lasting";
        EXPECT_EQ(writes[1].value, 15);
        EXPECT_EQ(writes[1].scope, os::ConfigScope::session);
        EXPECT_EQ(machine->display(2)->rig.mode, 15);
        // The pending signature is now that of mode 15, with HiDPI false; the one of mode 14 is
        // gone.
        EXPECT_TRUE(safety->pendingSignature()->endsWith(":1920x1080:false:60"));
        EXPECT_TRUE(safety->keptChanges().isEmpty());

        const auto answered = machine->lastChangeSequence();
        safety->resolvePending(keep);
        const auto after = changes(answered, "mode");
        ASSERT_EQ(after.size(), 1u) << "one write answers both";
        if (keep) {
            EXPECT_EQ(after[0].value, 15);
            EXPECT_EQ(after[0].scope, os::ConfigScope::permanent);
            // One kept signature for two switches: mode 14 was passed through and is not
            // remembered as accepted.
            EXPECT_EQ(safety->keptChanges().size(), 1);
            EXPECT_TRUE(safety->keptChanges().front().endsWith(":1920x1080:false:60"));
        } else {
            EXPECT_EQ(machine->display(2)->rig.mode, 13) << "the mode from before the first";
            EXPECT_TRUE(safety->keptChanges().isEmpty());
        }
    }
}
