/*
 * Checks what DisplayFeatures answers when the system lacks a feature, refuses a request or
 * carries it out. Most tests build a simulated machine from a rig, either the JSON one below or
 * the default one, and wrap its backend in DisplayFeatures. Results are then read back through the
 * same object or from the machine's list of changes, which shows what really reached the system.
 * Rotation and HDR writes also need a RiskyWrite, which Leave obtains from DisplaySafety and hands
 * to the lambda it is given.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "services/common/preferences.hpp"
#include "services/displays/display_features.hpp"
#include "services/safety/display_safety.hpp"

#include <QTemporaryDir>

using namespace vistrel;

namespace {

// Two displays: a built-in panel and an external monitor with presets, HDR and dithering.
const char* kRig = R"({
  "richModes": false,
  "nightLight": {"on": false, "strength": 0.4},
  "displays": [
    {"id": 1, "connector": "eDP-1", "kind": "builtIn",
     "modes": [{"number": 1, "width": 1440, "height": 900, "refreshRate": 60}], "backlight": {"level": 0.5, "nits": 400}},
    {"id": 2, "connector": "DP-1", "origin": [1440, 0], "canRotate": true,
     "modes": [{"number": 11, "width": 1920, "height": 1080, "refreshRate": 60}],
     "hdr": {"modes": true, "prefers": false}, "dithering": true,
     "presets": {"list": [
        {"index": 0, "name": "Standard"},
        {"index": 1, "name": "Fixed", "hostMinBrightness": 100, "hostMaxBrightness": 100},
        {"index": 2, "name": "Range", "hostMinBrightness": 0, "hostMaxBrightness": 500},
        {"index": 3, "name": "Half", "hostMinBrightness": 100},
        {"index": 4, "name": "Hidden", "valid": false}]}}
  ]
})";

} // namespace

// Risky writes take the safety service's leave: a rule's step hands it out.
struct Leave {
    // The order of these members matters: prefs needs a path inside dir, and safety is built on
    // prefs. They are destroyed in reverse, so the directory goes last.
    QTemporaryDir dir;
    vistrel::Preferences prefs{dir.filePath("prefs.conf")};
    vistrel::DisplaySafety safety{prefs};
    bool operator()(const std::function<bool(const vistrel::RiskyWrite&)>& write) { return safety.applyByRule(write); }
};

// A default-constructed backend offers none of the features. Reads must come back empty and writes
// must answer false, without a crash, so callers need no check of their own before asking.
TEST(DisplayFeatures, WithoutABackendEveryOperationIsUnavailable) {
    DisplayFeatures apis(std::make_shared<os::Backend>());
    EXPECT_TRUE(apis.onlineDisplays().empty());
    EXPECT_FALSE(apis.mainDisplay());
    // Unlike the reads that give nothing, info answers with an empty JSON object, so a caller can
    // look up keys in it straight away.
    EXPECT_EQ(apis.info(1), nlohmann::json::object());
    EXPECT_FALSE(apis.pointerLocation());
    EXPECT_FALSE(apis.hasRichModes());
    EXPECT_FALSE(apis.modes(1));
    EXPECT_TRUE(apis.publicModes(1).empty());
    EXPECT_FALSE(apis.currentMode(1));
    EXPECT_FALSE(apis.canChangeBrightness(1));
    EXPECT_FALSE(apis.brightness(1));
    EXPECT_FALSE(apis.setBrightness(1, 0.5));
    EXPECT_FALSE(apis.builtInNits());
    EXPECT_FALSE(apis.hasHDRModes(1));
    EXPECT_FALSE(apis.prefersHDR(1));
    Leave leave;
    EXPECT_FALSE(leave([&](const RiskyWrite& w) { return apis.setPrefersHDR(true, 1, w); }));
    EXPECT_FALSE(apis.canRotate(1));
    EXPECT_FALSE(leave([&](const RiskyWrite& w) { return apis.setRotation(90, 1, w); }));
    EXPECT_FALSE(apis.dithering("DP-1"));
    EXPECT_FALSE(apis.setDithering(true, "DP-1"));
    EXPECT_EQ(apis.presets(1), DisplayFeatures::Presets{});
    EXPECT_FALSE(apis.setActivePreset(0, 1));
    EXPECT_FALSE(apis.nightShiftIsOn());
    EXPECT_FALSE(apis.setNightShift(true));
    EXPECT_FALSE(apis.nightShiftStrength());
    EXPECT_FALSE(apis.setNightShiftStrength(0.5));
    EXPECT_FALSE(apis.trueToneIsOn());
    EXPECT_FALSE(apis.setTrueTone(true));
    EXPECT_FALSE(apis.ambientLux());
    EXPECT_FALSE(apis.canMakeVirtualDisplays());
    EXPECT_FALSE(apis.makeVirtualDisplay("v", 1, {1920, 1080}, {}, {{1920, 1080, 60}}, false, false));
    EXPECT_TRUE(apis.sidecarDevices().empty());
    apis.setSidecar("Tablet", true); // nothing to do, nothing to fail
}

// The JSON rig sets richModes to false, so modes() gives nothing while publicModes() and
// currentMode() still work. Callers must be ready for that split.
TEST(DisplayFeatures, WithoutTheRichSourceOnlyThePublicModesAnswer) {
    auto machine = os::sim::Machine::create(os::sim::parseRig(kRig, "t.json"));
    DisplayFeatures apis(machine->backend());
    EXPECT_FALSE(apis.hasRichModes());
    EXPECT_FALSE(apis.modes(1));
    // This has to be an ASSERT: the next line indexes element 0, which would be undefined
    // behaviour on an empty list.
    ASSERT_EQ(apis.publicModes(1).size(), 1u);
    EXPECT_EQ(apis.publicModes(1)[0].width, 1440);
    // The answer is the mode's own number from the rig, 11, and not its position in the list,
    // which would be 0.
    EXPECT_EQ(apis.currentMode(2), 11);

    auto rich = os::sim::Machine::create(os::sim::defaultRig());
    DisplayFeatures richApis(rich->backend());
    EXPECT_TRUE(richApis.hasRichModes());
    ASSERT_TRUE(richApis.modes(1));
    EXPECT_TRUE(richApis.modes(1)->back().isProMotion);
    EXPECT_FALSE(richApis.modes(99)) << "an unknown display: the query fails";
}

// Display 2 of the rig has one preset for each case: no limits, equal limits, a real range, only a
// minimum, and one marked invalid.
TEST(DisplayFeatures, PresetsLeaveInvalidOnesOutAndTellFixedBrightness) {
    auto machine = os::sim::Machine::create(os::sim::parseRig(kRig, "t.json"));
    DisplayFeatures apis(machine->backend());
    auto presets = apis.presets(2);
    // The rig lists five presets; index 4 has valid set to false and is left out, which leaves
    // four.
    ASSERT_EQ(presets.all.size(), 4u);
    EXPECT_FALSE(presets.active) << "no active preset is nothing, the list still comes";
    EXPECT_FALSE(presets.all[0].isFixedBrightness);
    // Brightness counts as fixed when both limits are present and equal, here 100 and 100. The
    // next preset spans 0 to 500, so it is adjustable.
    EXPECT_TRUE(presets.all[1].isFixedBrightness);
    EXPECT_FALSE(presets.all[2].isFixedBrightness);
    EXPECT_FALSE(presets.all[3].isFixedBrightness) << "a missing maximum is not fixed";
    EXPECT_TRUE(apis.setActivePreset(4, 2)) << "an invalid preset can still be activated";
    // The active index can name a preset that is missing from the list, as 4 does here. Code that
    // looks the active preset up in the list must allow for not finding it.
    EXPECT_EQ(apis.presets(2).active, 4);
    // The rig has no preset with index 9, so activation is refused, unlike the invalid but
    // existing index 4.
    EXPECT_FALSE(apis.setActivePreset(9, 2));
    EXPECT_EQ(apis.presets(1), DisplayFeatures::Presets{});
}

// Strength is held to 0 through 1 before it is sent: 1.7 becomes 1.0 and -0.2 becomes 0.0. NaN
// needs care of its own, because comparisons such as less-than are false for it and a plain range
// check would let it through; it must arrive as 0.0.
TEST(DisplayFeatures, NightShiftStrengthIsClamped) {
    auto machine = os::sim::Machine::create(os::sim::parseRig(kRig, "t.json"));
    DisplayFeatures apis(machine->backend());
    const std::pair<double, double> cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {std::nan(""), 0.0}, {0.3, 0.3}};
    for (auto [given, sent] : cases) {
        ASSERT_TRUE(apis.setNightShiftStrength(given));
        // The machine's last change holds the value the system received, while the next check
        // reads it back through the API. Exact comparison works because 0.3 passes through
        // unchanged and the others land on a limit.
        EXPECT_EQ(machine->changes().back().value, sent) << given;
        EXPECT_EQ(apis.nightShiftStrength(), sent);
    }
    EXPECT_FALSE(apis.trueToneIsOn()) << "the rig has no true tone: nothing, not false";
}

TEST(DisplayFeatures, RotationHDRAndDitheringReachTheSystem) {
    auto machine = os::sim::Machine::create(os::sim::parseRig(kRig, "t.json"));
    DisplayFeatures apis(machine->backend());
    EXPECT_FALSE(apis.canRotate(1));
    Leave leave;
    // Display 1 lacks canRotate in the rig, so the request fails even though leave was given:
    // permission and ability are separate conditions.
    EXPECT_FALSE(leave([&](const RiskyWrite& w) { return apis.setRotation(90, 1, w); }));
    EXPECT_TRUE(machine->changes().empty()) << "a display that cannot rotate is sent nothing";
    ASSERT_TRUE(leave([&](const RiskyWrite& w) { return apis.setRotation(90, 2, w); }));
    EXPECT_EQ(machine->changes().back().operation, "rotation");
    EXPECT_EQ(machine->changes().back().scope, os::ConfigScope::permanent);
    // Display 2 accepted 90 just above, so it is the angle of 45 that is refused here.
    EXPECT_FALSE(leave([&](const RiskyWrite& w) { return apis.setRotation(45, 2, w); }));

    EXPECT_TRUE(apis.hasHDRModes(2));
    // Compared with false on purpose: if the result is an optional, EXPECT_FALSE would test for a
    // missing value, not for a value that is off.
    EXPECT_EQ(apis.prefersHDR(2), false);
    ASSERT_TRUE(leave([&](const RiskyWrite& w) { return apis.setPrefersHDR(true, 2, w); }));
    EXPECT_EQ(apis.prefersHDR(2), true);
    EXPECT_FALSE(apis.prefersHDR(1));

    EXPECT_FALSE(apis.dithering(""));
    EXPECT_FALSE(apis.setDithering(true, ""));
    // Dithering is addressed by connector name, not by display id. DP-1 is the connector the rig
    // gives display 2.
    EXPECT_EQ(apis.dithering("DP-1"), true);
    ASSERT_TRUE(apis.setDithering(false, "DP-1"));
    EXPECT_EQ(apis.dithering("DP-1"), false);

    // The built-in panel has level 0.5 and 400 nits in the rig, and 0.5 times 400 gives 200.
    EXPECT_EQ(apis.builtInNits(), 200.0);
    EXPECT_TRUE(apis.canChangeBrightness(1));
    // The line above shows that this display takes brightness changes, so the NaN itself is the
    // reason for the refusal. Night Shift strength differs: there NaN is turned into 0.
    EXPECT_FALSE(apis.setBrightness(1, std::nan("")));
}

TEST(DisplayFeatures, VirtualDisplaysAndTabletsOnTheDefaultRig) {
    auto machine = os::sim::Machine::create(os::sim::defaultRig());
    DisplayFeatures apis(machine->backend());
    ASSERT_TRUE(apis.canMakeVirtualDisplays());
    auto screen = apis.makeVirtualDisplay("Headless", 3, {2560, 1440}, {600, 340}, {}, false, false);
    ASSERT_TRUE(screen) << "an empty mode list still makes the display";
    // The new display is looked up in the machine by the id of the returned object, which proves
    // that the system has it and not just the caller.
    EXPECT_TRUE(machine->display(screen->id()));

    EXPECT_EQ(apis.sidecarDevices(), (std::vector<DisplayFeatures::Tablet>{{"Studio Tablet", false}}));
    apis.setSidecar("Studio Tablet", true);
    // The list is asked for again after setSidecar, since the flag is seen in a new answer and not
    // in one fetched earlier.
    EXPECT_TRUE(apis.sidecarDevices()[0].connected);
}
