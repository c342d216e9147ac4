// The brightness controller with the gamma controller, the overlays and the DDC controller
// on the simulated machine of the default rig: 1 the built-in panel (backlight, 1024-sample
// ramps), 2 a monitor with DDC/CI (brightness 60 of 100), 3 a monitor without (256-sample
// ramps). The DDC bus runs on a manual executor in virtual time.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

#include "core/common/log.hpp"
#include "os/appearance/appearance.hpp"
#include "os/ddc/sim_machine_ports.hpp"
#include "os/sim/machine.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/services/brightness/sim_brightness_fixture.hpp"

using namespace vistrel;

namespace {

// A gamma source whose reads fail while `failReads` is set (a display that is not ready).
class FlakyGamma final : public os::Gamma {
public:
    // Passes everything on to the wrapped gamma port, apart from the scripted read failures, and
    // notes which displays were restored one by one.
    explicit FlakyGamma(std::shared_ptr<os::Gamma> inner) : inner_(std::move(inner)) {}
    std::optional<std::size_t> rampSize(DisplayId id) override { return inner_->rampSize(id); }
    std::optional<os::GammaRamp> ramp(DisplayId id) override {
        if (failReads) return std::nullopt;
        return inner_->ramp(id);
    }
    bool setRamp(DisplayId id, const os::GammaRamp& ramp) override { return inner_->setRamp(id, ramp); }
    bool restore(DisplayId id) override {
        // Only single restores are noted; restoreAll goes through without a trace here, so a test
        // can tell the two apart.
        restored.push_back(id);
        return inner_->restore(id);
    }
    void restoreAll() override { inner_->restoreAll(); }
    bool hasNoEffect() override { return inner_->hasNoEffect(); }
    bool failReads = false;
    std::vector<DisplayId> restored;

private:
    std::shared_ptr<os::Gamma> inner_;
};

// Colour profiles where the displays in `custom` have one of their own.
class CustomProfiles final : public os::ColorProfiles {
public:
    std::vector<os::ColorProfileFile> profiles() override { return {}; }
    std::optional<std::string> customProfile(DisplayId id) override {
        // A display counts as having its own profile as soon as it is in `custom`; the path only
        // has to be there, no file is made.
        if (!custom.count(id)) return std::nullopt;
        return "/profiles/own-" + std::to_string(id) + ".icc";
    }
    bool setCustomProfile(DisplayId, const std::optional<std::string>&) override { return false; }
    std::set<DisplayId> custom;
};

struct BrightnessControllerTest : testing_brightness::SimBrightnessTest {
    // Starts everything over `rig`, with stored profiles written before the start.
    void boot(os::sim::Rig rig = os::sim::defaultRig(),
              const std::function<void(DisplayManager&)>& beforeStart = {}) {
        // Taken down in the reverse order of the start: the brightness controller is built on the
        // overlay and the gamma controller, and these on the manager, so each user goes before
        // what it uses. The settings and `customProfiles` are not rebuilt, so what a test changed
        // there carries over to the next boot.
        brightness.reset();
        overlay.reset();
        gamma.reset();
        monitors.reset();
        service.reset(); // stops the bus jobs before the monitors go
        manager.reset();
        startRegistry(std::move(rig), [this](os::Backend& b) {
            // The wrapper goes in before the controllers are built, so their reads, writes and
            // restores all pass through it.
            flaky = std::make_shared<FlakyGamma>(b.gamma);
            b.gamma = flaky;
        });
        // The profiles have to be stored before the controllers start, since that is when stored
        // dimming is restored.
        if (beforeStart) beforeStart(*manager);
        startMonitors();
        gamma = std::make_unique<GammaController>(*manager, backend);
        overlay = std::make_unique<DimOverlay>(*manager);
        BrightnessController::Neighbours n;
        n.ddc = monitors.get();
        n.colorProfiles = customProfiles;
        brightness = std::make_unique<BrightnessController>(*manager, *gamma, *overlay, settings, *safety, n);
        gamma->start();
        overlay->start();
        brightness->start();
    }

    // The values monitor 2 received over the bus for its brightness control (0x10).
    std::vector<std::string> brightnessWrites() const {
        // The prefix "set 0x10=" is nine characters long, so a note "set 0x10=50" leaves "50". The
        // list grows from boot on, so tests look at the last entry or compare sizes. Writes show
        // up only after runBus().
        std::vector<std::string> lines;
        for (const auto& t : ports()->monitor("DP-1")->transfers())
            if (t.note.starts_with("set 0x10=")) lines.push_back(t.note.substr(9));
        return lines;
    }

    // The top sample of the display's red ramp as a level.
    double rampTop(std::uint32_t id) const { return backend->gamma->ramp(id)->red.back() / 65535.0; }

    std::shared_ptr<FlakyGamma> flaky;
    std::shared_ptr<CustomProfiles> customProfiles = std::make_shared<CustomProfiles>();
    std::unique_ptr<GammaController> gamma;
    std::unique_ptr<DimOverlay> overlay;
    std::unique_ptr<BrightnessController> brightness;
};

using testing_brightness::rigWith;
using M = BrightnessMethod;

} // namespace

TEST_F(BrightnessControllerTest, PicksTheMethodForEachKindOfDisplay) {
    // `method` is the expected means of dimming, `software` the one expected for whatever software
    // has to dim. For the panel these are the backlight and the colour table.
    struct Case {
        const char* what;
        std::function<void(os::sim::Rig&)> rig;
        std::function<void(BrightnessControllerTest&)> setup;
        std::uint32_t id;
        M method, software;
    };
    auto none = [](auto&) {};
    auto asks = [](std::uint32_t id, M m) {
        return [id, m](BrightnessControllerTest& t) { t.setProfile(id, [m](DisplayProfile& p) { p.brightnessMethod = m; }); };
    };
    auto noCompositor = [](os::sim::Rig& r) { r.compositor = false; };
    // The fields are the description, a change to the rig before boot, a change after it, the
    // display, and the two expected methods. A method that cannot work on a display must give way
    // to the automatic choice, not leave the display without dimming.
    const Case cases[] = {
        {"the panel takes its backlight", none, none, 1, M::apple, M::gamma},
        {"a DDC monitor takes DDC", none, none, 2, M::ddc, M::gamma},
        {"without DDC, the colour table", none, none, 3, M::gamma, M::gamma},
        {"DDC switched off resolves automatically", none,
         [](auto& t) { t.setProfile(2, [](DisplayProfile& p) { p.ddc.enabled = false; p.brightnessMethod = M::ddc; }); },
         2, M::gamma, M::gamma},
        {"asking DDC without a port resolves automatically", none, asks(3, M::ddc), 3, M::gamma, M::gamma},
        {"asking the backlight without one resolves automatically", none, asks(3, M::apple), 3, M::gamma, M::gamma},
        {"the overlay when asked", none, asks(3, M::overlay), 3, M::overlay, M::gamma},
        {"no overlay without a compositor", noCompositor, asks(3, M::overlay), 3, M::gamma, M::gamma},
        {"the overlay preference", none, [](auto& t) { t.settings.edit([](AppSettings& s) { s.displaysPreferOverlay = true; }); },
         3, M::overlay, M::overlay},
        {"the preference means nothing without a compositor", noCompositor,
         [](auto& t) { t.settings.edit([](AppSettings& s) { s.displaysPreferOverlay = true; }); }, 3, M::gamma, M::gamma},
        {"a colour profile of its own", none, [](auto& t) { t.customProfiles->custom.insert(3); }, 3, M::overlay, M::overlay},
        {"tables without effect", [](os::sim::Rig& r) { r.gammaHasNoEffect = true; }, none, 3, M::overlay, M::overlay},
        {"a software-only display asking gamma", [](os::sim::Rig& r) { r.displays[2].kind = "virtual"; },
         asks(3, M::gamma), 3, M::overlay, M::overlay},
    };
    for (const Case& c : cases) {
        // Settings and custom profiles outlive boot(), so without this reset the overlay
        // preference of one case would decide the next.
        settings.edit([](AppSettings& s) { s.displaysPreferOverlay = false; });
        customProfiles->custom.clear();
        boot(rigWith(c.rig));
        // The setup runs after the start, so the answers must follow the present profile and
        // settings and not a choice made at boot.
        c.setup(*this);
        EXPECT_EQ(brightness->method(display(c.id)), c.method) << c.what;
        EXPECT_EQ(brightness->softwareMethod(display(c.id)), c.software) << c.what;
    }
}

TEST_F(BrightnessControllerTest, TheMethodListOffersWhatWorks) {
    boot();
    // The lists are compared in order. Automatic comes first, then the hardware way the display
    // has, then the software ones.
    EXPECT_EQ(brightness->availableMethods(display(1)), (std::vector<M>{M::automatic, M::apple, M::gamma, M::overlay}));
    EXPECT_EQ(brightness->availableMethods(display(2)), (std::vector<M>{M::automatic, M::ddc, M::gamma, M::overlay}));
    boot(rigWith([](os::sim::Rig& r) { r.compositor = false; }));
    EXPECT_EQ(brightness->availableMethods(display(3)), (std::vector<M>{M::automatic, M::gamma}));
}

TEST_F(BrightnessControllerTest, GammaDimmingWritesTheRampAndSavesTheLastValueOnce) {
    boot();
    brightness->set(0.3, display(3));
    // The second value replaces the first before anything is saved, so only 0.5 may reach the
    // profile.
    brightness->set(0.5, display(3));
    // Software dimming keeps a floor of 0.15: a level x becomes 0.15 + 0.85 * x, so 0.5 gives
    // 0.575. The tolerance leaves room for rounding to 16-bit samples.
    EXPECT_NEAR(rampTop(3), 0.575, 1e-4);
    EXPECT_EQ(brightness->values().at(3), 0.5);
    EXPECT_NEAR(brightness->current(display(3)), 0.5, 1e-9);
    EXPECT_TRUE(brightness->hasPendingSave(3));
    EXPECT_FALSE(manager->profile(display(3)).brightness) << "not before half a second";
    // The save comes from the event loop, which this wait runs. The 30 seconds are only an upper
    // limit for slow machines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->profile(display(3)).brightness == std::optional<double>(0.5); }, 30000));

    brightness->set(1, display(3));
    // Level 1 maps to 0.15 + 0.85 = 1, so the display's own table comes back and none of ours
    // stays listed.
    EXPECT_TRUE(gamma->written().empty()) << "full brightness is no dimming";
    EXPECT_EQ(backend->gamma->ramp(3)->red.back(), 65535);
    brightness->set(std::numeric_limits<double>::quiet_NaN(), display(3));
    EXPECT_EQ(brightness->values().at(3), 1) << "not a number changes nothing";
}

TEST_F(BrightnessControllerTest, CombinedDDCSplitsBetweenTheMonitorAndTheTable) {
    boot();
    // The lowest fifth of the range belongs to software and the rest to the monitor, so 60 of 100
    // reads as 0.2 + 0.8 * 0.6 = 0.68.
    EXPECT_NEAR(brightness->current(display(2)), 0.2 + 0.8 * 0.6, 1e-9) << "read back: 60 of 100, no dimming";
    // 0.1 is halfway through the software fifth: the monitor goes to 0, and the table gets 0.1 /
    // 0.2 = 0.5, which maps to 0.575.
    brightness->set(0.1, display(2));
    // The executor is manual, so the queued write reaches the monitor only here.
    runBus();
    ASSERT_FALSE(brightnessWrites().empty());
    EXPECT_EQ(brightnessWrites().back(), "0") << "the monitor at its minimum";
    EXPECT_NEAR(gamma->dimming().at(2), 0.575, 1e-12);
    EXPECT_NEAR(rampTop(2), 0.575, 1e-4) << "the table dims the rest";
    EXPECT_NEAR(brightness->current(display(2)), 0.1, 1e-9);

    // Above the split the monitor takes (0.6 - 0.2) / 0.8 = 0.5, which is 50 of 100, and the table
    // must be neutral again.
    brightness->set(0.6, display(2));
    runBus();
    EXPECT_EQ(brightnessWrites().back(), "50");
    EXPECT_FALSE(gamma->dimming().count(2));
    EXPECT_EQ(backend->gamma->ramp(2)->red.back(), 65535);
    EXPECT_NEAR(brightness->current(display(2)), 0.6, 1e-9);

    // Without the combined range the level goes to the monitor unsplit: 0.05 is 5 of 100.
    setProfile(2, [](DisplayProfile& p) { p.combinedBrightness = false; });
    brightness->set(0.05, display(2));
    runBus();
    EXPECT_EQ(brightnessWrites().back(), "5");
    EXPECT_FALSE(gamma->dimming().count(2)) << "the monitor alone dims";

    // DDC/CI switched off for the monitor: the table takes over.
    setProfile(2, [](DisplayProfile& p) { p.ddc.enabled = false; });
    // Earlier writes stay in the list, so an unchanged size is what shows that nothing more went
    // over the bus.
    const auto writes = brightnessWrites().size();
    brightness->set(0.5, display(2));
    runBus();
    EXPECT_EQ(brightnessWrites().size(), writes);
    // With the table alone there is no split: 0.5 of the whole range gives 0.575, the same as 0.1
    // did in the combined range.
    EXPECT_NEAR(rampTop(2), 0.575, 1e-4);
}

// A monitor that answers it has no brightness it can set (no such control, or a maximum of
// 0) is dimmed by software: over DDC the level would be sent, change nothing and be reported.
TEST_F(BrightnessControllerTest, AMonitorWithoutABrightnessItCanSetIsDimmedBySoftware) {
    // The first monitor reports a brightness with maximum 0, the second has no brightness control,
    // only 0x12. Both must end up the same way.
    for (const char* vcp : {R"({"0x10":{"value":50,"max":0},"0x12":{"value":50,"max":100}})",
                            R"({"0x12":{"value":50,"max":100}})"}) {
        service.reset(); // its executor ends with it: the next boot gets a new one
        executor = std::make_shared<ddc::SerialExecutor>(ddc::SerialExecutor::Mode::manual);
        boot(rigWith([&](os::sim::Rig& r) { r.displays[1].ddc["vcp"] = nlohmann::json::parse(vcp); }));
        EXPECT_TRUE(monitors->isUnsupported(VCPCode::brightness, display(2))) << vcp;
        EXPECT_EQ(brightness->method(display(2)), M::gamma) << vcp;
        brightness->set(0.6, display(2));
        // Runs the bus although no write is expected: a write queued by mistake would otherwise
        // stay unseen.
        runBus();
        EXPECT_TRUE(brightnessWrites().empty()) << vcp;
        EXPECT_TRUE(gamma->dimming().count(2)) << vcp << ": the table dims instead";
        EXPECT_NEAR(brightness->current(display(2)), 0.6, 1e-9) << vcp;
    }
}

TEST_F(BrightnessControllerTest, OverlayAndTableNeverDimTogether) {
    boot();
    setProfile(3, [](DisplayProfile& p) { p.brightnessMethod = M::overlay; });
    brightness->set(0.2, display(3)); // software 0.32
    ASSERT_EQ(overlay->windows().count(3), 1u);
    // The window's alpha is what the dimming takes away: 0.2 maps to 0.15 + 0.85 * 0.2 = 0.32, and
    // 1 - 0.32 is 0.68.
    EXPECT_NEAR(overlay->windows().at(3).alpha, 0.68, 1e-12);
    EXPECT_EQ(overlay->windows().at(3).frame, display(3).bounds);
    EXPECT_FALSE(gamma->dimming().count(3));

    setProfile(3, [](DisplayProfile& p) { p.brightnessMethod = M::gamma; });
    // The same level under the other method must close the window as well as write the table; with
    // both in place the display would be dimmed twice.
    brightness->set(0.2, display(3));
    EXPECT_TRUE(overlay->windows().empty());
    EXPECT_NEAR(gamma->dimming().at(3), 0.32, 1e-12);
}

// Switching the overlay preference moves what dims now to the other means at once, and
// leaves a display whose profile names its method where it is.
TEST_F(BrightnessControllerTest, TheOverlayPreferenceMovesTheDimmingAtOnce) {
    boot();
    setProfile(1, [](DisplayProfile& p) { p.brightnessMethod = M::gamma; });
    // Without DDC the whole range of display 2 is software, so 0.5 gives 0.575 there just as on
    // display 3.
    setProfile(2, [](DisplayProfile& p) { p.ddc.enabled = false; });
    brightness->set(0.2, display(1)); // software 0.32
    brightness->set(0.5, display(2)); // software 0.575
    brightness->set(0.5, display(3));
    ASSERT_NEAR(rampTop(3), 0.575, 1e-4);

    // No level is set after this point: the change of the preference alone has to move the
    // dimming.
    settings.edit([](AppSettings& s) { s.displaysPreferOverlay = true; });
    for (DisplayId id : {2u, 3u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(brightness->method(display(id)), M::overlay);
        ASSERT_EQ(overlay->windows().count(id), 1u);
        // The same 0.575 as before, now as an overlay: 1 - 0.575 = 0.425.
        EXPECT_NEAR(overlay->windows().at(id).alpha, 0.425, 1e-9);
        EXPECT_FALSE(gamma->dimming().count(id));
        EXPECT_NEAR(rampTop(id), 1.0, 1e-4) << "the table is the display's own again";
        EXPECT_NEAR(brightness->current(display(id)), 0.5, 1e-9);
    }
    EXPECT_NEAR(gamma->dimming().at(1), 0.32, 1e-12) << "its profile asks for the table";
    EXPECT_FALSE(overlay->windows().count(1));

    settings.edit([](AppSettings& s) { s.displaysPreferOverlay = false; });
    // Switching back has to close both windows and write both tables again, with the user's level
    // still at 0.5.
    EXPECT_EQ(overlay->windows().count(2) + overlay->windows().count(3), 0u);
    EXPECT_NEAR(rampTop(2), 0.575, 1e-4);
    EXPECT_NEAR(rampTop(3), 0.575, 1e-4);
    EXPECT_NEAR(brightness->current(display(3)), 0.5, 1e-9);
}

TEST_F(BrightnessControllerTest, LockedDisplaysAndTheirPresets) {
    boot(rigWith([](os::sim::Rig& r) { r.displays[0].presets->active = 1; })); // a fixed-brightness preset
    // The lock is not expected right after the start, so the test lets events run until it is
    // known.
    ASSERT_TRUE(QTest::qWaitFor([&] { return brightness->isLocked(1); }, 30000));
    brightness->set(0.2, display(1));
    // A locked display ignores the level completely: no value is kept and no save is queued that
    // could store it later.
    EXPECT_FALSE(brightness->values().count(1));
    EXPECT_FALSE(brightness->hasPendingSave(1));
}

TEST_F(BrightnessControllerTest, StepsOnTheSharedGridAndFollowsTheBacklight) {
    boot();
    const double before = *backend->backlight->brightness(1);
    brightness->step(display(1), true, false);
    // A step goes to the next sixteenth above, not a sixteenth on from the present level: 0.6 is
    // 9.6 sixteenths, rounded down to 9, and the step gives 10/16 = 0.625. The 0.0001 keeps a
    // level lying on the grid from being rounded down to the point below it.
    EXPECT_NEAR(*backend->backlight->brightness(1), std::floor(before * 16 + 0.0001) / 16 + 1.0 / 16, 1e-9);
    brightness->set(1, display(1));
    brightness->step(display(1), true, false);
    EXPECT_EQ(brightness->values().at(1), 1) << "no extended brightness here";

    // Another program lowers the backlight (once the steps above are saved): the value
    // follows, nothing is saved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !brightness->hasPendingSave(1); }, 30000));
    // Goes straight to the simulated backlight, past the controller, as another program would.
    backend->backlight->setBrightness(1, 0.4);
    machine->flushNotices();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(brightness->values().at(1) - 0.4) < 1e-9; }, 30000));
    EXPECT_FALSE(brightness->hasPendingSave(1));
}

TEST_F(BrightnessControllerTest, AStepAlwaysMovesAMonitorOfFewLevels) {
    // Brightness 5 of 10, combined: 0.6 of the user range. The next sixteenth either way
    // rounds back to level 5, so each press goes on to the grid point after it.
    boot(rigWith([](os::sim::Rig& r) { r.displays[1].ddc["vcp"]["0x10"] = {{"value", 5}, {"max", 10}}; }));
    ASSERT_EQ(brightness->method(display(2)), M::ddc);
    // 0.625 would be (0.625 - 0.2) / 0.8 * 10 = 5.3, still level 5, so the step goes on to 0.6875,
    // which is 6.1 and gives level 6.
    EXPECT_TRUE(brightness->step(display(2), true, false));
    runBus();
    ASSERT_FALSE(brightnessWrites().empty());
    EXPECT_EQ(brightnessWrites().back(), "6");
    EXPECT_DOUBLE_EQ(brightness->values().at(2), 0.6875);
    // The bus does not run between the two presses, so the second must start from the value the
    // first one left and not from what the monitor last reported. The first goes to 0.625, level
    // 5. For the second, 0.5625 is 4.5 and rounds to 5 again, so it goes on to 0.5, which is 3.75
    // and gives level 4.
    EXPECT_TRUE(brightness->step(display(2), false, false));
    EXPECT_TRUE(brightness->step(display(2), false, false));
    runBus();
    EXPECT_EQ(brightnessWrites().back(), "4") << "0.5625 is level 5 again, 0.5 is 4";
}

// A monitor that does not answer its reads.
static void silent(os::sim::Rig& r) { r.displays[1].ddc["faults"] = {{"noReply", -1}}; }

TEST_F(BrightnessControllerTest, AStepBeforeTheMonitorAnswersIsRefusedWithNothingSaved) {
    boot(rigWith(silent));
    // Silence is not the same as having no brightness control: the monitor stays on DDC and is not
    // handed to software.
    ASSERT_EQ(brightness->method(display(2)), M::ddc);
    // A step needs a level to start from. Guessing one could make the picture jump, so the press
    // is refused and the caller told by the return value.
    EXPECT_FALSE(brightness->step(display(2), true, false)) << "nothing read, nothing saved";
    runBus();
    EXPECT_TRUE(brightnessWrites().empty());
    EXPECT_FALSE(brightness->values().count(2));
}

TEST_F(BrightnessControllerTest, AStepBeforeTheMonitorAnswersStartsFromItsSavedLevel) {
    // The saved level has to be in the profile before the start; it stands in for the reading that
    // never comes.
    boot(rigWith(silent), [](DisplayManager& m) {
        m.updateProfile(*m.display(2), [](DisplayProfile& p) { p.ddcValues = {{0x10, 50}}; });
    });
    ASSERT_EQ(brightness->method(display(2)), M::ddc);
    EXPECT_TRUE(brightness->step(display(2), true, false));
    runBus();
    ASSERT_FALSE(brightnessWrites().empty());
    // Level 50 is 0.2 + 0.8 * 0.5 = 0.6, the next sixteenth is 0.625, and (0.625 - 0.2) / 0.8 =
    // 0.531 is sent as 53.
    EXPECT_EQ(brightnessWrites().back(), "53") << "0.6 (level 50) up to 0.625";
}

TEST_F(BrightnessControllerTest, FlushingStoresThePendingValueAtOnce) {
    boot();
    brightness->set(0.3, display(3));
    brightness->set(0.4, display(3));
    ASSERT_TRUE(brightness->hasPendingSave(3));
    // No events run between this call and the checks, so the value must be stored before
    // flushSaves() returns.
    brightness->flushSaves();
    EXPECT_FALSE(brightness->hasPendingSave(3));
    EXPECT_EQ(manager->profile(display(3)).brightness, std::optional<double>(0.4));
}

TEST_F(BrightnessControllerTest, RestoresStoredDimmingAndPictureOnFirstSightOnly) {
    PictureAdjustment warm;
    warm.temperature = 3000;
    // Each display gets a low stored level, so that the three ways of dimming can be told apart:
    // software on 3, the backlight on 1, DDC on 2.
    auto store = [&](DisplayManager& m) {
        m.updateProfile(*m.display(3), [&](DisplayProfile& p) {
            p.brightness = 0.05;
            p.dimToBlack = true;
            p.picture = warm;
        });
        m.updateProfile(*m.display(1), [](DisplayProfile& p) { p.brightness = 0.1; });
        m.updateProfile(*m.display(2), [](DisplayProfile& p) { p.brightness = 0.1; });
    };
    boot(os::sim::defaultRig(), store);
    // The usual mapping would give 0.15 + 0.85 * 0.05 = 0.1925. With dimToBlack the level may go
    // under the floor, and at the start it is raised to exactly 0.15.
    EXPECT_NEAR(gamma->dimming().at(3), 0.15, 1e-12) << "never darker than the floor at start";
    EXPECT_EQ(gamma->pictures().at(3).temperature, 3000);
    EXPECT_FALSE(gamma->dimming().count(1)) << "the backlight is not restored";
    // 0.1 lies in the software fifth, so its table part is 0.1 / 0.2 = 0.5, mapped to 0.575. The
    // monitor's own part is not sent.
    EXPECT_NEAR(gamma->dimming().at(2), 0.575, 1e-12) << "DDC restores only its software part";
    EXPECT_TRUE(brightnessWrites().empty()) << "restore writes no hardware value";
    // What a restore dims is not entered as a value the user set.
    EXPECT_TRUE(brightness->values().empty());

    // A later change does not restore again, not even after the user brightened it.
    brightness->set(1, display(3));
    // A change notice for a display already seen must not bring back the stored 0.05 over the
    // user's full brightness.
    machine->postDisplayNotice({3, os::change::setMode});
    settle();
    EXPECT_FALSE(gamma->dimming().count(3));

    // A display that comes back is seen anew.
    machine->unplug(3);
    // The display has to be noticed as gone before it returns; otherwise it would not count as
    // new.
    settle();
    machine->plug(3);
    settle();
    EXPECT_NEAR(gamma->dimming().at(3), 0.15, 1e-12);
}

TEST_F(BrightnessControllerTest, SafeModeAndForgettingRestoreNothing) {
    // Stores a level, a picture and a dithering switch, so each kind of restored state is covered
    // at once.
    auto store = [](DisplayManager& m) {
        m.updateProfile(*m.display(3), [](DisplayProfile& p) {
            p.brightness = 0.3;
            p.picture.gamma = 1.4;
        });
        m.updateProfile(*m.display(1), [](DisplayProfile& p) { p.ditheringOff = true; });
    };
    // Each round has just one reason not to restore: first safe mode with remembering on, then
    // remembering off without safe mode.
    for (bool safe : {true, false}) {
        safety->setSafeMode(safe);
        settings.edit([safe](AppSettings& s) { s.displaysRemember = safe; });
        boot(os::sim::defaultRig(), store);
        EXPECT_TRUE(gamma->dimming().empty()) << safe;
        EXPECT_TRUE(gamma->pictures().empty()) << safe;
        EXPECT_EQ(backend->panel->dithering("eDP-1"), true) << safe;
    }
    // The counter-check: with neither reason present the same stored profile does take effect, so
    // the rounds above did not pass for want of something to restore.
    safety->setSafeMode(false);
    settings.edit([](AppSettings& s) { s.displaysRemember = true; });
    boot(os::sim::defaultRig(), store);
    EXPECT_EQ(backend->panel->dithering("eDP-1"), false) << "restored when remembering";
}

TEST_F(BrightnessControllerTest, PicturesReachTheTableOnlyThroughGammaAndOnlyWhenFinite) {
    boot();
    PictureAdjustment p;
    p.invert = true;
    p.brightness = 0.2; // never reaches the table: the dimming takes its place
    ASSERT_TRUE(brightness->setPicture(p, display(3)));
    EXPECT_EQ(manager->profile(display(3)).picture, p);
    // Inversion swaps the ends of the ramp. The full 65535 at the front also shows that the
    // picture's brightness of 0.2 was left out, as it would have changed the ends.
    EXPECT_EQ(backend->gamma->ramp(3)->red.front(), 65535);
    EXPECT_EQ(backend->gamma->ramp(3)->red.back(), 0);

    PictureAdjustment bad = p;
    // One value that is not finite refuses the whole picture, and the profile keeps the last good
    // one.
    bad.gamma = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(brightness->setPicture(bad, display(3)));
    EXPECT_EQ(manager->profile(display(3)).picture, p);

    // The profile sets the method in use and the preference sets the software method, so no part
    // of the dimming is left to the table.
    setProfile(3, [](DisplayProfile& q) { q.brightnessMethod = M::overlay; });
    settings.edit([](AppSettings& s) { s.displaysPreferOverlay = true; });
    // The call still succeeds, because the picture itself is valid; it is only kept from the
    // table.
    ASSERT_TRUE(brightness->setPicture(p, display(3)));
    EXPECT_FALSE(gamma->pictures().count(3)) << "a display dimmed by overlay gets no table";
    EXPECT_TRUE(gamma->written().empty());
}

TEST_F(BrightnessControllerTest, GoingNeutralRestoresOnlyThatDisplay) {
    boot();
    // This level goes to the backlight. Only the second call, after the method has changed, dims
    // the panel by its table.
    brightness->set(0.5, display(1));
    setProfile(1, [](DisplayProfile& p) { p.brightnessMethod = M::gamma; });
    brightness->set(0.5, display(1));
    brightness->set(0.5, display(3));
    const auto dimmedPanel = backend->gamma->ramp(1);
    // Forgets the restores from the preparation, so the list holds only what going neutral on
    // display 3 causes.
    flaky->restored.clear();
    brightness->set(1, display(3));
    EXPECT_EQ(flaky->restored, (std::vector<DisplayId>{3}));
    // The panel's table must be unchanged to the last sample: restoring all displays at once would
    // have wiped it.
    EXPECT_EQ(backend->gamma->ramp(1), dimmedPanel);
    EXPECT_EQ(gamma->written().size(), 1u);
}

TEST_F(BrightnessControllerTest, AForeignTableIsAConflictAndLeftAloneButAResetIsWrittenAgain) {
    boot();
    brightness->set(0.5, display(3));
    brightness->set(0.1, display(2)); // the monitor at its minimum, the table dims the rest
    ASSERT_EQ(gamma->written().size(), 2u);
    // Copies of our tables, taken while both are in place, to recognise later whether ours was
    // written back.
    const auto ours3 = *backend->gamma->ramp(3);
    const auto ours2 = *backend->gamma->ramp(2);

    // Another program writes its own table on 3; the system resets 2 to its own.
    auto foreign = ours3;
    // Cutting only the green channel to a third gives a table that is neither ours nor a plain
    // one, so it has to count as another program's.
    for (auto& s : foreign.green) s = static_cast<std::uint16_t>(s / 3);
    backend->gamma->setRamp(3, foreign);
    auto reset = ours2;
    // A straight ramp from 0 to 65535, the table of a display nobody adjusts. Dividing by 255
    // suits 256 samples: the last, with index 255, gets exactly 65535.
    for (std::size_t i = 0; i < reset.red.size(); ++i)
        reset.red[i] = reset.green[i] = reset.blue[i] = static_cast<std::uint16_t>(std::lround(65535.0 * i / 255));
    backend->gamma->setRamp(2, reset);

    // Called twice without events in between: the conflict must be known when the calls return,
    // while the rewrite of display 2 may follow from the event loop.
    gamma->reapplyAfterReset();
    gamma->reapplyAfterReset();
    EXPECT_TRUE(gamma->conflict()) << "computed at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return *backend->gamma->ramp(2) == ours2; }, 30000));
    // Writing ours again would start a contest with the other program, so its table must stay as
    // it was.
    EXPECT_EQ(*backend->gamma->ramp(3), foreign) << "not fought";
    EXPECT_TRUE(gamma->conflict());
}

TEST_F(BrightnessControllerTest, ATableThatCouldNotBeReadIsTriedAgainAtTheNextChange) {
    boot();
    flaky->failReads = true;
    brightness->set(0.5, display(3));
    EXPECT_TRUE(gamma->written().empty());
    // What was asked for and what was written are kept apart: `dimming` holds the request and
    // `written` stays empty, so there is something to try again.
    EXPECT_EQ(gamma->dimming().count(3), 1u) << "the request stays";
    flaky->failReads = false;
    // The failed read is not tried again by itself in this test; the display's next change notice
    // is what sets it off, once reads work.
    machine->postDisplayNotice({3, os::change::setMode});
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gamma->written().count(3) == 1; }, 30000));
    EXPECT_NEAR(rampTop(3), 0.575, 1e-4);
}

TEST_F(BrightnessControllerTest, PanicDropsAllDimmingAndRestoresEveryRamp) {
    boot();
    std::map<std::uint32_t, os::GammaRamp> originals;
    // Taken before anything is dimmed and held as copies, since these are the tables the reset
    // must bring back.
    for (std::uint32_t id : {1u, 2u, 3u}) originals[id] = *backend->gamma->ramp(id);
    // The three displays are changed in different ways: an overlay on 1, the monitor together with
    // the table on 2, a picture on 3. The reset has to undo all of them.
    setProfile(1, [](DisplayProfile& p) { p.brightnessMethod = M::overlay; });
    brightness->set(0.2, display(1));
    brightness->set(0.1, display(2));
    PictureAdjustment p;
    p.contrast = 0.3;
    brightness->setPicture(p, display(3));

    // Two calls are needed: the brightness controller drops its levels and overlays, and the gamma
    // controller gives the tables back, including the picture on display 3, which is no dimming.
    brightness->resetSoftware();
    gamma->resetAll();
    EXPECT_TRUE(overlay->levels().empty());
    EXPECT_TRUE(overlay->windows().empty());
    EXPECT_TRUE(gamma->pictures().empty());
    EXPECT_TRUE(brightness->values().empty());
    // Compares whole ramps, so a table that has only its top sample right would still fail.
    for (std::uint32_t id : {1u, 2u, 3u}) EXPECT_EQ(*backend->gamma->ramp(id), originals[id]) << id;
}
