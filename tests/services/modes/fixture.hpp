#pragma once
// A simulated machine with the display registry, the safety service and a countdown panel
// host the tests can see, shared by the mode, configuration and text-size tests.
//
// The machine's os/ interfaces can be wrapped before the registry starts: `HidingModes`
// makes chosen mode numbers disappear from the lists (as after a display change that
// brought other modes), `RefusingConfiguration` makes the system refuse configurations.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/common/log.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/common/preferences.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/displays/refresh_timer.hpp"
#include "services/safety/display_safety.hpp"
#include "tests/support/manual_timer.hpp"
#include "tests/support/qt_application.hpp"

namespace vistrel::testing_modes {

inline QCoreApplication& app() { return test::coreApplication("test_services_modes"); }

using test::ManualTimer;

class FakePanels final : public CountdownPanelHost {
public:
    void showPanels(DisplaySafety&) override {
        shown = true;
        ++showCount;
    }
    void hidePanels() override { shown = false; }
    int panelCount() const override { return shown ? 1 : 0; }
    bool shown = false;
    int showCount = 0;
};

// Counts the system's mode-list queries and can hide mode numbers or fail the rich list.
class HidingModes final : public os::Modes {
public:
    explicit HidingModes(std::shared_ptr<os::Modes> inner) : inner_(std::move(inner)) {}
    bool hasRichModes() override { return inner_->hasRichModes(); }
    std::optional<std::vector<DisplayModeInfo>> richModes(DisplayId id) override {
        ++richQueries;
        if (failRich.count(id)) return std::nullopt;
        auto list = inner_->richModes(id);
        if (list) filter(*list);
        return list;
    }
    std::vector<DisplayModeInfo> publicModes(DisplayId id) override {
        ++publicQueries;
        auto list = inner_->publicModes(id);
        filter(list);
        return list;
    }
    std::optional<std::int64_t> currentMode(DisplayId id) override { return inner_->currentMode(id); }

    std::set<std::int64_t> hidden;
    std::set<DisplayId> failRich;
    int richQueries = 0;
    int publicQueries = 0;

private:
    void filter(std::vector<DisplayModeInfo>& list) const {
        std::erase_if(list, [&](const DisplayModeInfo& m) { return hidden.count(m.number) > 0; });
    }
    std::shared_ptr<os::Modes> inner_;
};

// begin() answers nothing, or transactions whose complete() fails, while set.
class RefusingConfiguration final : public os::Configuration {
public:
    enum class Refusal { none, noTransaction, failedCompletion };
    explicit RefusingConfiguration(std::shared_ptr<os::Configuration> inner) : inner_(std::move(inner)) {}
    std::unique_ptr<os::ConfigTransaction> begin() override {
        if (refusal == Refusal::noTransaction) return nullptr;
        auto t = inner_->begin();
        if (refusal == Refusal::none) return t;
        return std::make_unique<Failing>(std::move(t));
    }
    Refusal refusal = Refusal::none;

private:
    struct Failing final : os::ConfigTransaction {
        explicit Failing(std::unique_ptr<os::ConfigTransaction> t) : inner(std::move(t)) {}
        bool setOrigin(DisplayId id, Point p) override { return inner->setOrigin(id, p); }
        bool setMirror(DisplayId id, std::optional<DisplayId> s) override { return inner->setMirror(id, s); }
        bool setMode(DisplayId id, std::int64_t n) override { return inner->setMode(id, n); }
        bool setEnabled(DisplayId id, bool on) override { return inner->setEnabled(id, on); }
        bool setRotation(DisplayId id, int d) override { return inner->setRotation(id, d); }
        bool setMain(DisplayId id) override { return inner->setMain(id); }
        bool complete(os::ConfigScope) override {
            inner->cancel();
            return false;
        }
        void cancel() override { inner->cancel(); }
        std::unique_ptr<os::ConfigTransaction> inner;
    };
    std::shared_ptr<os::Configuration> inner_;
};

struct MachineFixture : ::testing::Test {
    void SetUp() override {
        app();
        log::Store::shared().setMirrorToStderr(false);
        ASSERT_TRUE(dir.isValid());
        preferences = std::make_unique<Preferences>(dir.filePath("defaults.ini"));
        safety = std::make_unique<DisplaySafety>(*preferences);
        panels = std::make_shared<FakePanels>();
        safety->setPanelHost(panels);
    }

    // Starts the registry over `rig`; the modes and configuration wrappers sit between.
    void boot(os::sim::Rig rig) {
        machine = os::sim::Machine::create(std::move(rig));
        backend = std::make_shared<os::Backend>(*machine->backend());
        modes = std::make_shared<HidingModes>(backend->modes);
        backend->modes = modes;
        configuration = std::make_shared<RefusingConfiguration>(backend->configuration);
        backend->configuration = configuration;
        apis = std::make_shared<DisplayFeatures>(backend);
        auto t = std::make_unique<ManualTimer>();
        timer = t.get();
        manager = std::make_unique<DisplayManager>(apis, std::nullopt, std::move(t));
        manager->start();
    }
    void boot(const std::string& rigText) { boot(os::sim::parseRig(rigText, "test")); }

    // Delivers the machine's notices and runs the registry's scheduled refresh with every
    // change handler, as the event loop would a moment later.
    void settle() {
        machine->flushNotices();
        if (timer->isPending()) timer->fire();
    }

    DisplayInfo display(std::uint32_t id) const {
        auto d = manager->display(id);
        if (!d) throw std::runtime_error("no display " + std::to_string(id));
        return *d;
    }

    // The changes recorded since `sequence` with that operation.
    std::vector<os::sim::ChangeRecord> changes(std::uint64_t sequence, const std::string& operation) const {
        std::vector<os::sim::ChangeRecord> out;
        for (const auto& c : machine->changesSince(sequence))
            if (c.operation == operation) out.push_back(c);
        return out;
    }

    static std::vector<std::string> logSince(std::uint64_t sequence) {
        std::vector<std::string> lines;
        for (const auto& e : log::Store::shared().since(sequence)) lines.push_back(e.message);
        return lines;
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<DisplaySafety> safety;
    std::shared_ptr<FakePanels> panels;
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend;
    std::shared_ptr<HidingModes> modes;
    std::shared_ptr<RefusingConfiguration> configuration;
    std::shared_ptr<DisplayFeatures> apis;
    ManualTimer* timer = nullptr;
    std::unique_ptr<DisplayManager> manager;
};

} // namespace vistrel::testing_modes
