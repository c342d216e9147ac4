#pragma once
// The sim machine's default rig (built-in panel 1, DDC monitor 2 on DP-1, monitor 3 without
// DDC on HDMI-1) with the display registry on an in-memory database, a DDC service on a
// manual executor (virtual time; the sim monitors share its clock) and a DDC controller
// whose delayed saves are fired by hand.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/common/log.hpp"
#include "core/store/database.hpp"
#include "core/store/display_store.hpp"
#include "os/ddc/sim_machine_ports.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/displays/display_manager.hpp"
#include "tests/support/manual_timer.hpp"

namespace vistrel::testing_ddc {

// A single-shot timer that remembers its delay and fires when the test says.
using SaveTimer = test::ManualTimer;

class DDCTest : public ::testing::Test {
protected:
    using Executor = ddc::SerialExecutor;

    void SetUp() override { log::Store::shared().setMirrorToStderr(false); }

    void TearDown() override {
        controller.reset();
        service.reset(); // stops the executor's jobs before the monitors go
        manager.reset();
    }

    // The default rig, with `edit` applied to its JSON first (display index 1 is monitor 2).
    void boot(const std::function<void(nlohmann::json&)>& edit = {}) {
        auto rig = nlohmann::json::parse(os::sim::defaultRigText());
        if (edit) edit(rig);
        machine = os::sim::Machine::create(os::sim::parseRig(rig.dump(), "test"));
        backend = std::make_shared<os::Backend>(*machine->backend());
        ports = os::sim::makeSimI2CPorts(machine, [e = executor] { return e->now(); });
        backend->i2c = ports;
        auto t = std::make_unique<test::ManualTimer>();
        refreshTimer = t.get();
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend),
                                                   DisplayStore(database.dbQueue()), std::move(t));
        manager->start();
        service = std::make_unique<DDCService>(executor);
        controller = std::make_unique<DDCController>(*manager, backend, service.get(), [this] {
            auto timer = std::make_unique<SaveTimer>();
            saveTimers.push_back(timer.get());
            return timer;
        });
    }

    // Runs the bus and the main thread's queued replies until the seeding is done.
    void settle() {
        for (int i = 0; i < 200; ++i) {
            executor->runUntilIdle();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            if (!controller->isSeeding()) break;
        }
        executor->runUntilIdle();
        QCoreApplication::processEvents();
    }

    DisplayInfo display(std::uint32_t id) const {
        auto d = manager->display(id);
        EXPECT_TRUE(d) << "display " << id << " is not online";
        return d ? *d : DisplayInfo{};
    }

    std::shared_ptr<os::sim::SimDDCMonitor> monitor() const { return ports->monitor("DP-1"); }

    // The bus lines of monitor 2 whose note starts with `prefix` ("get ", "set ").
    std::vector<std::string> bus(std::string_view prefix) const {
        std::vector<std::string> lines;
        if (auto m = monitor())
            for (const auto& t : m->transfers())
                if (t.note.starts_with(prefix)) lines.push_back(t.note);
        return lines;
    }

    // What the profile table holds for display 2 (not the registry's memory).
    DisplayProfile storedProfile(std::uint32_t id = 2) const { return storedProfile(display(id).key); }
    DisplayProfile storedProfile(const std::string& key) const {
        auto rows = DisplayStore(database.dbQueue()).load<DisplayProfile>(DisplayStore::Table::profile);
        auto it = rows.find(key);
        return it == rows.end() ? DisplayProfile::fresh() : it->second;
    }

    SaveTimer* saveTimer() const { return saveTimers.empty() ? nullptr : saveTimers.back(); }

    AppDatabase database = AppDatabase::inMemory();
    std::shared_ptr<Executor> executor = std::make_shared<Executor>(Executor::Mode::manual);
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend;
    std::shared_ptr<os::sim::SimI2CPorts> ports;
    test::ManualTimer* refreshTimer = nullptr;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<DDCService> service;
    std::unique_ptr<DDCController> controller;
    std::vector<SaveTimer*> saveTimers;
};

} // namespace vistrel::testing_ddc
