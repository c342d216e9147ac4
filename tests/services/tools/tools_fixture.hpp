/*
 * Builds the service stack a tool test runs against, with simulated hardware underneath and real
 * controllers on top. SetUp prepares the Qt application and the stored settings, but the stack
 * exists only after the test calls boot(). Controllers share one manager and one backend, so
 * boot() builds from the machine upwards and TearDown takes the controllers down before the
 * manager.
 */
#pragma once
// A sim machine (the default rig unless a test gives another) with the registry, modes,
// safety, the connection controller and the DDC controller over it, an in-memory database
// and a throw-away folder for the machine's file root.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/common/log.hpp"
#include "core/store/database.hpp"
#include "os/ddc/sim_machine_ports.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/common/preferences.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/services/stored_settings_fixture.hpp"
#include "tests/support/qt_application.hpp"

namespace vistrel::testing_tools {

class ToolsTest : public test::StoredSettingsTest {
protected:
    void SetUp() override {
        // The name counts only if no application exists yet; otherwise the running one is reused.
        test::coreApplication("test_services_tools");
        StoredSettingsTest::SetUp();
    }

    // Reverse of the order in boot(): the three controllers were given *manager by reference, so
    // it goes last.
    void TearDown() override {
        ddc.reset();
        connection.reset();
        modes.reset();
        manager.reset();
    }

    void boot(os::sim::Rig rig = os::sim::defaultRig()) {
        // Must precede create(), which takes the rig by move.
        rig.fileRoot = root();
        machine = os::sim::Machine::create(std::move(rig));
        backend = machine->backend();
        // Set before the backend is handed to DisplayFeatures and DDCController below.
        backend->i2c = os::sim::makeSimI2CPorts(machine);
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend),
                                                   DisplayStore(database.dbQueue()));
        manager->start();
        modes = std::make_unique<ModeController>(*manager, *safety);
        // The factory returns null, so it launches no watcher process.
        connection = std::make_unique<ConnectionController>(
            *manager, *safety, *settings, DisplayStore(database.dbQueue()),
            [](const std::vector<std::string>&) -> std::unique_ptr<WatcherProcess> { return nullptr; }, 812);
        ddc = std::make_unique<DDCController>(*manager, backend, nullptr);
        ddc->start();
    }

    // Needs boot() first. An unknown id fails the test without stopping it, and the caller gets a
    // default DisplayInfo.
    DisplayInfo display(std::uint32_t id) {
        auto d = manager->display(id);
        EXPECT_TRUE(d) << "display " << id << " is not online";
        return d ? *d : DisplayInfo{};
    }

    // Only composes the path; write() creates missing folders, and an existing file is replaced.
    std::string root() const { return (std::filesystem::path(dir.path().toStdString()) / "root").string(); }

    static void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened gives nullopt, an empty one an empty vector.
    static std::optional<std::vector<std::uint8_t>> read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Null until boot().
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<ModeController> modes;
    std::unique_ptr<ConnectionController> connection;
    std::unique_ptr<DDCController> ddc;
};

} // namespace vistrel::testing_tools
