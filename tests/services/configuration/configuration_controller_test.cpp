/*
 * Exercises the configuration controller on a simulated machine: main display, mirroring,
 * rotation, HDR, presets, colour profiles and the system toggles. A test makes a change, compares
 * the machine's state and its change log since a remembered sequence number, and looks at what the
 * safety service has pending. Answering that with resolvePending(true) keeps the change, while
 * false puts the earlier state back. Presets and colour profiles are checked without such an
 * answer. Every test calls start() first, since the services do not exist before it.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "os/appearance/sim_appearance.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "tests/services/modes/fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing_modes;

namespace {

// Keys of the default rig's displays.
const std::string kBuiltIn = "4596-1401-00000000";  // 1, main, 1440 × 900 at (0, 0)
const std::string kMonitor = "5a92-a0c4-00002a51";  // 2, "VT2720 Pro" at (1440, -540)
const std::string kOffice = "6af8-0b17-00000000";   // 3, "ZW24 Office" at (-1920, 0)

// Stacks the real brightness services and the controller on the machine that boot() sets up. The
// rig is a parameter so that a test can alter it before anything has read it.
struct ConfigurationTest : MachineFixture {
    void start(os::sim::Rig rig = os::sim::defaultRig()) {
        // Boot comes first: the lines below dereference the manager and the safety service and
        // hand the machine to the colour profiles.
        boot(std::move(rig));
        profiles = std::make_shared<os::sim::SimColorProfiles>(machine);
        gamma = std::make_unique<GammaController>(*manager, backend);
        overlay = std::make_unique<DimOverlay>(*manager);
        brightness = std::make_unique<BrightnessController>(*manager, *gamma, *overlay, settings, *safety);
        controller = std::make_unique<ConfigurationController>(*manager, *safety, *brightness, profiles);
    }
    // Reads the simulated machine directly, so a new origin can be checked before settle() is
    // called.
    Point origin(std::uint32_t id) const { return machine->display(id)->rig.origin; }

    SettingsViewModel settings{std::nullopt};
    // Members are destroyed in reverse order, so the controller goes before the brightness
    // controller it was built on, and that one before gamma and overlay.
    std::unique_ptr<GammaController> gamma;
    std::unique_ptr<DimOverlay> overlay;
    std::unique_ptr<BrightnessController> brightness;
    std::shared_ptr<os::sim::SimColorProfiles> profiles;
    std::unique_ptr<ConfigurationController> controller;
};

} // namespace

TEST_F(ConfigurationTest, MainDisplayMovesEveryDisplayPermanentlyAndGoBackPutsThemBack) {
    start();
    const auto before = machine->lastChangeSequence();
    EXPECT_TRUE(controller->setMain(display(2)));
    EXPECT_EQ(machine->mainId(), 2u);
    EXPECT_EQ(origin(2), (Point{0, 0}));
    // The main display sits at (0, 0), so all displays shift by the new main's old origin, (1440,
    // -540). Display 1 goes from (0, 0) to (-1440, 540), and display 3 from (-1920, 0) to (-3360,
    // 540).
    EXPECT_EQ(origin(1), (Point{-1440, 540}));
    EXPECT_EQ(origin(3), (Point{-3360, 540}));
    for (const auto& c : machine->changesSince(before)) EXPECT_EQ(c.scope, os::ConfigScope::permanent) << c.operation;
    EXPECT_EQ(changes(before, "main").size(), 1u);

    EXPECT_TRUE(panels->shown);
    EXPECT_EQ(safety->pendingTitle().toStdString(), "VT2720 Pro is the main display");
    // The signature holds the new main display's key, then the keys of all three displays, so it
    // names the arrangement as well as the change.
    EXPECT_EQ(safety->pendingSignature()->toStdString(), "main:" + kMonitor + ":" + kBuiltIn + "," + kMonitor + "," + kOffice);

    settle();
    safety->resolvePending(false);
    // Going back restores the origins along with the main display, not just the main role.
    EXPECT_EQ(machine->mainId(), 1u);
    EXPECT_EQ(origin(1), (Point{0, 0}));
    EXPECT_EQ(origin(2), (Point{1440, -540}));
    EXPECT_EQ(origin(3), (Point{-1920, 0}));
}

TEST_F(ConfigurationTest, AMirroringDisplayKeepsItsOriginWhenTheMainDisplayChanges) {
    auto rig = os::sim::defaultRig();
    // Index 2 is display 3, while mirrorOf takes a display id, here the built-in panel's.
    rig.displays[2].mirrorOf = 1;
    start(rig);
    settle();
    EXPECT_TRUE(controller->setMain(display(2)));
    EXPECT_EQ(origin(1), (Point{-1440, 540}));
    settle();
    EXPECT_EQ(display(3).bounds.x, display(1).bounds.x); // it still shows 1's picture where 1 is
    EXPECT_EQ(display(3).bounds.y, display(1).bounds.y);
    // Starting from sequence 0 covers the whole log, so no origin write for the mirroring display
    // can slip by at any point in the test.
    for (const auto& c : changes(0, "origin")) EXPECT_NE(c.display, 3u);
}

TEST_F(ConfigurationTest, NothingToChangeAsksNothing) {
    start();
    const auto before = machine->lastChangeSequence();
    EXPECT_FALSE(controller->setMain(display(1)));
    EXPECT_FALSE(controller->setMirror(display(3), std::nullopt));
    // Asking for the rotation already in place counts as success, unlike setMain() and setMirror()
    // above, which return false when there is nothing to do.
    EXPECT_TRUE(controller->setRotation(0, display(2)));   // already there
    EXPECT_FALSE(controller->setRotation(90, display(1))); // the built-in panel cannot turn
    controller->setHDR(false, display(2));   // already off
    controller->setHDR(true, display(3));    // no HDR modes
    controller->setPreset(0, display(1), 0); // already active
    controller->setPreset(3, display(1), 0); // not a valid preset
    controller->setPreset(0, display(2), 0); // no presets
    // Two separate promises: nothing was written to the machine, and no confirmation panel came
    // up.
    EXPECT_EQ(machine->lastChangeSequence(), before);
    EXPECT_EQ(panels->showCount, 0);
}

// The system refusing the change must not leave a panel asking to keep it.
TEST_F(ConfigurationTest, ARefusedMainDisplayOrMirrorChangeFailsWithNothingPending) {
    start();
    // Covers a refusal at either end, when no transaction can be had and when completing it fails.
    // Both must look the same to the caller: false, no pending revert, no panel and an untouched
    // machine.
    for (auto refusal : {RefusingConfiguration::Refusal::noTransaction,
                         RefusingConfiguration::Refusal::failedCompletion}) {
        configuration->refusal = refusal;
        const auto before = machine->lastChangeSequence();
        EXPECT_FALSE(controller->setMain(display(2)));
        EXPECT_FALSE(controller->setMirror(display(3), display(1)));
        EXPECT_FALSE(safety->hasPendingRevert());
        EXPECT_EQ(panels->showCount, 0);
        EXPECT_EQ(machine->lastChangeSequence(), before);
        EXPECT_EQ(machine->mainId(), 1u);
        EXPECT_FALSE(machine->display(3)->rig.mirrorOf);
    }
}

TEST_F(ConfigurationTest, MirroringAndItsEndAreConfirmedAndGoBackRestoresThePreviousMaster) {
    start();
    auto before = machine->lastChangeSequence();
    EXPECT_TRUE(controller->setMirror(display(3), display(1)));
    EXPECT_EQ(machine->display(3)->rig.mirrorOf, 1u);
    auto writes = changes(before, "mirror");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].scope, os::ConfigScope::permanent);
    EXPECT_EQ(safety->pendingTitle().toStdString(), "ZW24 Office mirrors Built-in Display");
    EXPECT_EQ(safety->pendingSignature()->toStdString(), "mirror:" + kOffice + ":" + kBuiltIn);
    settle();
    // Keeping the mirror makes it the state that the second half starts from, and the one its go
    // back must return to.
    safety->resolvePending(true);
    EXPECT_FALSE(controller->setMirror(display(3), display(1))); // already its master

    before = machine->lastChangeSequence();
    EXPECT_TRUE(controller->setMirror(display(3), std::nullopt));
    EXPECT_FALSE(machine->display(3)->rig.mirrorOf);
    EXPECT_EQ(safety->pendingTitle().toStdString(), "ZW24 Office no longer mirrors");
    EXPECT_EQ(safety->pendingSignature()->toStdString(), "mirror:" + kOffice + ":none");
    settle();
    safety->resolvePending(false);
    EXPECT_EQ(machine->display(3)->rig.mirrorOf, 1u);
    writes = changes(before, "mirror");
    // The first write ended the mirroring and the second is the go back, whose value 1 is the id
    // of the former master.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].value, 1);
    EXPECT_EQ(writes[1].scope, os::ConfigScope::permanent);
}

TEST_F(ConfigurationTest, RotationAndHDRAreConfirmedAndGoBackRestoresThem) {
    start();
    controller->setRotation(90, display(2));
    EXPECT_EQ(machine->display(2)->rig.rotation, 90);
    EXPECT_EQ(safety->pendingTitle().toStdString(), "VT2720 Pro: 90\u00B0");
    EXPECT_EQ(safety->pendingSignature()->toStdString(), "rotation:" + kMonitor + ":90");
    settle();
    safety->resolvePending(false);
    EXPECT_EQ(machine->display(2)->rig.rotation, 0);

    const auto before = machine->lastChangeSequence();
    controller->setHDR(true, display(2));
    EXPECT_EQ(machine->display(2)->rig.prefersHDR, std::optional<bool>(true));
    EXPECT_EQ(safety->pendingTitle().toStdString(), "VT2720 Pro: HDR on");
    EXPECT_EQ(safety->pendingSignature()->toStdString(), "hdr:" + kMonitor + ":true");
    safety->resolvePending(false);
    // Going back writes an explicit false rather than clearing the preference, which is why the
    // log holds two writes, true then false.
    EXPECT_EQ(machine->display(2)->rig.prefersHDR, std::optional<bool>(false));
    const auto writes = changes(before, "prefersHDR");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].value, true);
    EXPECT_EQ(writes[1].value, false);

    // A display whose profile has a name is called by it.
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.name = "Studio"; });
    // HDR was put back to off above, so this is a real change again and raises a new title.
    controller->setHDR(true, display(2));
    EXPECT_EQ(safety->pendingTitle().toStdString(), "Studio: HDR on");
}

TEST_F(ConfigurationTest, PresetsLockFixedBrightnessAndRestoreTheBrightnessLeftBehind) {
    start();
    // Vivid (0, active) → Photography (1, fixed): remembers 0.7 and locks.
    controller->setPreset(1, display(1), 0.01);
    EXPECT_EQ(machine->display(1)->rig.presets->active, 1);
    EXPECT_EQ(controller->brightnessBeforeFixedPreset(1), std::optional<double>(0.7));
    EXPECT_TRUE(brightness->isLocked(1));

    // Photography → Internet and Web (2, not fixed): unlocks and restores 0.7 once settled.
    ASSERT_TRUE(machine->setBrightnessExternally(1, 0.2));
    auto before = machine->lastChangeSequence();
    controller->setPreset(2, display(1), 0.01);
    EXPECT_FALSE(brightness->isLocked(1));
    EXPECT_TRUE(changes(before, "brightness").empty()); // not before the preset settles
    EXPECT_TRUE(QTest::qWaitFor([&] { return !changes(before, "brightness").empty(); }, 30000));
    EXPECT_DOUBLE_EQ(*machine->display(1)->backlight, 0.7);

    // Between two presets that do not fix it: the brightness read just before the switch.
    ASSERT_TRUE(machine->setBrightnessExternally(1, 0.4));
    before = machine->lastChangeSequence();
    controller->setPreset(0, display(1), 0.01);
    // The remembered value is replaced at each such switch: 0.4, read just before, takes the place
    // of the earlier 0.7.
    EXPECT_EQ(controller->brightnessBeforeFixedPreset(1), std::optional<double>(0.4));
    // A change made after the switch does not count: the restore still brings back 0.4, not 0.9.
    ASSERT_TRUE(machine->setBrightnessExternally(1, 0.9));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !changes(before, "brightness").empty(); }, 30000));
    EXPECT_DOUBLE_EQ(*machine->display(1)->backlight, 0.4);
    EXPECT_EQ(panels->showCount, 0); // presets ask for no confirmation
}

TEST_F(ConfigurationTest, ColourProfilesListDisplayProfilesByNameAndAssignOrClear) {
    start();
    profiles->setInstalled({{"/icc/b.icc", "b", true},
                            {"/icc/printer.icc", "Office Printer", false},
                            {"/icc/A.icc", "A", true},
                            {"", "No File", true}});
    const auto list = controller->installedProfiles();
    // Two of the four entries drop out, the one whose display flag is false and the one without a
    // path. The rest come back sorted by name, though b was installed first.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "A");
    EXPECT_EQ(list[1].name, "b");
    EXPECT_EQ(list[1].url, QUrl::fromLocalFile("/icc/b.icc"));

    EXPECT_FALSE(controller->customProfile(2));
    const auto before = machine->lastChangeSequence();
    EXPECT_TRUE(controller->setProfile(list[0].url, 2));
    EXPECT_EQ(controller->customProfile(2), list[0].url);
    EXPECT_TRUE(controller->setProfile(std::nullopt, 2));
    EXPECT_FALSE(controller->customProfile(2));
    const auto writes = changes(before, "colorProfile");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].value, "/icc/A.icc");
    EXPECT_TRUE(writes[1].value.is_null()); // back to the system's own profile

    // Three ways to fail: a display id that is not in the rig, a URL that is not a local file, and
    // a system that refuses arguments it accepted above.
    EXPECT_FALSE(controller->setProfile(list[0].url, 99));
    EXPECT_FALSE(controller->setProfile(QUrl("https://example.invalid/x.icc"), 2));
    profiles->setRefusing(true);
    EXPECT_FALSE(controller->setProfile(list[0].url, 2));
}

TEST_F(ConfigurationTest, SystemTogglesGoThroughTheBackendsAppearanceAndTheColourFeatures) {
    start();
    // The toggles are built once, before the appearance is swapped below, so these checks pass
    // only if they look it up at each call.
    const SystemToggles toggles(*apis);
    backend->appearance = nullptr;
    EXPECT_FALSE(toggles.darkMode());
    EXPECT_FALSE(toggles.setDarkMode(true));

    auto appearance = std::make_shared<os::sim::SimAppearance>(machine, false);
    backend->appearance = appearance;
    const auto before = machine->lastChangeSequence();
    EXPECT_FALSE(toggles.darkMode());
    EXPECT_TRUE(toggles.setDarkMode(true));
    EXPECT_TRUE(toggles.darkMode());
    // One write in all: reading the mode before and after adds nothing to the log.
    ASSERT_EQ(changes(before, "darkMode").size(), 1u);
    EXPECT_EQ(changes(before, "darkMode")[0].value, true);

    appearance->setDarkModeExternally(std::nullopt); // no colour-scheme preference at all
    EXPECT_FALSE(toggles.darkMode());
    // Without a preference to change, setting fails too, even though an appearance is present.
    EXPECT_FALSE(toggles.setDarkMode(false));

    {
        // Night shift and True Tone do not depend on the appearance: they still work while it
        // reports no preference.
        EXPECT_EQ(toggles.nightShift(), std::optional<bool>(false));
        EXPECT_TRUE(toggles.setNightShift(true));
        EXPECT_EQ(toggles.nightShift(), std::optional<bool>(true));
        EXPECT_TRUE(toggles.setTrueTone(false));
        EXPECT_EQ(toggles.trueTone(), std::optional<bool>(false));
        EXPECT_EQ(changes(before, "nightLight").size(), 1u);
        EXPECT_EQ(changes(before, "trueTone").size(), 1u);
    }
}
