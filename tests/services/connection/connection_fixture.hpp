/*
 * Builds a simulated machine and puts a DisplayManager and a ConnectionController on top of it,
 * with fakes for the display configuration, the refresh timer and the watcher processes. A test
 * calls boot() before it uses the machine, the timer or the manager, and may call makeController()
 * again to get a fresh controller on the same manager. Changes made on the machine reach the
 * manager when settle() delivers the notices and fires the pending refresh. Failures are staged
 * through the refuse flags and failLaunch, and the recorded launches and terminated pids show what
 * the controller did.
 */
#pragma once
// A sim machine with the display registry, settings, safety and a connection controller
// whose watcher launches are recorded instead of run.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "core/common/log.hpp"
#include "core/store/database.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/common/preferences.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/connection/display_event_runner.hpp"
#include "services/displays/display_manager.hpp"
#include "services/displays/refresh_timer.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/services/stored_settings_fixture.hpp"
#include "tests/support/manual_timer.hpp"
#include "tests/support/qt_application.hpp"

namespace vistrel::testing_connection {

inline QCoreApplication& app() { return test::coreApplication("test_services_connection"); }

using test::ManualTimer;

// Built-in panel (1, main), two external monitors (2 right of 1, 3 right of 2) and a
// virtual display (4) that starts unplugged.
inline std::string threeDisplayRig() {
    // Each origin is the sum of the widths to its left: 1440, then 1440 + 1920 = 3360, then 3360 +
    // 1920 = 5280. Mode numbers are not shared between displays, and display 2 alone has a second
    // mode to switch to.
    return R"({"main": 1, "pointer": [10, 10], "displays": [
      {"id": 1, "connector": "eDP-1", "kind": "builtIn", "name": "Built-in Panel", "origin": [0, 0],
       "modes": [{"number": 1, "width": 1440, "height": 900, "refreshRate": 60, "native": true}]},
      {"id": 2, "connector": "DP-1", "name": "Left Monitor", "origin": [1440, 0],
       "modes": [{"number": 11, "width": 1920, "height": 1080, "refreshRate": 60, "native": true},
                 {"number": 12, "width": 1280, "height": 720, "refreshRate": 60}]},
      {"id": 3, "connector": "HDMI-1", "name": "Right Monitor", "origin": [3360, 0],
       "modes": [{"number": 21, "width": 1920, "height": 1080, "refreshRate": 60, "native": true}]},
      {"id": 4, "connector": "VIRTUAL-1", "kind": "virtual", "name": "Virtual", "connected": false, "origin": [5280, 0],
       "modes": [{"number": 31, "width": 1280, "height": 720, "refreshRate": 60}]}
    ]})";
}

// A configuration that can be told to refuse switching displays on.
class FlakyConfiguration final : public os::Configuration {
public:
    explicit FlakyConfiguration(std::shared_ptr<os::Configuration> inner) : inner_(std::move(inner)) {}
    // Both flags are looked up at each setEnabled() call, so a change also reaches a transaction
    // that has already begun.
    bool refuseSwitchOn = false;
    bool refuseSwitchOff = false;

    std::unique_ptr<os::ConfigTransaction> begin() override {
        auto t = inner_->begin();
        // Passing null on means a Transaction is not built around a missing inner one, which its
        // methods call without a check.
        if (!t) return nullptr;
        return std::make_unique<Transaction>(std::move(t), this);
    }

private:
    struct Transaction final : os::ConfigTransaction {
        Transaction(std::unique_ptr<os::ConfigTransaction> t, FlakyConfiguration* owner)
            : inner(std::move(t)), owner(owner) {}
        bool setOrigin(DisplayId id, Point p) override { return inner->setOrigin(id, p); }
        bool setMirror(DisplayId id, std::optional<DisplayId> s) override { return inner->setMirror(id, s); }
        bool setMode(DisplayId id, std::int64_t m) override { return inner->setMode(id, m); }
        bool setEnabled(DisplayId id, bool on) override {
            // A refusal answers false before the inner transaction hears of the call; the other
            // steps still pass through.
            if (on ? owner->refuseSwitchOn : owner->refuseSwitchOff) return false;
            return inner->setEnabled(id, on);
        }
        bool setRotation(DisplayId id, int d) override { return inner->setRotation(id, d); }
        bool setMain(DisplayId id) override { return inner->setMain(id); }
        bool complete(os::ConfigScope scope) override { return inner->complete(scope); }
        void cancel() override { inner->cancel(); }
        std::unique_ptr<os::ConfigTransaction> inner;
        // Not owned: a transaction must not outlive the configuration that began it.
        FlakyConfiguration* owner;
    };
    std::shared_ptr<os::Configuration> inner_;
};

// Launches recorded; each "process" remembers whether it was terminated.
struct FakeWatchers {
    struct Process final : WatcherProcess {
        Process(FakeWatchers* owner, pid_t pid) : owner(owner), pid_(pid) {}
        pid_t pid() const override { return pid_; }
        // No signal is sent, because the pids are made up and could belong to a real process.
        void terminate() override { owner->terminated.push_back(pid_); }
        FakeWatchers* owner;
        pid_t pid_;
    };
    WatcherLauncher launcher() {
        // The launcher keeps this object's address, so the FakeWatchers must stay in place for as
        // long as a launcher is in use.
        return [this](const std::vector<std::string>& arguments) -> std::unique_ptr<WatcherProcess> {
            // Recorded before the failure check, so a failed launch is listed too. It uses up no
            // pid: the first success gets 1001 whatever failed before it.
            launches.push_back(arguments);
            if (failLaunch) return nullptr;
            return std::make_unique<Process>(this, ++lastPid);
        };
    }
    std::vector<std::vector<std::string>> launches;
    std::vector<pid_t> terminated;
    pid_t lastPid = 1000;
    bool failLaunch = false;
};

inline constexpr pid_t kOwner = 812;

class ConnectionTest : public test::StoredSettingsTest {
protected:
    void SetUp() override {
        app();
        StoredSettingsTest::SetUp();
    }

    void TearDown() override {
        // The controller was built on a reference to the manager, so it has to go first.
        controller.reset();
        manager.reset();
    }

    void boot(const std::string& rigText = threeDisplayRig()) {
        machine = os::sim::Machine::create(os::sim::parseRig(rigText, "test"));
        // A copy, so that replacing its configuration below leaves the machine's own backend as it
        // was.
        backend = std::make_shared<os::Backend>(*machine->backend());
        // The wrapper takes the original configuration before the next line overwrites that
        // pointer.
        flaky = std::make_shared<FlakyConfiguration>(backend->configuration);
        backend->configuration = flaky;
        apis = std::make_shared<DisplayFeatures>(backend);
        auto t = std::make_unique<ManualTimer>();
        // Kept as a plain pointer before ownership moves to the manager; it is good only while the
        // manager holds the timer.
        timer = t.get();
        manager = std::make_unique<DisplayManager>(apis, DisplayStore(database.dbQueue()), std::move(t));
        manager->start();
        makeController();
    }

    void makeController() {
        // The assignment builds the new controller before it destroys the old one, so both exist
        // for a moment. eventRunner is read here and has to be set earlier; start() is left to the
        // test.
        controller = std::make_unique<ConnectionController>(*manager, *safety, *settings, DisplayStore(database.dbQueue()),
                                                            watchers.launcher(), kOwner, eventRunner);
    }

    // What the controllers made from now on run display events with; none: only logged.
    const DisplayEventRunner* eventRunner = nullptr;

    // Delivers the machine's notices and runs the registry's pending refresh.
    void settle(bool woke = false) {
        // Delivery comes first because a notice may be what arms the timer checked below.
        machine->flushNotices();
        if (woke) manager->systemWoke();
        if (timer->isPending()) timer->fire();
    }

    DisplayInfo display(std::uint32_t id) {
        // A missing display is recorded as a failure and answered with an empty DisplayInfo, since
        // a function that returns a value cannot use ASSERT.
        auto d = manager->display(id);
        EXPECT_TRUE(d) << "display " << id << " is not online";
        return d ? *d : DisplayInfo{};
    }

    bool online(std::uint32_t id) const {
        // Asks the machine and not the manager, so the answer is current even before settle().
        const auto ids = machine->onlineIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    std::vector<DisplayJournalEntry> journal() const {
        // Read through a new store on the same database, so this shows what was written down and
        // not what the controller remembers.
        return DisplayStore(database.dbQueue()).journal(DisplayJournalEntry::Kind::disconnected);
    }

    std::vector<std::uint32_t> listed() const {
        std::vector<std::uint32_t> ids;
        for (const auto& d : controller->disconnected()) ids.push_back(d.id);
        return ids;
    }

    void setAdvanced(bool on) {
        settings->edit([on](AppSettings& s) { s.displaysAdvanced = on; });
    }

    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend;
    std::shared_ptr<FlakyConfiguration> flaky;
    std::shared_ptr<DisplayFeatures> apis;
    ManualTimer* timer = nullptr;
    std::unique_ptr<DisplayManager> manager;
    FakeWatchers watchers;
    // Declared last and so destroyed first, while the manager and the watchers it was given still
    // exist.
    std::unique_ptr<ConnectionController> controller;
};

} // namespace vistrel::testing_connection
