#pragma once
// What the brightness suites boot on: the simulated machine with the registry refreshed by
// hand, its DDC bus on a manual executor in virtual time, the safety service and the
// settings. Each suite starts its own brightness services over these.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "core/common/log.hpp"
#include "os/ddc/sim_machine_ports.hpp"
#include "os/sim/machine.hpp"
#include "services/common/preferences.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/support/manual_timer.hpp"
#include "tests/support/qt_application.hpp"

namespace vistrel::testing_brightness {

struct SimBrightnessTest : ::testing::Test {
    void SetUp() override {
        test::coreApplication("test_services_brightness");
        log::Store::shared().setMirrorToStderr(false);
        ASSERT_TRUE(dir.isValid());
        preferences = std::make_unique<Preferences>(dir.filePath("defaults.ini"));
        safety = std::make_unique<DisplaySafety>(*preferences);
    }

    // The machine over `rig` with its DDC ports, and the registry started on it; `adjust`
    // changes the backend before the registry sees it.
    void startRegistry(os::sim::Rig rig, const std::function<void(os::Backend&)>& adjust = {}) {
        machine = os::sim::Machine::create(std::move(rig));
        backend = std::make_shared<os::Backend>(*machine->backend());
        backend->i2c = os::sim::makeSimI2CPorts(machine, [e = executor] { return e->now(); });
        if (adjust) adjust(*backend);
        auto t = std::make_unique<test::ManualTimer>();
        timer = t.get();
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend), std::nullopt, std::move(t));
        manager->start();
    }

    // The DDC service and controller, with the monitors' first reads done.
    void startMonitors() {
        service = std::make_unique<DDCService>(executor);
        monitors = std::make_unique<DDCController>(*manager, backend, service.get());
        monitors->start();
        runBus();
    }

    // Runs the registry's refresh with every change handler, as the event loop would.
    void settle() {
        machine->flushNotices();
        if (timer->isPending()) timer->fire();
        runBus();
    }

    // Runs the DDC bus and the replies it queues for the main thread until all is done.
    void runBus() {
        for (int i = 0; i < 200; ++i) {
            executor->runUntilIdle();
            QCoreApplication::processEvents();
            if (!monitors->isSeeding()) break;
        }
        executor->runUntilIdle();
        QCoreApplication::processEvents();
    }

    DisplayInfo display(std::uint32_t id) const { return *manager->display(id); }
    void setProfile(std::uint32_t id, const std::function<void(DisplayProfile&)>& change) {
        manager->updateProfile(display(id), change);
    }
    std::shared_ptr<os::sim::SimI2CPorts> ports() const {
        return std::static_pointer_cast<os::sim::SimI2CPorts>(backend->i2c);
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<DisplaySafety> safety;
    SettingsViewModel settings{std::nullopt};
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend;
    test::ManualTimer* timer = nullptr;
    std::shared_ptr<ddc::SerialExecutor> executor = std::make_shared<ddc::SerialExecutor>(ddc::SerialExecutor::Mode::manual);
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<DDCService> service;
    std::unique_ptr<DDCController> monitors;
};

// The default rig with `change` made to it.
inline os::sim::Rig rigWith(const std::function<void(os::sim::Rig&)>& change) {
    auto rig = os::sim::defaultRig();
    change(rig);
    return rig;
}

} // namespace vistrel::testing_brightness
