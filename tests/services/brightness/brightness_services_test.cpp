/*
 * Runs the gamma controller and the dim overlay against a simulated machine, with a display
 * manager between them and the hardware. The tests change the machine, deliver its notices with
 * flushNotices(), then check the gamma table or the overlay's windows. The gamma test waits on the
 * event loop for the rewrite, while the overlay test calls refresh() and layout() itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "core/store/database.hpp"
#include "os/sim/machine.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;

namespace {

QCoreApplication& app() {
    return test::coreApplication("test_services_brightness");
}

// Declaration order matters: the backend comes from the machine and the manager is built over that
// backend, so each must exist before the next.
struct BrightnessServices : ::testing::Test {
    void SetUp() override { app(); }
    std::shared_ptr<os::sim::Machine> machine = os::sim::Machine::create(os::sim::defaultRig());
    std::shared_ptr<os::Backend> backend = machine->backend();
    DisplayManager manager{std::make_shared<DisplayFeatures>(backend), std::nullopt};
    SettingsViewModel settings{std::nullopt};
};

} // namespace

TEST_F(BrightnessServices, GammaIsWrittenAgainAfterAResetAndResetAllRestoresTheOriginal) {
    manager.start();
    GammaController gamma(manager, backend);
    gamma.start();
    auto original = *backend->gamma->ramp(3);
    gamma.setDimming(3, 0.0);
    gamma.apply(3);
    // Dimming 0.0 takes the whole table down to black, so even its brightest red entry, index 255,
    // reads 0.
    ASSERT_EQ(backend->gamma->ramp(3)->red[255], 0);
    // The system resets the table to the display's own; the next display change writes ours again.
    backend->gamma->setRamp(3, original);
    machine->postDisplayNotice({3, os::change::setMode});
    machine->flushNotices();
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->gamma->ramp(3)->red[255] == std::uint16_t(0); }, 30000));
    EXPECT_FALSE(gamma.conflict());

    gamma.resetAll();
    EXPECT_TRUE(gamma.written().empty());
    EXPECT_TRUE(gamma.dimming().empty());
    EXPECT_EQ(backend->gamma->ramp(3), original);
}

TEST_F(BrightnessServices, OverlaysCloseForDisplaysThatLeftAndComeBackWithThem) {
    manager.start();
    DimOverlay overlay(manager);
    overlay.setLevels({{1, 0.5}, {3, 0.2}});
    overlay.layout();
    EXPECT_EQ(overlay.windows().size(), 2u);
    // The window's alpha is one minus the level: 0.2 gives 0.8.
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
}

