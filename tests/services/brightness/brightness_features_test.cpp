// Brightness sync, extended brightness, colour pause, the on-screen display and the media
// keys, wired as the application wires them, on the simulated machine of the default rig:
// 1 the built-in panel (backlight, 500 nits, extended-range headroom 3.2, HDR preferred),
// 2 a DDC/CI monitor "VT2720 Pro" (volume 30 of 100; the default audio output), 3 a monitor
// without DDC/CI. The DDC bus runs on a manual executor.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include "core/common/log.hpp"
#include "os/ddc/sim_machine_ports.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "os/permissions/sim_privacy_grants.hpp"
#include "os/sim/machine.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/brightness_sync_controller.hpp"
#include "services/brightness/color_pause.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/display_osd.hpp"
#include "services/brightness/display_shortcuts.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/media_key_tap.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/permissions/permissions.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/services/brightness/sim_brightness_fixture.hpp"
#include "tests/support/manual_timer.hpp"

using namespace vistrel;
using Key = os::MediaKey;

namespace {

// Records what the on-screen display was asked to show, and where.
struct RecordingHost : OSDHost {
    // Frames pile up in call order and are not cleared, so a test reads the size as the number of
    // shows and back() as the place of the latest one.
    std::vector<Rect> presented;
    int fades = 0;
    void present(const Rect& frame) override { presented.push_back(frame); }
    void fadeOut() override { ++fades; }
};

// Shared fixture. SetUp prepares just the base, the accessibility grant and the permissions. A
// test has to call boot() before it touches a controller, since all of those pointers are null
// until then. Machine, settings, safety, manager and the DDC service come from the base fixture.
struct BrightnessFeatures : testing_brightness::SimBrightnessTest {
    void SetUp() override {
        SimBrightnessTest::SetUp();
        // Granted before Permissions is built on it, because the media key tap does not take the
        // keys without this grant. The test of the tap withdraws and returns it.
        grants->setGranted(os::Grant::accessibility, true);
        permissions = std::make_unique<Permissions>(grants);
    }
    void TearDown() override {
        // Takes the objects down in the reverse of their dependencies: the tap holds references to
        // shortcuts, brightness and monitors, shortcuts to the on-screen display, and so on down
        // to the manager. An object reset earlier than its users would leave them with dangling
        // references. Resetting a null pointer does nothing, so this may run more than once.
        tap.reset();
        shortcuts.reset();
        osd.reset();
        pause.reset();
        sync.reset();
        brightness.reset();
        xdr.reset();
        overlay.reset();
        gamma.reset();
        monitors.reset();
        service.reset();
        manager.reset();
    }

    // Builds a whole new application on the given rig. Everything is constructed and linked first
    // and started afterwards, so no controller starts while a neighbour is still missing.
    void boot(os::sim::Rig rig = os::sim::defaultRig(), const std::function<void()>& beforeStart = {}) {
        // Lets one test boot several times, as the battery and heat cases do. On the first call
        // there is nothing to drop yet.
        TearDown();
        // Puts the simulated key source into the backend, so the tap registers with the same
        // object on which the tests press keys.
        startRegistry(std::move(rig), [this](os::Backend& b) { b.keys = keys; });
        startMonitors();
        gamma = std::make_unique<GammaController>(*manager, backend);
        overlay = std::make_unique<DimOverlay>(*manager);
        xdr = std::make_unique<XDRController>(*manager, *gamma, settings, *safety);
        // Brightness and extended brightness need each other. Brightness receives the extended
        // controller here at construction, and linkBrightness() below closes the circle once
        // brightness exists.
        BrightnessController::Neighbours n;
        n.ddc = monitors.get();
        n.extended = xdr.get();
        brightness = std::make_unique<BrightnessController>(*manager, *gamma, *overlay, settings, *safety, n);
        xdr->linkBrightness(brightness.get());
        sync = std::make_unique<BrightnessSyncController>(*manager, settings, *brightness, *xdr);
        // Sync is built from brightness, so it can be attached as the follower of the built-in
        // display only afterwards. Without this link a change of display 1 would not reach the
        // followers.
        brightness->linkBuiltInFollower(sync.get());
        pause = std::make_unique<ColorPauseController>(*manager, settings);
        auto hide = std::make_unique<test::ManualTimer>();
        // The raw pointer has to be taken before the move below, which leaves hide empty. It lets
        // a test end the wait by hand.
        osdHide = hide.get();
        osd = std::make_unique<DisplayOSD>(*manager, settings, std::move(hide));
        osd->setHost(host);
        shortcuts = std::make_unique<DisplayShortcuts>(*manager, *brightness, *xdr, *monitors, *osd);
        tap = std::make_unique<MediaKeyTap>(*manager, settings, *brightness, *monitors, *permissions, *shortcuts);
        if (beforeStart) beforeStart();
        gamma->start();
        overlay->start();
        brightness->start();
        xdr->start();
        sync->start();
        tap->start();
        pause->start();
    }

    double value(std::uint32_t id) const { return brightness->value(display(id)); }
    std::vector<std::string> operations() const {
        std::vector<std::string> ops;
        for (const auto& c : machine->changes()) ops.push_back(c.operation);
        return ops;
    }
    // Values the simulated monitor on DP-1 was told to set for one control code, oldest first and
    // as text. A note such as "set 0x62=31" yields "31": the code's length plus 5 skips "set ",
    // the code and the equals sign. The list is empty if nothing was written, so back() needs at
    // least one write before it.
    std::vector<std::string> writes(const std::string& code) const {
        std::vector<std::string> lines;
        for (const auto& t : ports()->monitor("DP-1")->transfers())
            if (t.note.starts_with("set " + code + "=")) lines.push_back(t.note.substr(code.size() + 5));
        return lines;
    }
    // Looks for a part of a message in the process-wide log store. Lines from earlier boots and
    // tests count too, so a test has to clear the store before the action it wants to prove.
    bool logged(const std::string& text) const {
        for (const auto& e : log::Store::shared().all())
            if (e.message.find(text) != std::string::npos) return true;
        return false;
    }

    // The grants, the key source and the recording host are created once per test and outlive a
    // second boot(), while the controllers built on them are replaced.
    std::shared_ptr<os::sim::SimPrivacyGrants> grants = std::make_shared<os::sim::SimPrivacyGrants>();
    std::unique_ptr<Permissions> permissions;
    std::shared_ptr<os::sim::SimGlobalKeys> keys = std::make_shared<os::sim::SimGlobalKeys>();
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::unique_ptr<GammaController> gamma;
    std::unique_ptr<DimOverlay> overlay;
    std::unique_ptr<XDRController> xdr;
    std::unique_ptr<BrightnessController> brightness;
    std::unique_ptr<BrightnessSyncController> sync;
    std::unique_ptr<ColorPauseController> pause;
    std::unique_ptr<DisplayOSD> osd;
    // Valid only while osd lives. TearDown() leaves it dangling until the next boot() sets it
    // again.
    test::ManualTimer* osdHide = nullptr; // owned by osd
    std::unique_ptr<DisplayShortcuts> shortcuts;
    std::unique_ptr<MediaKeyTap> tap;
};

using testing_brightness::rigWith;

} // namespace

// ---- brightness sync ----

TEST_F(BrightnessFeatures, FollowersMoveWithTheBuiltInDisplay) {
    // Display 2 gets the source's value minus 0.1 and display 3 the value plus 0.3, with the
    // result limited to 1. So 0.8 gives 0.7 and, instead of 1.1, 1.0.
    boot();
    setProfile(2, [](DisplayProfile& p) { p.syncOffset = -0.1; });
    setProfile(3, [](DisplayProfile& p) { p.syncOffset = 0.3; });
    settings.edit([](AppSettings& s) { s.displaysSyncSource = BrightnessSyncSource::builtIn; });
    brightness->set(0.8, display(1));
    EXPECT_NEAR(value(2), 0.7, 1e-9);
    EXPECT_NEAR(value(3), 1.0, 1e-9) << "0.8 + 0.3, limited";

    // A follower already within 0.005 is not written; a locked one and an excluded one stay.
    brightness->set(0.703, display(2));
    brightness->setLocked(true, 3);
    brightness->set(0.8, display(1));
    EXPECT_NEAR(value(2), 0.703, 1e-12);
    brightness->setLocked(false, 3);
    setProfile(3, [](DisplayProfile& p) { p.syncExcluded = true; });
    // Moved away from its old value so that the exclusion shows: had display 3 followed, 0.5 plus
    // its offset would have put it at 0.8.
    brightness->set(0.4, display(3));
    brightness->set(0.5, display(1));
    EXPECT_NEAR(value(2), 0.4, 1e-9);
    EXPECT_NEAR(value(3), 0.4, 1e-12) << "excluded";

    // The extended range counts as 1.
    setProfile(1, [](DisplayProfile& p) { p.xdrBoost = true; });
    // Counted as 1, the source gives display 2 the value 1 − 0.1 = 0.9. Taken as 1.4 it would have
    // given 1.3, limited to 1.
    brightness->set(1.4, display(1));
    EXPECT_NEAR(value(2), 0.9, 1e-9);

    // Off: nothing follows.
    settings.edit([](AppSettings& s) { s.displaysSyncSource = BrightnessSyncSource::off; });
    // A follower would have gone to 0.1 here, so an unchanged 0.9 shows that the link is cut.
    brightness->set(0.2, display(1));
    EXPECT_NEAR(value(2), 0.9, 1e-9);
}

TEST_F(BrightnessFeatures, NitsModeMatchesTheLightOfTheBuiltInPanel) {
    boot();
    setProfile(2, [](DisplayProfile& p) { p.peakNits = 500; });
    setProfile(3, [](DisplayProfile& p) { p.peakNits = 200; });
    settings.edit([](AppSettings& s) {
        s.displaysSyncSource = BrightnessSyncSource::builtIn;
        s.displaysSyncByNits = true;
    });
    brightness->set(0.6, display(1)); // 0.6 × 500 nits = 300 nits
    ASSERT_EQ(manager->features()->builtInNits(), 300.0);
    // The 300 nits are placed in a range that starts at 50 nits and ends at the peak of 500: (300
    // − 50) / (500 − 50), about 0.556 and not the plain ratio 0.6.
    EXPECT_NEAR(value(2), 250.0 / 450.0, 1e-9);
    EXPECT_NEAR(value(3), 1.0, 1e-9) << "brighter than it can be";

    // A peak of 0 means that no range is known, so light cannot be converted. The follower then
    // starts from 1 whatever the source shows: 1 − 0.25 = 0.75, where copying the source's 0.61
    // would have given 0.36.
    setProfile(3, [](DisplayProfile& p) { p.peakNits = 0; p.syncOffset = -0.25; });
    brightness->set(0.61, display(1));
    EXPECT_NEAR(value(3), 0.75, 1e-9) << "no range: 1 plus its offset";
}

TEST_F(BrightnessFeatures, TheRoomsLightIsAveragedOverFiveReadings) {
    boot();
    settings.edit([](AppSettings& s) { s.displaysSyncSource = BrightnessSyncSource::ambientLight; });
    EXPECT_TRUE(sync->isSampling());
    setProfile(2, [](DisplayProfile& p) { p.syncOffset = 0.1; });
    // Kept to compare with later, because the built-in panel must not be written in this mode.
    const double builtIn = value(1);

    // The readings used here fit 0.1 + 0.3 × log10(1 + lux): 99 lux gives 0.7, 999 lux gives 1.0
    // and darkness gives 0.1. Display 2 adds its offset of 0.1 to the mean, display 3 adds
    // nothing.
    machine->setLux(99); // 0.7
    sync->readSensor();
    EXPECT_NEAR(value(2), 0.8, 1e-9) << "the first mean always applies";
    EXPECT_NEAR(value(3), 0.7, 1e-9);
    EXPECT_DOUBLE_EQ(value(1), builtIn) << "the built-in panel follows the room by itself";

    // A steady room: no more writes.
    const auto written = gamma->written();
    // Four more equal readings fill the window of five. The mean stays at 0.7, so the count of
    // gamma writes must stand still.
    for (int i = 0; i < 4; ++i) sync->readSensor();
    EXPECT_EQ(gamma->written(), written);
    EXPECT_EQ(sync->samples().size(), 5u);

    // One bright reading moves the five-reading mean by 0.06: applied.
    machine->setLux(999);
    // The window now holds four times 0.7 and once 1.0, which makes 3.8 / 5 = 0.76.
    sync->readSensor();
    EXPECT_NEAR(value(3), 0.76, 1e-9);
    EXPECT_EQ(sync->samples().size(), 5u) << "the oldest reading went";
    // A change of the mean below 0.03 is not.
    machine->setLux(120);
    // 120 lux gives about 0.725. It pushes out one of the 0.7 readings, and the mean goes from
    // 0.76 to about 0.765, a step of 0.005 that is too small to be applied.
    sync->readSensor();
    EXPECT_NEAR(value(3), 0.76, 1e-9);

    // The built-in display's value moves nothing in this mode.
    brightness->set(0.2, display(1));
    EXPECT_NEAR(value(3), 0.76, 1e-9);

    // No sensor: the tick does nothing.
    machine->setLux(std::nullopt);
    // A missing reading is neither stored nor does it clear the window, so the five samples stay
    // as they were.
    sync->readSensor();
    EXPECT_EQ(sync->samples().size(), 5u);

    // Away and back: fresh samples, and the first new mean applies at once.
    settings.edit([](AppSettings& s) { s.displaysSyncSource = BrightnessSyncSource::off; });
    // Leaving the mode stops the sampling, and entering it again forgets both the samples and the
    // last applied mean. If the old samples had stayed, one dark reading would have given a mean
    // of about 0.64 and not 0.1.
    EXPECT_FALSE(sync->isSampling());
    settings.edit([](AppSettings& s) { s.displaysSyncSource = BrightnessSyncSource::ambientLight; });
    EXPECT_TRUE(sync->samples().empty());
    EXPECT_FALSE(sync->applied());
    machine->setLux(0);
    sync->readSensor();
    EXPECT_NEAR(value(3), 0.1, 1e-9);
}

TEST_F(BrightnessFeatures, MirrorsNeverFollow) {
    // displays is indexed from 0, while mirrorOf takes a display id: the third display mirrors
    // display 2. With nullptr as the source no display is left out as the one being followed, so
    // the built-in panel is in the list as well.
    boot(rigWith([](os::sim::Rig& r) { r.displays[2].mirrorOf = 2; }));
    std::vector<std::uint32_t> ids;
    for (const auto& d : sync->followers(nullptr)) ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2}));
}

// ---- extended brightness ----

TEST_F(BrightnessFeatures, BoostRaisesTheTableByTheFactorAndEndsCleanly) {
    boot();
    const DisplayInfo panel = display(1);
    EXPECT_TRUE(xdr->isCapable(panel));
    EXPECT_FALSE(xdr->isCapable(display(2))) << "no backlight the system drives";
    EXPECT_FALSE(xdr->isAllowed(panel)) << "the profile's switch is off";
    // Asking for a value above 1 without the profile's switch is no error. The value is cut to 1
    // and no boost starts.
    brightness->set(2, panel);
    EXPECT_DOUBLE_EQ(value(1), 1) << "without the switch the range ends at 1";
    EXPECT_TRUE(xdr->sliders().empty());

    xdr->setEnabled(true, panel);
    // 1.5 is half of the way from 1 to 2, so the factor goes half of the way from 1 to the reach
    // of 2.4: 1 + 0.5 × 1.4 = 1.7. On 500 nits that makes 850.
    brightness->set(1.5, panel);
    EXPECT_TRUE(xdr->hasTrigger(1));
    EXPECT_TRUE(xdr->isWatching());
    // The trigger surface opened the headroom (3.2): SDR white 500 nits, limit 1200 → reach 2.4.
    EXPECT_NEAR(xdr->factors().at(1), 1.7, 1e-9);
    // The controller's factor has to arrive in the gamma tables, which are what raises the picture
    // on this path.
    EXPECT_NEAR(gamma->boosts().at(1), 1.7, 1e-9);
    EXPECT_NEAR(*xdr->nits(panel), 850, 1e-9);
    ASSERT_EQ(machine->state()["edrSurfaces"].size(), 1u);
    EXPECT_EQ(machine->state()["edrSurfaces"][0]["value"], 1.6);

    // The profile's limit lowers the reach from 2.4 to 1000 / 500 = 2.0. The headroom of 3.2 is
    // above both and does not decide. At value 2 the factor equals the reach.
    setProfile(1, [](DisplayProfile& p) { p.xdrMaxNits = 1000; });
    brightness->set(2, panel);
    EXPECT_NEAR(xdr->factors().at(1), 2.0, 1e-9) << "1000 nits over 500";

    // Going back to 1 has to undo each part of the boost: the slider entry, the trigger surface,
    // the factor in the gamma table and the watch. A factor left behind would keep the table
    // raised at a normal value.
    brightness->set(1, panel);
    EXPECT_TRUE(xdr->sliders().empty());
    EXPECT_FALSE(xdr->hasTrigger(1));
    EXPECT_FALSE(gamma->boosts().count(1));
    EXPECT_FALSE(xdr->isWatching());
    EXPECT_TRUE(machine->state()["edrSurfaces"].empty());
}

TEST_F(BrightnessFeatures, AnOverlayDimmedDisplayIsBoostedByAMultiplyingSurface) {
    boot();
    // With the overlay preferred the gamma table is not used for this display, so the boost has to
    // come from a surface that multiplies what lies under it.
    settings.edit([](AppSettings& s) { s.displaysPreferOverlay = true; });
    xdr->setEnabled(true, display(1));
    brightness->set(2, display(1));
    EXPECT_TRUE(xdr->hasOverlay(1));
    EXPECT_FALSE(gamma->boosts().count(1));
    bool multiplying = false;
    // Held in a local so that the array the loop walks outlives the loop's range expression. The
    // trigger surface may be in the list too, hence the filter on multiply. At value 2 the factor
    // is the full reach of 2.4, and 2.3 leaves room for rounding.
    const auto state = machine->state();
    for (const auto& s : state["edrSurfaces"])
        if (s["multiply"] == true) multiplying = s["value"].get<double>() > 2.3;
    EXPECT_TRUE(multiplying) << machine->state()["edrSurfaces"].dump();
    xdr->stopAll();
    EXPECT_FALSE(xdr->hasOverlay(1));
    EXPECT_TRUE(machine->state()["edrSurfaces"].empty());
}

// Each case causes one trouble on a freshly booted machine and then checks the whole chain: the
// boost ends, the reason is kept and logged, the value falls to 1, further requests are refused,
// and the switch clears the reason.
TEST_F(BrightnessFeatures, BatteryAndHeatEndEveryBoostWithOneLogLine) {
    struct Case {
        const char* what;
        std::function<void(os::sim::Machine&)> trouble;
        XDRBoost::StopReason reason;
        const char* line;
    } cases[] = {
        {"battery", [](os::sim::Machine& m) { m.setBattery(os::BatteryState{0.2, false, false}); },
         XDRBoost::StopReason::lowBattery, "XDR boost off: lowBattery"},
        {"heat", [](os::sim::Machine& m) { m.setThermalState(os::ThermalState::serious); },
         XDRBoost::StopReason::heat, "XDR boost off: heat"},
    };
    for (const auto& c : cases) {
        // The store is shared by the whole process. Cleared here, a match can come only from this
        // case.
        log::Store::shared().clear();
        boot();
        xdr->setEnabled(true, display(1));
        brightness->set(1.8, display(1));
        ASSERT_FALSE(xdr->sliders().empty()) << c.what;
        c.trouble(*machine);
        machine->flushNotices(); // the thermal notice runs the check; the battery waits for the timer
        // Stands in for the timer tick, so the battery case needs no waiting. In the heat case the
        // notice has already done the work, and a second check must not change the outcome.
        xdr->checkLimits();
        EXPECT_TRUE(xdr->sliders().empty()) << c.what;
        EXPECT_EQ(xdr->stopReason(), c.reason) << c.what;
        EXPECT_TRUE(logged(c.line)) << c.what;
        EXPECT_DOUBLE_EQ(value(1), 1) << c.what << ": the value above 1 falls back to 1";
        brightness->set(1.8, display(1));
        EXPECT_TRUE(xdr->sliders().empty()) << c.what << ": no new boost while the reason holds";
        EXPECT_DOUBLE_EQ(value(1), 1) << c.what << ": nor a value above 1 that nothing shows";
        // The reason is cleared by the switch alone: the battery is still low or the machine still
        // hot at this point.
        xdr->setEnabled(true, display(1));
        EXPECT_FALSE(xdr->stopReason()) << c.what << ": the switch clears the reason";
    }
    // Fair heat and a battery above the minimum, or on the adapter, stop nothing.
    boot();
    machine->setThermalState(os::ThermalState::fair);
    // The same charge of 0.2 that ended the boost above. The last field, now true, is the only
    // difference, and it is what keeps the boost running.
    machine->setBattery(os::BatteryState{0.2, false, true});
    xdr->setEnabled(true, display(1));
    brightness->set(1.8, display(1));
    xdr->checkLimits();
    EXPECT_FALSE(xdr->sliders().empty());
}

TEST_F(BrightnessFeatures, NightLightIsPausedWhileBoostedAndComesBackWithTheLastDisplay) {
    boot(rigWith([](os::sim::Rig& r) { r.nightLight = true; }));
    settings.edit([](AppSettings& s) { s.displaysXDRPauseNightShift = true; });
    xdr->setEnabled(true, display(1));
    brightness->set(1.5, display(1));
    EXPECT_EQ(manager->features()->nightShiftIsOn(), false);
    EXPECT_TRUE(xdr->pausedNightShift());
    // The boosted display leaves: its boost ends at the next display change.
    machine->unplug(1);
    settle();
    EXPECT_TRUE(xdr->sliders().empty());
    EXPECT_EQ(manager->features()->nightShiftIsOn(), true);
}

// ---- colour pause ----

TEST_F(BrightnessFeatures, ColourPauseSwitchesBackExactlyWhatItPaused) {
    // Display 1 prefers HDR in the rig; night light on, true tone on.
    boot(rigWith([](os::sim::Rig& r) { r.nightLight = true; r.trueTone = false; }));
    // Night light starts on and true tone off, so that the pause has one thing to switch and one
    // to leave alone. It must remember which of them it switched itself, or the end of HDR would
    // turn on a true tone that was off before.
    const auto apis = manager->features();
    EXPECT_EQ(apis->nightShiftIsOn(), true) << "setting off: nothing paused";
    settings.edit([](AppSettings& s) { s.displaysPauseColorsInHDR = true; });
    EXPECT_EQ(apis->nightShiftIsOn(), false);
    EXPECT_EQ(apis->trueToneIsOn(), false);
    EXPECT_TRUE(pause->pause().pausedNightShift);
    EXPECT_FALSE(pause->pause().pausedTrueTone) << "true tone was off already";
    // The machine's list of changes grows with each write, so an equal size proves that nothing
    // was written again, even with the same value.
    const auto before = machine->changes().size();
    settle();
    settle();
    EXPECT_EQ(machine->changes().size(), before) << "repeated display changes change nothing";

    // HDR ends (the display stops preferring it): night light comes back, true tone stays off.
    safety->applyByRule([&](const RiskyWrite& leave) { return apis->setPrefersHDR(false, 1, leave); });
    // The pause follows display changes. The notice is posted and settled so that it looks at the
    // HDR preference again.
    machine->postDisplayNotice({1, os::change::setMode});
    settle();
    EXPECT_EQ(apis->nightShiftIsOn(), true);
    EXPECT_EQ(apis->trueToneIsOn(), false);

    // Paused again, then the setting goes off: given back at once.
    safety->applyByRule([&](const RiskyWrite& leave) { return apis->setPrefersHDR(true, 1, leave); });
    machine->postDisplayNotice({1, os::change::setMode});
    settle();
    EXPECT_EQ(apis->nightShiftIsOn(), false);
    settings.edit([](AppSettings& s) { s.displaysPauseColorsInHDR = false; });
    EXPECT_EQ(apis->nightShiftIsOn(), true);

    // Quitting while paused gives back; while nothing is paused changes nothing.
    settings.edit([](AppSettings& s) { s.displaysPauseColorsInHDR = true; });
    EXPECT_EQ(apis->nightShiftIsOn(), false);
    pause->restore();
    EXPECT_EQ(apis->nightShiftIsOn(), true);
    const auto quiet = machine->changes().size();
    // The second call finds nothing paused and must not write. Otherwise quitting could switch on
    // a night light that this controller had not paused.
    pause->restore();
    EXPECT_EQ(machine->changes().size(), quiet);
}

TEST_F(BrightnessFeatures, HDRModesThatAreNotPreferredAreNoHDR) {
    // Night light is on, so there would be something to pause. What is missing is a display that
    // prefers HDR, and having HDR modes alone does not count.
    boot(rigWith([](os::sim::Rig& r) {
        r.nightLight = true;
        r.displays[0].prefersHDR = false;
    }));
    settings.edit([](AppSettings& s) { s.displaysPauseColorsInHDR = true; });
    EXPECT_FALSE(pause->hdrShown()) << "display 2 has HDR modes but does not prefer them either";
    EXPECT_EQ(manager->features()->nightShiftIsOn(), true);
}

// ---- on-screen display ----

TEST_F(BrightnessFeatures, TheOnScreenDisplayShowsTheLevelAndHidesAfterTheLastShow) {
    boot();
    // A value above 1 is kept as it is in the model and in the text, so 1.4 reads as 140%.
    osd->show(OSDKind::brightness, 1.4, std::nullopt, display(2));
    EXPECT_EQ(osd->model().detail, "140%");
    EXPECT_EQ(osd->model().value, 1.4) << "the panel clamps when it draws";
    ASSERT_EQ(host->presented.size(), 1u);
    EXPECT_EQ(host->presented.back(), display(2).bounds);
    // Halves round up: 12.5 becomes 13.
    EXPECT_EQ(DisplayOSD::percent(0.125), "13%");
    EXPECT_EQ(DisplayOSD::percent(0.5), "50%");

    EXPECT_TRUE(osd->isShowing());
    EXPECT_EQ(osdHide->delay(), DisplayOSD::kHideDelay);

    // A second show before the hide keeps it up until 1.2 s after that one: the wait starts
    // again, and only its end fades the panel.
    osd->show(OSDKind::muted, 0, std::nullopt, display(3));
    EXPECT_EQ(host->presented.back(), display(3).bounds) << "the one panel moves";
    // Two shows start the one timer twice, and no fade comes between them. The timer is manual, so
    // the wait ends only where the test calls fire().
    EXPECT_EQ(osdHide->starts(), 2) << "the wait started again";
    EXPECT_EQ(osdHide->delay(), DisplayOSD::kHideDelay);
    EXPECT_EQ(host->fades, 0);
    EXPECT_TRUE(osd->isShowing());
    osdHide->fire();
    EXPECT_EQ(host->fades, 1);
    EXPECT_FALSE(osd->isShowing());

    settings.edit([](AppSettings& s) { s.displaysOSD = false; });
    // With the setting off, show() changes neither the host nor the model. The count stays at two
    // frames, and the kind is still that of the show before.
    osd->show(OSDKind::volume, 0.3, std::nullopt, display(2));
    EXPECT_EQ(host->presented.size(), 2u) << "switched off";
    EXPECT_EQ(osd->model().kind, OSDKind::muted) << "the model keeps its contents";
}

TEST_F(BrightnessFeatures, TheBrightnessOSDTellsNitsOrAPercentage) {
    boot();
    // 0.6 of 500 nits is 300. Display 3 has no known light, so it gets a percentage.
    brightness->set(0.6, display(1));
    shortcuts->showBrightnessOSD(display(1));
    EXPECT_EQ(osd->model().detail, "300 nits") << "the built-in panel's own light";
    brightness->set(0.5, display(3));
    shortcuts->showBrightnessOSD(display(3));
    EXPECT_EQ(osd->model().detail, "50%");
    xdr->setEnabled(true, display(1));
    // The text tells the boosted light, 1.7 × 500 = 850 nits. The bar covers 0 to 2 while the
    // boost is allowed, so 1.5 fills 1.5 / 2 = 0.75 of it.
    brightness->set(1.5, display(1));
    shortcuts->showBrightnessOSD(display(1));
    EXPECT_EQ(osd->model().detail, "850 nits");
    EXPECT_DOUBLE_EQ(osd->model().value, 0.75) << "a share of the range up to 2";
}

// ---- media keys ----

TEST_F(BrightnessFeatures, TheKeysAreTakenOnlyWhileSomethingCanUseThem) {
    // Leaves the built-in panel alone. The keys are taken when three things hold together: the
    // setting is on, the grant is given, and there is a display that the system does not dim by
    // itself. The test adds and removes them one at a time.
    boot(rigWith([](os::sim::Rig& r) { r.displays[1].connected = false; r.displays[2].connected = false; }));
    EXPECT_FALSE(keys->holdsMediaKeys()) << "the setting is off";
    settings.edit([](AppSettings& s) { s.displaysKeysEnabled = true; });
    EXPECT_FALSE(tap->hasDisplayToControl()) << "only the panel, which the system drives";
    EXPECT_FALSE(keys->holdsMediaKeys());
    machine->plug(3);
    settle();
    EXPECT_TRUE(keys->holdsMediaKeys()) << "a monitor the system cannot dim";

    grants->setGranted(os::Grant::accessibility, false);
    // The simulated grant changes without telling anyone, so refresh() is called to make
    // Permissions look again and the tap react.
    permissions->refresh();
    EXPECT_FALSE(keys->holdsMediaKeys());
    grants->setGranted(os::Grant::accessibility, true);
    permissions->refresh();
    EXPECT_TRUE(keys->holdsMediaKeys()) << "granting takes them without a restart";

    // The desktop holds the keys: one error line, and the next update tries again.
    settings.edit([](AppSettings& s) { s.displaysKeysEnabled = false; });
    keys->setMediaKeysOccupied(true);
    log::Store::shared().clear();
    settings.edit([](AppSettings& s) { s.displaysKeysEnabled = true; });
    EXPECT_FALSE(tap->isActive());
    EXPECT_TRUE(logged("media key tap not created"));
    keys->setMediaKeysOccupied(false);
    // Any display change makes the tap update itself, and the update tries again to take the keys.
    machine->postDisplayNotice({3, os::change::setMode});
    settle();
    EXPECT_TRUE(tap->isActive());
}

TEST_F(BrightnessFeatures, BrightnessKeysStepTheTargetsOfEachSetting) {
    boot();
    settings.edit([](AppSettings& s) { s.displaysKeysEnabled = true; });
    ASSERT_TRUE(keys->holdsMediaKeys());
    brightness->set(0.5, display(2));
    // Between two steps on purpose. A key goes to the next multiple of 1/16 and does not add 1/16
    // to the value: down from 0.51 is 8/16 = 0.5, not 0.4475.
    brightness->set(0.51, display(3));

    struct Case {
        const char* what;
        DisplayKeyTarget target;
        std::string fixed;
        std::optional<Point> pointer;
        std::optional<Rect> window;
        Key key;
        os::Modifiers mods;
        // False means that the press is passed on to the desktop and no display is changed.
        bool taken;
        std::vector<std::pair<std::uint32_t, double>> after; // values after the press
    };
    const std::string key3 = display(3).key;
    // The cases run in order, and each starts from the values the one before left, so adding or
    // moving one changes the numbers after it. A full step is 1/16 and a fine one 1/64: 0.5625 −
    // 0.015625 = 0.546875, and a full step up from there ends at 0.5625 again. The pointer at x =
    // 3000 is on display 2, at x = 10 on the panel.
    const Case cases[] = {
        {"the display under the pointer", DisplayKeyTarget::pointer, "", Point{3000, 100}, std::nullopt,
         Key::brightnessUp, 0, true, {{2, 0.5625}, {3, 0.51}}},
        {"fine steps with Shift and Alt", DisplayKeyTarget::pointer, "", Point{3000, 100}, std::nullopt,
         Key::brightnessDown, os::modifiers::shift | os::modifiers::alt, true, {{2, 0.546875}}},
        {"the panel is the system's: the key passes", DisplayKeyTarget::pointer, "", Point{10, 10}, std::nullopt,
         Key::brightnessUp, 0, false, {{2, 0.546875}}},
        {"Control sends it to the first controllable display", DisplayKeyTarget::pointer, "", Point{10, 10},
         std::nullopt, Key::brightnessUp, os::modifiers::control, true, {{2, 0.5625}}},
        {"the focused window's display", DisplayKeyTarget::focusedWindow, "", Point{10, 10},
         Rect{display(3).bounds.x + 10, 10, 200, 100}, Key::brightnessDown, 0, true, {{3, 0.5}, {2, 0.5625}}},
        {"without a window, the pointer's", DisplayKeyTarget::focusedWindow, "", Point{3000, 100}, std::nullopt,
         Key::brightnessDown, 0, true, {{2, 0.5}}},
        {"a fixed display", DisplayKeyTarget::fixed, key3, Point{3000, 100}, std::nullopt, Key::brightnessDown, 0,
         true, {{3, 0.4375}, {2, 0.5}}},
        {"a fixed display that is gone", DisplayKeyTarget::fixed, "nothing", Point{3000, 100}, std::nullopt,
         Key::brightnessDown, 0, false, {{2, 0.5}}},
        {"all of them, each from its own value", DisplayKeyTarget::all, "", std::nullopt, std::nullopt,
         Key::brightnessUp, 0, true, {{2, 0.5625}, {3, 0.5}}},
    };
    for (const auto& c : cases) {
        settings.edit([&](AppSettings& s) {
            s.displaysKeyTarget = c.target;
            s.displaysKeyFixedDisplay = c.fixed;
        });
        machine->setPointer(c.pointer);
        machine->setFocusedWindow(c.window);
        EXPECT_EQ(keys->pressMedia(c.key, true, c.mods), c.taken) << c.what;
        for (const auto& [id, v] : c.after) EXPECT_NEAR(value(id), v, 1e-12) << c.what << ", display " << id;
        // The release has to go the same way as the press, or the desktop would see half of a key
        // stroke. It must not step the value either, which the next case would notice.
        EXPECT_EQ(keys->pressMedia(c.key, false, c.mods), c.taken) << c.what << ": the key-up alike";
    }
    EXPECT_EQ(osd->display(), 3u) << "with all targets the one panel ends on the last";
}

TEST_F(BrightnessFeatures, VolumeKeysGoToTheMonitorThatPlaysTheSound) {
    boot();
    settings.edit([](AppSettings& s) { s.displaysKeysEnabled = true; });
    // The monitor is found by comparing its name with the name of the default audio output. The
    // rig gives both as "VT2720 Pro".
    ASSERT_TRUE(tap->volumeTarget()) << "VT2720 Pro plays the sound over DisplayPort";
    EXPECT_EQ(tap->volumeTarget()->id, 2u);

    EXPECT_TRUE(keys->pressMedia(Key::soundUp, true));
    // DDC writes wait on the manual executor and reach the monitor only when the bus is run.
    // Without this, writes() would not yet contain the new value.
    runBus();
    // 30 of 100 lies between 4/16 and 5/16. The step up goes to 5/16 = 0.3125, which is sent as
    // 31.
    EXPECT_EQ(writes("0x62").back(), "31") << "30 of 100 → the next 1/16 step, 0.3125";
    EXPECT_EQ(osd->model().kind, OSDKind::volume);
    EXPECT_TRUE(keys->pressMedia(Key::mute, true));
    runBus();
    EXPECT_EQ(writes("0x8D").back(), "1");
    EXPECT_EQ(osd->model().kind, OSDKind::muted);
    EXPECT_EQ(osd->model().detail, "0%");

    // The two names match if one contains the other, with letter case respected. The transport has
    // to fit as well: the same name on an output of another kind is no target, and the key goes to
    // the desktop.
    struct Case {
        const char* what;
        std::optional<os::AudioOutputInfo> output;
        bool target;
    } cases[] = {
        {"a name with a word before it", os::AudioOutputInfo{os::AudioOutputInfo::Transport::hdmi, "Acme VT2720 Pro"}, true},
        {"a shorter part of it", os::AudioOutputInfo{os::AudioOutputInfo::Transport::hdmi, "VT2720"}, true},
        {"letter case differs", os::AudioOutputInfo{os::AudioOutputInfo::Transport::hdmi, "vt2720 pro"}, false},
        {"the built-in speakers", os::AudioOutputInfo{os::AudioOutputInfo::Transport::other, "VT2720 Pro"}, false},
        {"no sound server", std::nullopt, false},
    };
    for (const auto& c : cases) {
        machine->setAudioOutput(c.output);
        EXPECT_EQ(tap->volumeTarget().has_value(), c.target) << c.what;
        EXPECT_EQ(keys->pressMedia(Key::soundDown, true), c.target) << c.what << ": otherwise the desktop's";
    }
}

// A monitor that never answers, with no volume saved: while its first reads run a step
// waits for them; once they are through, steps start from the middle. A monitor that
// answers that it has no volume control gets no steps at all.
TEST_F(BrightnessFeatures, VolumeStepsOfAMonitorThatNeverReportsItsVolume) {
    boot(os::sim::defaultRig());
    // A controller whose first reads are still waiting on the bus.
    DDCController fresh(*manager, backend, service.get());
    DisplayShortcuts early(*manager, *brightness, *xdr, fresh, *osd);
    fresh.start();
    ASSERT_TRUE(fresh.isSeeding());
    os::sim::SimDDCFaults silent;
    silent.noReply = -1;
    // Set after the reads were queued but before the bus runs, so that each of them goes
    // unanswered.
    ports()->monitor("DP-1")->setFaults(silent);
    // Refused while the reads are pending: a step from a guessed middle could be far from the
    // level the monitor is about to report.
    EXPECT_FALSE(early.changeVolume(display(2), Key::soundUp, false)) << "its own level may still come";
    EXPECT_FALSE(fresh.value(VCPCode::volume, display(2)));
    // Runs the bus and the Qt event loop in turn until the first reads are through. The limit of
    // 400 rounds turns a controller that never finishes into a failed assertion instead of a
    // hanging test.
    const auto seed = [&](DDCController& controller) {
        for (int i = 0; i < 400 && controller.isSeeding(); ++i) {
            executor->runUntilIdle();
            QCoreApplication::processEvents();
        }
        return !controller.isSeeding();
    };
    ASSERT_TRUE(seed(fresh));
    ASSERT_FALSE(fresh.known(VCPCode::volume, display(2))) << "the monitor gave no volume and none is saved";
    // Being read and having a known value are separate facts. Once the reads are through without a
    // value, steps may start from the middle.
    EXPECT_TRUE(fresh.wasRead(2));

    // Each step goes out on the bus.
    auto lastSent = [&]() -> std::optional<int> {
        // Reads the raw frames: a DDC/CI set command is 7 bytes long, with 0x03 in the third, the
        // control code in the fourth and the value in the next two, high byte first. Bytes 0x00
        // 0x38 make 56. The last match wins, and without a match the result is empty.
        std::optional<int> value;
        for (const auto& t : ports()->monitor("DP-1")->transfers())
            if (t.isWrite && t.bytes.size() == 7 && t.bytes[2] == 0x03 && t.bytes[3] == 0x62) value = t.bytes[4] << 8 | t.bytes[5];
        return value;
    };
    EXPECT_TRUE(early.changeVolume(display(2), Key::soundUp, false));
    // The middle is 50 of 100. One step up is 9/16 = 0.5625, stored and sent as 56.
    EXPECT_EQ(fresh.value(VCPCode::volume, display(2)), 56) << "one sixteenth above the middle";
    EXPECT_EQ(osd->model().kind, OSDKind::volume);
    runBus();
    EXPECT_EQ(lastSent(), 56);
    EXPECT_TRUE(early.changeVolume(display(2), Key::soundDown, false));
    // 56 is just below 9/16, so the step down goes to 8/16, which is 50 again.
    EXPECT_EQ(fresh.value(VCPCode::volume, display(2)), 50);
    runBus();
    EXPECT_EQ(lastSent(), 50);

}

// A monitor that answers that it has no volume control: the keys send it nothing.
TEST_F(BrightnessFeatures, NoVolumeStepsForAMonitorWithoutAVolumeControl) {
    auto withoutSpeakers = os::sim::defaultRig();
    // Removes the volume control from the simulated monitor, so it still answers but reports the
    // control as missing. That is a different outcome from the silent monitor above and must not
    // lead to steps from the middle.
    withoutSpeakers.displays[1].ddc["vcp"].erase("0x62");
    boot(withoutSpeakers);
    DDCController answered(*manager, backend, service.get());
    DisplayShortcuts keysOf(*manager, *brightness, *xdr, answered, *osd);
    answered.start();
    for (int i = 0; i < 400 && answered.isSeeding(); ++i) {
        executor->runUntilIdle();
        QCoreApplication::processEvents();
    }
    ASSERT_FALSE(answered.isSeeding());
    auto lastSent = [&]() -> std::optional<int> {
        std::optional<int> value;
        for (const auto& t : ports()->monitor("DP-1")->transfers())
            if (t.isWrite && t.bytes.size() == 7 && t.bytes[2] == 0x03 && t.bytes[3] == 0x62) value = t.bytes[4] << 8 | t.bytes[5];
        return value;
    };
    ASSERT_TRUE(answered.isUnsupported(VCPCode::volume, display(2)));
    // Compared at the end, because a key that has no effect must not show a volume either.
    const auto shown = osd->model();
    // The result is true although nothing happens, unlike the false given while reads are pending.
    // The calls therefore have to be judged by the bus, the stored value and the panel.
    for (auto key : {Key::soundUp, Key::soundDown}) EXPECT_TRUE(keysOf.changeVolume(display(2), key, false));
    runBus();
    EXPECT_EQ(lastSent(), std::nullopt) << "nothing sent for a control the monitor lacks";
    EXPECT_FALSE(answered.value(VCPCode::volume, display(2)));
    EXPECT_EQ(osd->model().kind, shown.kind);
}

TEST_F(BrightnessFeatures, EachStartsOnceAndTakesOneHandler) {
    boot();
    // The starts have already run in boot(). Calling them again must not register a second
    // handler, which would make one display change be handled twice.
    const auto handlers = manager->changeHandlerCount();
    xdr->start();
    sync->start();
    tap->start();
    pause->start();
    EXPECT_EQ(manager->changeHandlerCount(), handlers);
    // A new controller that listens for display changes raises this number. The on-screen display
    // and the shortcuts take no handler of their own.
    EXPECT_EQ(handlers, 8u) << "DDC, gamma, overlay, brightness, extended brightness, sync, keys, colour pause";
}
