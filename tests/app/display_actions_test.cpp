// Performing the named display actions with the program's own services on the simulated
// machine: what each action asks of which service, and what it leaves alone.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "app/app_services.hpp"
#include "os/backend.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "os/permissions/sim_privacy_grants.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/display_osd.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"

namespace vistrel {
namespace {

using A = DisplayAction;

// Every test gets its own simulated machine with three displays and a started set of services.
// Display 1 is the built-in panel and the main display, display 3 the office monitor. A test
// performs an action and then looks either at what the services now hold or at the changes the
// machine recorded.
class DisplayActionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useThrowAwayXdgFolders();
        test::widgetApplication("test_app");
    }
    void SetUp() override {
        const std::string root = dir.path().toStdString();
        // Granted before the services are built, so they find the permission there from their
        // start.
        grants->setGranted(os::Grant::screenRecording, true);
        services = std::make_unique<AppServices>(
            machine->backend(), grants,
            AppServices::Places{root + "/preferences.conf", root + "/http-token", root + "/autostart", "/usr/bin/vistrel"});
        services->start();
        ASSERT_EQ(services->displays().displays().size(), 3u);
    }
    void TearDown() override {
        // Settles a change that still waits to be kept or reverted, so that none is left open when
        // the services are destroyed.
        services->safety().resolvePending(true);
        services.reset();
    }

    // Gives a copy of the display as it is now, which does not follow later changes, so tests ask
    // again after each action. The id must be that of a present display, because the optional is
    // dereferenced without a check.
    DisplayInfo display(std::uint32_t id) { return *services->displays().display(id); }
    void perform(A action, std::uint32_t id) { services->actions().perform(action, display(id)); }
    // The machine's changes of one kind since the mark.
    std::vector<os::sim::ChangeRecord> changes(const std::string& operation) {
        std::vector<os::sim::ChangeRecord> out;
        for (const auto& c : machine->changesSince(mark))
            if (c.operation == operation) out.push_back(c);
        return out;
    }
    // From here on changes() leaves out what was recorded earlier, such as the steps that set a
    // test up.
    void markNow() { mark = machine->lastChangeSequence(); }

    QTemporaryDir dir;
    std::shared_ptr<os::sim::Machine> machine = os::sim::Machine::create(os::sim::defaultRig());
    std::shared_ptr<os::sim::SimPrivacyGrants> grants = std::make_shared<os::sim::SimPrivacyGrants>();
    std::unique_ptr<AppServices> services;
    std::uint64_t mark = 0;
};

TEST_F(DisplayActionsTest, BrightnessStepsOnTheGridOfSixteenthsAndStopsAtTheTop) {
    auto& brightness = services->brightness();
    // Every step shows the on-screen display, on the display stepped.
    struct CountingHost final : OSDHost {
        void present(const Rect&) override { ++shown; }
        void fadeOut() override {}
        int shown = 0;
    };
    // Kept here as well as handed over, so that the count can be read at the end.
    auto host = std::make_shared<CountingHost>();
    services->osd().setHost(host);
    struct Case {
        double from;
        A action;
        double to;
    };
    // 0.5 is 8/16 and goes to 9/16, or 0.5625. 0.4999999 is so near to 8/16 that it counts as
    // being on it and also goes to 9/16, while 0.4999 is 7.9984/16, which lies below the step and
    // goes up to 8/16. One step down from 1.0 is 15/16, or 0.9375. At either end the value stays.
    for (const Case& c : {Case{0.5, A::brightnessUp, 0.5625}, Case{0.4999999, A::brightnessUp, 0.5625},
                          Case{0.4999, A::brightnessUp, 0.5}, Case{1.0, A::brightnessUp, 1.0},
                          Case{1.0, A::brightnessDown, 0.9375}, Case{0.0, A::brightnessDown, 0.0}}) {
        brightness.set(c.from, display(3));
        perform(c.action, 3);
        EXPECT_DOUBLE_EQ(brightness.value(display(3)), c.to) << c.from;
        EXPECT_EQ(services->osd().display(), 3u) << c.from;
    }
    // One for each of the six cases, so also for the two at the ends, where the value did not
    // move.
    EXPECT_EQ(host->shown, 6);
}

TEST_F(DisplayActionsTest, ModeActionsSwitchToTheNeighbourOrDoNothing) {
    // The office monitor runs 1920x1080; a favourite it does not have does nothing.
    markNow();
    perform(A::favorite1, 3);
    EXPECT_TRUE(changes("mode").empty());
    perform(A::largerResolution, 3); // already the largest of its kind
    EXPECT_TRUE(changes("mode").empty());
    perform(A::smallerResolution, 3);
    ASSERT_EQ(changes("mode").size(), 1u);
    // The new mode is applied but not final: it waits for an answer, which the test gives before
    // it goes on.
    EXPECT_TRUE(services->safety().hasPendingRevert());

    // The monitor runs the smaller mode by now, so going to this favourite is a real switch. It
    // leaves one record and brings the width back to 1920.
    services->modes().toggleFavorite(DisplayResolution{1920, 1080, false}, display(3));
    services->safety().resolvePending(true);
    markNow();
    perform(A::favorite1, 3);
    ASSERT_EQ(changes("mode").size(), 1u);
    EXPECT_EQ(services->modes().current(3)->width, 1920);
}

TEST_F(DisplayActionsTest, RotationOfTheBuiltInPanelNeedsTheRiskySwitch) {
    markNow();
    perform(A::rotate90, 1);
    EXPECT_TRUE(changes("rotation").empty());
    // The same action on another display shows that rotation itself works, so the empty list for
    // the panel comes from the rule for the panel. The mark has not moved: the one record covers
    // both presses.
    perform(A::rotate90, 2);
    ASSERT_EQ(changes("rotation").size(), 1u);
    EXPECT_EQ(changes("rotation")[0].display, 2u);
}

TEST_F(DisplayActionsTest, MirrorSwitchNeverMirrorsTheMainDisplayOntoItself) {
    markNow();
    perform(A::toggleMirror, 1); // the main display: stop mirroring, which changes nothing
    EXPECT_TRUE(changes("mirror").empty());
    perform(A::toggleMirror, 3);
    ASSERT_EQ(changes("mirror").size(), 1u);
    EXPECT_EQ(changes("mirror")[0].display, 3u);
}

// On the display that others mirror (the side of a mirrored pair that the pointer finds),
// the switch ends their mirroring rather than asking that display to stop mirroring nothing.
TEST_F(DisplayActionsTest, MirrorSwitchOnTheDisplayOthersMirrorEndsTheirMirroring) {
    perform(A::toggleMirror, 3);
    services->safety().resolvePending(true);
    // The new mirroring reaches the display list only after a while, so the test waits for it. The
    // next press depends on it, as it looks for the displays that mirror display 1.
    ASSERT_TRUE(test::waitFor([&] { return display(3).mirrorOf == std::optional<std::uint32_t>(1); }));
    markNow();
    perform(A::toggleMirror, 1);
    ASSERT_EQ(changes("mirror").size(), 1u);
    // The press was on display 1, but the change is made to display 3, the one that mirrors.
    EXPECT_EQ(changes("mirror")[0].display, 3u);
    services->safety().resolvePending(true);
    EXPECT_TRUE(test::waitFor([&] { return !display(3).mirrorOf; }));
}

TEST_F(DisplayActionsTest, NextPresetWrapsAndInvertFlipsTheStoredPicture) {
    // Presets of the built-in panel: 0 active, 1 and 2 valid.
    for (int expected : {1, 2, 0}) {
        markNow();
        perform(A::nextPreset, 1);
        services->safety().resolvePending(true);
        ASSERT_EQ(services->features().presets(1).active, expected);
    }
    // A monitor without presets: nothing.
    markNow();
    perform(A::nextPreset, 3);
    EXPECT_TRUE(changes("preset").empty());

    perform(A::invertColors, 3);
    EXPECT_TRUE(services->displays().profile(display(3)).picture.invert);
    perform(A::invertColors, 3);
    EXPECT_FALSE(services->displays().profile(display(3)).picture.invert);
}

TEST_F(DisplayActionsTest, ExtendedBrightnessSwitchGoesOnThenOffAndEndsTheBoost) {
    auto& brightness = services->brightness();
    perform(A::toggleXDR, 1);
    EXPECT_TRUE(services->displays().profile(display(1)).xdrBoost);
    brightness.set(1.5, display(1));
    // Makes sure that the boost is really running; without this, the empty sliders after the
    // second press would prove nothing.
    EXPECT_FALSE(services->xdr().sliders().empty());

    perform(A::toggleXDR, 1);
    EXPECT_FALSE(services->displays().profile(display(1)).xdrBoost);
    EXPECT_TRUE(services->xdr().sliders().empty());
    EXPECT_DOUBLE_EQ(brightness.value(display(1)), 1.0) << "the value above 1 falls back to 1";
}

TEST_F(DisplayActionsTest, PictureSwitchStartsThenStopsOnePicture) {
    auto& streams = services->streams();
    // Nothing is stored yet, so the press makes a picture named after the display and starts it.
    perform(A::pictureInPicture, 3);
    ASSERT_EQ(streams.configs().size(), 1u);
    EXPECT_EQ(streams.configs()[0].name, "ZW24 Office");
    EXPECT_EQ(streams.running().size(), 1u);
    perform(A::pictureInPicture, 3);
    // Stopping keeps the stored picture: one configuration remains and none is running.
    EXPECT_EQ(streams.configs().size(), 1u);
    EXPECT_TRUE(streams.running().empty());

    // A second stored picture of the display that runs is the one a press stops.
    const Uuid second = streams.add(StreamConfig::DisplaySource{display(3).key}, "second").id;
    // Started directly, while the first picture of the same display stays stopped. The press has
    // to find the one that is running and not just the first one stored.
    streams.start(second);
    perform(A::pictureInPicture, 3);
    EXPECT_TRUE(streams.running().empty());
    // Still the same two: a press that stops a picture adds no third one.
    EXPECT_EQ(streams.configs().size(), 2u);

    perform(A::pictureInPicture, 3);
    // Performed on display 1 although the picture is of display 3, so the action is not limited to
    // the display it is given.
    perform(A::stopPictures, 1);
    EXPECT_TRUE(streams.running().empty());
}

TEST_F(DisplayActionsTest, SwitchingOffAndBackOn) {
    perform(A::switchOff, 3);
    services->safety().resolvePending(true);
    ASSERT_EQ(services->connection().disconnected().size(), 1u);
    // Display 1 is still on, so display() can find it; the action brings back display 3 all the
    // same.
    perform(A::switchAllOn, 1);
    EXPECT_TRUE(services->connection().disconnected().empty());
}

TEST_F(DisplayActionsTest, SystemSwitchesFlipWhatTheyRead) {
    ASSERT_EQ(services->features().nightShiftIsOn(), false);
    perform(A::nightShift, 1);
    EXPECT_EQ(services->features().nightShiftIsOn(), true);
    // Night Shift starts off and True Tone on, so the two presses cover both directions of a flip.
    ASSERT_EQ(services->features().trueToneIsOn(), true);
    perform(A::trueTone, 1);
    EXPECT_EQ(services->features().trueToneIsOn(), false);
    // Nothing saved for this set of displays: nothing happens.
    markNow();
    perform(A::applyLayout, 1);
    // Looks at the records of every kind and not just one, because a layout could change several
    // things.
    EXPECT_TRUE(machine->changesSince(mark).empty());
}

TEST_F(DisplayActionsTest, HotKeysSeeEverySectionAndActOnTheDisplayUnderThePointer) {
    HotKeyActions& actions = services->actions();
    const auto sections = actions.sections();
    ASSERT_EQ(sections.size(), 7u);
    EXPECT_EQ(sections[0].title, QStringLiteral("Brightness"));
    EXPECT_EQ(sections[2].actions.size(), 13u);
    EXPECT_EQ(sections[2].actions[4].key, QStringLiteral("favorite1"));
    EXPECT_EQ(sections[2].actions[4].title, QStringLiteral("Favorite Resolution 1"));
    // The panel's key and the 36 actions but dark mode: this machine has no desktop colour
    // scheme (its backend's appearance slot is empty).
    EXPECT_EQ(hotKeyNames(&actions).size(), 36);
    // The count above is 1 for the panel plus 36 actions, less one. This check shows that the one
    // left out is dark mode.
    EXPECT_FALSE(hotKeyNames(&actions).contains(QStringLiteral("darkMode")));
    EXPECT_EQ(actions.titleOf(QStringLiteral("rotate90")), QStringLiteral("Rotate to 90°"));

    // The pointer sits on the built-in panel: its picture is inverted, no other's.
    actions.perform(QStringLiteral("invertColors"));
    EXPECT_TRUE(services->displays().profile(display(1)).picture.invert);
    EXPECT_FALSE(services->displays().profile(display(3)).picture.invert);
    actions.perform(QStringLiteral("Invertcolors")); // no such action: nothing
    // Names must match in upper and lower case. Had the action been found, the second flip would
    // have made this false.
    EXPECT_TRUE(services->displays().profile(display(1)).picture.invert);
    // On the office monitor now.
    machine->setPointer(Point{-1000, 500});
    // A negative x lies left of the main display, on the office monitor. The call is the same as
    // before; only the pointer decides which display it acts on.
    actions.perform(QStringLiteral("invertColors"));
    EXPECT_TRUE(services->displays().profile(display(3)).picture.invert);
}

TEST_F(DisplayActionsTest, TitlesOfActionsAndHotKeys) {
    // title() takes an action, a name or a section; the names also cover keys such as "panic" and
    // "togglePanel".
    EXPECT_EQ(DisplayActionRunner::title(A::favorite3), QStringLiteral("Favorite Resolution 3"));
    EXPECT_EQ(DisplayActionRunner::title("rotate180"), QStringLiteral("Rotate to 180°"));
    EXPECT_EQ(DisplayActionRunner::title("invertColors"), QStringLiteral("Invert Colors"));
    EXPECT_EQ(DisplayActionRunner::title("panic"), QStringLiteral("Undo Everything on Displays"));
    EXPECT_EQ(DisplayActionRunner::title("togglePanel"), QStringLiteral("Open the menu bar panel"));
    // An unknown name comes back unchanged, so there is still a text to show for it.
    EXPECT_EQ(DisplayActionRunner::title("something else"), QStringLiteral("something else"));
    EXPECT_EQ(DisplayActionRunner::title(DisplayActionSection::pictures), QStringLiteral("Picture in Picture"));
}

} // namespace
} // namespace vistrel
