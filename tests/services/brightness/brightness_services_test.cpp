#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "core/store/database.hpp"
#include "os/sim/machine.hpp"
#include "services/brightness/brightness_sync_controller.hpp"
#include "services/brightness/color_pause.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/media_key_tap.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;

namespace {

QCoreApplication& app() {
    return test::coreApplication("test_services_brightness");
}

struct BrightnessServices : ::testing::Test {
    void SetUp() override { app(); }
    std::shared_ptr<os::sim::Machine> machine = os::sim::Machine::create(os::sim::defaultRig());
    std::shared_ptr<os::Backend> backend = machine->backend();
    DisplayManager manager{std::make_shared<DisplayFeatures>(backend), std::nullopt};
    SettingsViewModel settings{std::nullopt};
};

} // namespace

TEST_F(BrightnessServices, EachStartsOnceAndTakesOneHandler) {
    manager.start();
    GammaController gamma(manager, backend);
    DimOverlay overlay(manager);
    XDRController xdr(manager);
    BrightnessSyncController sync(manager, settings);
    MediaKeyTap keys(manager, settings);
    ColorPauseController pause(manager, settings);
    for (int i = 0; i < 2; ++i) {
        gamma.start();
        overlay.start();
        xdr.start();
        sync.start();
        keys.start();
        pause.start();
    }
    EXPECT_EQ(manager.changeHandlerCount(), 6u);
}

TEST_F(BrightnessServices, GammaIsWrittenAgainAfterAResetAndResetAllRestoresTheOriginal) {
    manager.start();
    GammaController gamma(manager, backend);
    gamma.start();
    auto original = *backend->gamma->ramp(3);
    gamma.setDimming(3, 0.0);
    gamma.apply(3);
    ASSERT_EQ(backend->gamma->ramp(3)->red[255], 0);
    // The system resets the table to the display's own; the next display change writes ours again.
    backend->gamma->setRamp(3, original);
    machine->postDisplayNotice({3, os::change::setMode});
    machine->flushNotices();
    QTRY_COMPARE_WITH_TIMEOUT(backend->gamma->ramp(3)->red[255], std::uint16_t(0), 3000);
    EXPECT_FALSE(gamma.conflict());

    gamma.resetAll();
    EXPECT_TRUE(gamma.written().empty());
    EXPECT_TRUE(gamma.dimming().empty());
    EXPECT_EQ(backend->gamma->ramp(3), original);
}

TEST_F(BrightnessServices, OverlaysCloseForDisplaysThatLeftAndComeBackWithThem) {
    manager.start();
    DimOverlay overlay(manager);
    XDRController xdr(manager);
    overlay.setLevels({{1, 0.5}, {3, 0.2}});
    overlay.layout();
    EXPECT_EQ(overlay.windows().size(), 2u);
    EXPECT_DOUBLE_EQ(overlay.windows().at(3).alpha, 0.8);
    machine->unplug(3);
    machine->flushNotices();
    manager.refresh();
    overlay.layout();
    EXPECT_EQ(overlay.windows().size(), 1u) << "no screen, no window";
    EXPECT_EQ(overlay.levels().size(), 2u) << "the level waits for the display";
    machine->plug(3);
    machine->flushNotices();
    manager.refresh();
    overlay.layout();
    EXPECT_EQ(overlay.windows().count(3), 1u);
    overlay.setLevels({});
    overlay.layout();
    EXPECT_TRUE(overlay.windows().empty());
    xdr.stopAll();
    EXPECT_TRUE(xdr.sliders().empty());
}

TEST_F(BrightnessServices, LightIsSampledOnlyWhileTheSourceIsTheSensor) {
    manager.start();
    BrightnessSyncController sync(manager, settings);
    sync.start();
    EXPECT_FALSE(sync.isSampling());
    settings.edit([](AppSettings& s) { s.displaysSyncSource = BrightnessSyncSource::ambientLight; });
    EXPECT_TRUE(sync.isSampling());
    QTRY_VERIFY_WITH_TIMEOUT(sync.lastLux().has_value(), 3000);
    EXPECT_EQ(sync.lastLux(), 320.0);
    settings.edit([](AppSettings& s) { s.displaysSyncSource = BrightnessSyncSource::builtIn; });
    EXPECT_FALSE(sync.isSampling());
}

TEST(ColorPause, PausesWhatIsOnAndGivesBackWhatItPaused) {
    ColorPause pause;
    using I = ColorPause::Instructions;
    EXPECT_EQ(pause.update(true, true, false), (I{false, std::nullopt}));
    EXPECT_TRUE(pause.pausedNightShift);
    EXPECT_FALSE(pause.pausedTrueTone);
    EXPECT_EQ(pause.update(true, true, true), (I{std::nullopt, false})) << "night light is already paused";
    EXPECT_EQ(pause.update(false, false, false), (I{true, true}));
    EXPECT_EQ(pause, ColorPause{});
    EXPECT_EQ(pause.update(false, true, true), I{}) << "nothing paused, nothing to give back";
}

TEST_F(BrightnessServices, ColorPauseGivesBackNightLightItHeld) {
    manager.start();
    ColorPauseController controller(manager, settings);
    controller.start();
    controller.update();
    EXPECT_EQ(controller.pause(), ColorPause{});
    EXPECT_TRUE(machine->changes().empty()) << "nothing paused, nothing switched";
}
