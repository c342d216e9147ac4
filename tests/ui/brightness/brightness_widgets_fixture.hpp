#pragma once
// What the brightness sections are shown over in these tests: the widgets application, the
// safety service and the settings, and the simulated machine of a rig with the registry and
// the gamma controller on it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include "core/common/log.hpp"
#include "os/sim/machine.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"

namespace vistrel::testing_brightness {

// Lets the sections redraw.
using vistrel::test::spin;

struct BrightnessWidgetsTest : ::testing::Test {
    void SetUp() override {
        test::widgetApplication("test_ui_brightness");
        log::Store::shared().setMirrorToStderr(false);
        preferences = std::make_unique<Preferences>(dir.filePath("defaults.ini"));
        safety = std::make_unique<DisplaySafety>(*preferences);
    }

    // The machine over `rig`, the registry started on it and the gamma controller.
    void startDisplays(os::sim::Rig rig = os::sim::defaultRig()) {
        machine = os::sim::Machine::create(std::move(rig));
        backend = machine->backend();
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend), std::nullopt);
        manager->start();
        gamma = std::make_unique<GammaController>(*manager, backend);
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<DisplaySafety> safety;
    SettingsViewModel settings{std::nullopt};
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<GammaController> gamma;
};

} // namespace vistrel::testing_brightness
