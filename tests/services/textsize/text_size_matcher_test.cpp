/*
 * Changes one display's resolution on a simulated machine as another program would, and checks
 * that the displays grouped with it switch to the mode that makes text equally big in millimetres.
 * The matcher learns its groups from the settings, switches modes together with the mode
 * controller and leaves the result waiting in the safety service. Keeping makes the new modes
 * permanent; going back restores the old ones. Each external change is followed by settle before
 * its effects are read from the simulated machine, its list of changes and the log.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "services/modes/mode_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/textsize/text_size_matcher.hpp"
#include "tests/services/modes/fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing_modes;
using namespace std::chrono_literals;

namespace {

// Studio: 600 mm wide at 3840 points (6.4 points a millimetre), 2560 points as mode 2.
// Left and Right: 300 mm wide, at 1920 points now. Studio at 2560 points asks 1280 of them.
const char* kRig = R"({"main": 1, "displays": [
  {"id": 1, "connector": "DP-1", "name": "Studio", "sizeMillimeters": [600, 340],
   "modes": [{"number": 1, "width": 3840, "height": 2160, "refreshRate": 60, "native": true},
             {"number": 2, "width": 2560, "height": 1440, "refreshRate": 60}], "mode": 1},
  {"id": 2, "connector": "DP-2", "name": "Left", "origin": [-1920, 0], "sizeMillimeters": [300, 170],
   "modes": [{"number": 11, "width": 1920, "height": 1080, "refreshRate": 60, "native": true},
             {"number": 12, "width": 1600, "height": 900, "refreshRate": 60},
             {"number": 13, "width": 1280, "height": 720, "refreshRate": 60}], "mode": 11},
  {"id": 3, "connector": "DP-3", "name": "Right", "origin": [3840, 0], "sizeMillimeters": [300, 170],
   "modes": [{"number": 21, "width": 1920, "height": 1080, "refreshRate": 60, "native": true},
             {"number": 22, "width": 1280, "height": 720, "refreshRate": 60}], "mode": 21}
]})";

struct TextSizeTest : MachineFixture {
    // The order matters: boot comes first because keyOf looks the displays up in the manager, and
    // the groups are in the settings before the matcher starts. Each inner list of ids becomes one
    // group with matching on.
    void start(std::vector<std::vector<std::uint32_t>> groups, std::string rig = kRig) {
        boot(rig);
        // Without a database the groups live in memory for the one test.
        settings = std::make_unique<SettingsViewModel>(std::nullopt);
        std::vector<DisplayGroup> list;
        for (const auto& members : groups) list.push_back(group(members));
        settings->edit([&](AppSettings& s) { s.displayGroups = list; });
        controller = std::make_unique<ModeController>(*manager, *safety);
        controller->start();
        matcher = std::make_unique<TextSizeMatcher>(*manager, *settings, *safety, *controller);
        // A short interval, so the test that waits for a retry ends quickly.
        matcher->setRetryInterval(10ms);
        matcher->start();
    }
    DisplayGroup group(const std::vector<std::uint32_t>& members, bool match = true,
                       DisplayGroup::Activation activation = DisplayGroup::Activation::allConnected) {
        DisplayGroup g;
        g.name = "Desk";
        g.matchTextSize = match;
        g.activation = activation;
        for (auto id : members) g.displays.push_back(keyOf(id));
        return g;
    }
    // An id the manager does not know gives a made-up key, which stands for a member that is not
    // connected.
    std::string keyOf(std::uint32_t id) {
        if (auto d = manager->display(id)) return d->key;
        return "gone-" + std::to_string(id);
    }
    // Reads the simulated machine itself, not what the services believe about it.
    std::int64_t modeOf(std::uint32_t id) const { return machine->display(id)->rig.mode; }
    // Counts the passes that went on to switch displays, by the line each one logs. A count that
    // stays the same shows that no further pass switched anything.
    long matchingLines(std::uint64_t since) const {
        long n = 0;
        for (const auto& line : logSince(since))
            if (line.rfind("matching text size on ", 0) == 0) ++n;
        return n;
    }

    // The matcher is declared last and so destroyed first, before the controller and the settings
    // it was built with.
    std::unique_ptr<SettingsViewModel> settings;
    std::unique_ptr<ModeController> controller;
    std::unique_ptr<TextSizeMatcher> matcher;
};

} // namespace

TEST_F(TextSizeTest, AnotherProgramsResolutionChangeIsMatchedOnTheGroupUnderOneConfirmation) {
    start({{1, 2}});
    const auto logged = log::Store::shared().lastSequence();
    const auto before = machine->lastChangeSequence();
    ASSERT_TRUE(machine->setModeExternally(1, 2));
    settle();

    EXPECT_EQ(modeOf(2), 13); // 2560 / 600 × 300 = 1280 points
    EXPECT_EQ(modeOf(3), 21); // not in the group
    // The external switch of Studio is not in this list, so the single entry is the matcher's own
    // write to Left.
    auto writes = changes(before, "mode");
    ASSERT_EQ(writes.size(), 1u);
    // Until the user answers, the mode is set for the session only.
    EXPECT_EQ(writes[0].scope, os::ConfigScope::session);
    EXPECT_TRUE(panels->shown);
    EXPECT_EQ(safety->pendingTitle().toStdString(), "Text as big as on Studio: Left");
    // The signature names the display that was switched and its new mode; Studio, the source, is
    // not part of it.
    EXPECT_EQ(safety->pendingSignature()->toStdString(), "modes:" + keyOf(2) + ":1280x720:false:60");
    EXPECT_EQ(matchingLines(logged), 1);

    // The matcher's own switch comes back as a display change: no second pass.
    settle();
    EXPECT_EQ(matchingLines(logged), 1);
    // A new mark, so that the list below holds only what keeping the change writes: the same mode
    // again, now permanent.
    const auto kept = machine->lastChangeSequence();
    safety->resolvePending(true);
    writes = changes(kept, "mode");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 13);
    EXPECT_EQ(writes[0].scope, os::ConfigScope::permanent);
}

TEST_F(TextSizeTest, GoBackRestoresTheTargetsWithoutStartingAnotherPass) {
    start({{1, 2, 3}});
    const auto logged = log::Store::shared().lastSequence();
    ASSERT_TRUE(machine->setModeExternally(1, 2));
    settle();
    // Both targets share one confirmation, so a single answer covers them.
    EXPECT_EQ(safety->pendingTitle().toStdString(), "Text as big as on Studio: Left, Right");
    EXPECT_EQ(modeOf(2), 13);
    // Left and Right are equally wide, so both need 1280 points, which is mode 22 on Right.
    EXPECT_EQ(modeOf(3), 22);
    settle();

    // Going back changes the size of both displays again. Those changes must not count as new
    // sources, or the matcher would start over; the count of passes below stays at one.
    safety->resolvePending(false);
    EXPECT_EQ(modeOf(2), 11);
    EXPECT_EQ(modeOf(3), 21);
    settle();
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(matchingLines(logged), 1);
}

TEST_F(TextSizeTest, WaitsForAPendingConfirmationAndMatchesAfterIt) {
    start({{1, 2}});
    bool otherReverted = false;
    // An unrelated change now occupies the confirmation. The matcher must wait, since its own
    // switch needs one too.
    safety->confirm("Another change", "arrange:x", [&] { otherReverted = true; });
    ASSERT_TRUE(machine->setModeExternally(1, 2));
    settle();
    EXPECT_EQ(modeOf(2), 11);
    // The source is remembered by its key while the matcher waits, and Left keeps its old mode.
    EXPECT_EQ(matcher->waitingSource(), keyOf(1));
    EXPECT_TRUE(matcher->isRetrying());
    matcher->matchWhenSettled(); // a retry while the other change waits changes nothing
    EXPECT_EQ(modeOf(2), 11);
    EXPECT_EQ(matcher->waitingSource(), keyOf(1));

    safety->resolvePending(false);
    EXPECT_TRUE(otherReverted);
    // The match comes from the retry timer, so events have to run here. The 30 seconds are only an
    // upper limit; the wait ends as soon as the mode is right.
    EXPECT_TRUE(QTest::qWaitFor([&] { return modeOf(2) == 13; }, 30000));
    EXPECT_FALSE(matcher->waitingSource());
    EXPECT_FALSE(matcher->isRetrying());
    // The matcher's own confirmation has taken the place of the one just answered.
    EXPECT_EQ(safety->pendingTitle().toStdString(), "Text as big as on Studio: Left");
}

TEST_F(TextSizeTest, OnlyActiveMatchingGroupsOfTheSourceContributeEachTargetOnce) {
    // 1 is in a group without matching that holds 3, and twice with 2.
    start({{1, 3}, {1, 2}, {2, 1}});
    auto groups = settings->settings().displayGroups;
    // start turns matching on for each group, so it is turned off here for the one with Right.
    groups[0].matchTextSize = false;
    settings->edit([&](AppSettings& s) { s.displayGroups = groups; });
    const auto logged = log::Store::shared().lastSequence();
    ASSERT_TRUE(machine->setModeExternally(1, 2));
    settle();
    EXPECT_EQ(modeOf(3), 21);
    EXPECT_EQ(modeOf(2), 13);
    const auto lines = logSince(logged);
    // The text says "1 display" although Left is in two matching groups: targets are collected
    // without repeats.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "matching text size on 1 display"), 1);
    // Keeping leaves Left at 1280 points and frees the confirmation; the second half builds on
    // both.
    safety->resolvePending(true);
    settle();

    // A group with a member missing is not active: no targets.
    groups = {group({3, 2}), group({3, 1}, true)};
    // No display has this key, so the group of Right and Studio can never have all its members
    // connected.
    groups[1].displays.push_back("0000-0000-00000099");
    settings->edit([&](AppSettings& s) { s.displayGroups = groups; });
    const auto before = machine->lastChangeSequence();
    ASSERT_TRUE(machine->setModeExternally(1, 1)); // Studio's only group is inactive
    settle();
    ASSERT_TRUE(machine->setModeExternally(3, 22));
    settle();
    // 1280 points over 300 mm ask 1280 on Left (already there) and 2560 on Studio, whose
    // group is inactive.
    EXPECT_EQ(machine->changesSince(before).size(), 0u);
    EXPECT_EQ(modeOf(1), 1);
    EXPECT_FALSE(safety->hasPendingRevert());
    // Still the one line from the first half: finding no display to switch logs nothing.
    EXPECT_EQ(matchingLines(logged), 1);
}

TEST_F(TextSizeTest, NothingHappensWithoutAnUnannouncedSizeChangeOrAMatchingGroup) {
    start({{2, 3}});
    const auto logged = log::Store::shared().lastSequence();
    // A display that only moved keeps its size, so this notice must not start a match.
    machine->postDisplayNotice({1, os::change::moved});
    settle();
    ASSERT_TRUE(machine->setModeExternally(1, 2)); // Studio is in no matching group
    settle();
    EXPECT_EQ(matchingLines(logged), 0);
    EXPECT_FALSE(matcher->waitingSource());
    EXPECT_EQ(panels->showCount, 0);
}

TEST_F(TextSizeTest, GroupActivityLeavesOutVirtualDisplaysThatAreNotMembers) {
    // Fills in just the key and the kind, the two things these checks vary.
    auto info = [](std::string key, DisplayKind kind) {
        DisplayInfo d;
        d.key = std::move(key);
        d.kind = kind;
        return d;
    };
    DisplayGroup g;
    g.displays = {"a", "v"};
    g.activation = DisplayGroup::Activation::allConnected;
    EXPECT_TRUE(TextSizeMatcher::isActive(g, {info("a", DisplayKind::external), info("v", DisplayKind::virtualDisplay)}));
    // With onlyMembers a foreign display makes the group inactive, unless it is virtual: "w" is
    // tolerated, while the external "b" below is not.
    g.onlyMembers = true;
    EXPECT_TRUE(TextSizeMatcher::isActive(g, {info("a", DisplayKind::external), info("v", DisplayKind::virtualDisplay),
                                               info("w", DisplayKind::virtualDisplay)}));
    EXPECT_FALSE(TextSizeMatcher::isActive(g, {info("a", DisplayKind::external), info("v", DisplayKind::virtualDisplay),
                                                info("b", DisplayKind::external)}));
    // A virtual display that is a member still has to be there: without "v" the group is not
    // complete.
    EXPECT_FALSE(TextSizeMatcher::isActive(g, {info("a", DisplayKind::external)}));
}
