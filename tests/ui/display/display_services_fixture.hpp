#pragma once
// The services a display's page and the menu-bar panel draw from, started as the
// application starts them over the DDC test's simulated machine (default rig: built-in
// panel 1, DDC monitor 2, monitor 3 without DDC). Suites add their own widgets and stop
// them before these services go.

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <memory>

#include "os/appearance/sim_appearance.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/services/ddc/ddc_fixture.hpp"
#include "tests/support/qt_application.hpp"

namespace vistrel::testing_ddc {

class DisplayServicesTest : public DDCTest {
protected:
    void TearDown() override {
        connection.reset();
        configuration.reset();
        brightness.reset();
        xdr.reset();
        overlay.reset();
        gamma.reset();
        modes.reset();
        DDCTest::TearDown();
    }

    // Starts the DDC controller on the booted rig, then the services over it.
    void bootServices() {
        controller->start();
        settle();
        modes = std::make_unique<ModeController>(*manager, safety);
        modes->start();
        gamma = std::make_unique<GammaController>(*manager, backend);
        overlay = std::make_unique<DimOverlay>(*manager);
        xdr = std::make_unique<XDRController>(*manager, *gamma, settings, safety);
        BrightnessNeighbours n;
        n.ddc = controller.get();
        brightness = std::make_unique<BrightnessController>(*manager, *gamma, *overlay, settings, safety, n);
        brightness->start();
        // Installed colour profiles as on sim; none as on X11 when a suite says so.
        std::shared_ptr<os::ColorProfiles> profiles;
        if (withColorProfiles) profiles = std::make_shared<os::sim::SimColorProfiles>(machine);
        configuration = std::make_unique<ConfigurationController>(*manager, safety, *brightness, profiles);
        connection = std::make_unique<ConnectionController>(
            *manager, safety, settings, std::nullopt, [](const std::vector<std::string>&) { return nullptr; }, 1);
    }

    // Runs what the event loop has queued, deleted widgets included, so that rows of a
    // redraw are gone for good before the test looks again.
    static void spin() { test::spin(); }

    DisplayProfile profile(std::uint32_t id) const { return manager->profile(display(id)); }

    QTemporaryDir dir;
    Preferences preferences{dir.filePath("defaults.ini")};
    DisplaySafety safety{preferences};
    SettingsViewModel settings{std::nullopt};
    std::unique_ptr<ModeController> modes;
    std::unique_ptr<GammaController> gamma;
    std::unique_ptr<DimOverlay> overlay;
    std::unique_ptr<XDRController> xdr;
    std::unique_ptr<BrightnessController> brightness;
    std::unique_ptr<ConfigurationController> configuration;
    std::unique_ptr<ConnectionController> connection;
    bool withColorProfiles = true;
};

} // namespace vistrel::testing_ddc
