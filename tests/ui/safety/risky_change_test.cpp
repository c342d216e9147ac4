// A risky change on the simulated machine, end to end: a mode switch applied for the
// session, confirmed through the real panels, kept, reverted or panicked with sim keys.

#include "ui/safety/countdown_panel.hpp"

#include "core/common/log.hpp"
#include "os/backend.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/common/preferences.hpp"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vistrel;

namespace {

// Applies a mode to one simulated display and checks which mode is left once the change has been
// answered. The fixture's switchMode commits the mode and gives DisplaySafety one callback that
// undoes it and one that makes it permanent. The tests then answer with a panel button, simulated
// keys, ticks or a direct call, and read the mode back from the same backend. A new machine is
// made for each test, and SetUp insists that it starts on mode 3.
constexpr DisplayId kBuiltIn = 1;

class RiskyChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::Store::shared().setMirrorToStderr(false);
        ASSERT_TRUE(dir.isValid());
        machine = os::sim::Machine::create(os::sim::defaultRig());
        backend = machine->backend();
        keys = std::make_shared<os::sim::SimGlobalKeys>();
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        host = std::make_shared<CountdownPanels>();
        safety = std::make_unique<DisplaySafety>(*prefs, keys);
        safety->setPanelHost(host);
        original = backend->modes->currentMode(kBuiltIn).value_or(-1);
        ASSERT_EQ(original, 3);
    }
    void TearDown() override {
        safety.reset();
        host.reset();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The && chain stops at the first step that fails: with no transaction, or with the mode
    // refused, complete is not called and the result is false.
    bool setMode(std::int64_t mode, os::ConfigScope scope) {
        auto transaction = backend->configuration->begin();
        return transaction && transaction->setMode(kBuiltIn, mode) && transaction->complete(scope);
    }

    // What a mode switch does: apply for the session, then ask.
    void switchMode(std::int64_t mode) {
        ASSERT_TRUE(setMode(mode, os::ConfigScope::session));
        // The way back is the mode read in SetUp, not the one current at this call, so the tests
        // put the display on mode 3 before each switchMode(2).
        const std::int64_t previous = original;
        safety->confirm(
            "Built-in Display: 1280 × 800", "mode:built-in:1280x800:true:60",
            [this, previous] { return setMode(previous, os::ConfigScope::session); },
            [this, mode] { setMode(mode, os::ConfigScope::permanent); });
    }
    std::int64_t current() { return backend->modes->currentMode(kBuiltIn).value_or(-1); }
    static void settle() {
        // processEvents does not deliver deferred deletions, so they are sent separately.
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dir;
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend;
    std::shared_ptr<os::sim::SimGlobalKeys> keys;
    std::unique_ptr<Preferences> prefs;
    std::shared_ptr<CountdownPanels> host;
    std::unique_ptr<DisplaySafety> safety;
    std::int64_t original = -1;
};

} // namespace

TEST_F(RiskyChangeTest, KeepKeepsGoBackAndTimeOutRevert) {
    switchMode(2);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(host->panelCount(), static_cast<int>(QGuiApplication::screens().size()));
    QTest::mouseClick(host->panels().front()->keepButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(current(), 2);
    EXPECT_TRUE(safety->keptChanges().contains("mode:built-in:1280x800:true:60"));

    // Kept before: switching to it again asks nothing.
    ASSERT_TRUE(setMode(3, os::ConfigScope::session));
    switchMode(2);
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(host->panelCount(), 0);

    // With the change still on the kept list, the next switch would ask nothing and Escape would
    // have nothing to undo.
    prefs->remove(DisplaySafety::kKeptChangesKey);
    ASSERT_TRUE(setMode(3, os::ConfigScope::session));
    switchMode(2);
    keys->press(os::keys::escape); // Escape while another program has the focus
    settle();
    EXPECT_EQ(current(), 3);

    switchMode(2);
    // Ticking by hand runs the whole countdown out without waiting; the last tick takes mode 2
    // back to 3.
    for (int i = 0; i < DisplaySafety::kCountdownSeconds; ++i) safety->tick();
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(host->panelCount(), 0);
}

TEST_F(RiskyChangeTest, PanicRevertsThePendingModeAndRunsTheActions) {
    int actions = 0;
    safety->appendPanicAction([&] { ++actions; });
    switchMode(2);
    EXPECT_TRUE(keys->press(DisplaySafety::kPanicCombination));
    settle();
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(keys->isRegistered(os::kPanicHotKeyId));
}

TEST_F(RiskyChangeTest, ARevertThatFailsIsLoggedAndCleared) {
    // The log store is shared by the whole process, so the search below is limited to entries
    // since this point.
    const auto seq = log::Store::shared().lastSequence();
    switchMode(2);
    // The undo callback now calls setMode for a display that is gone. The pending change must
    // still be cleared, or the panels and the panic key would stay.
    ASSERT_TRUE(machine->unplug(kBuiltIn)); // the display goes away before the answer
    safety->resolvePending(false);
    settle();
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(host->panelCount(), 0);
    EXPECT_FALSE(keys->isRegistered(os::kPanicHotKeyId));
    bool logged = false;
    for (const auto& entry : log::Store::shared().since(seq)) {
        logged |= entry.message == "display change could not be undone: Built-in Display: 1280 × 800";
    }
    EXPECT_TRUE(logged);
}
