// The hot-key manager over the simulated machine's global keys: loading, registering,
// the failed list and when it is tried again, owners, and presses.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/common/log.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "services/common/preferences.hpp"
#include "services/hotkeys/hot_key_manager.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;
using test::waitFor;

namespace {

const QString kUp = QStringLiteral("brightnessUp");
const QString kDown = QStringLiteral("brightnessDown");
const QString kMute = QStringLiteral("mute");
const HotKey kCmdShiftA{0, 0x300};
const HotKey kCtrlF1{122, 0x1000};
const HotKey kOptB{11, 0x800};

class HotKeyManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::coreApplication("test_services_hotkeys");
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        keys = std::make_shared<os::sim::SimGlobalKeys>();
    }
    void makeManager() {
        manager = std::make_unique<HotKeyManager>(*prefs, keys);
        manager->setPressHandler([this](const QString& key) { presses << key; });
    }
    bool press(const HotKey& hotKey) { return keys->press(*hotKey.combination()); }
    os::HotKeyId id(const QString& key) const { return *manager->identifier(key); }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::shared_ptr<os::sim::SimGlobalKeys> keys;
    std::unique_ptr<HotKeyManager> manager;
    QStringList presses;
};

TEST_F(HotKeyManagerTest, StartLoadsTheManagedKeysAndAPressReachesTheHandlerLater) {
    HotKey::save(kCmdShiftA, kUp, *prefs);
    HotKey::save(kCtrlF1, QStringLiteral("notManaged"), *prefs);
    makeManager();
    manager->start({HotKeyManager::kTogglePanel, kUp, kDown});
    EXPECT_EQ(manager->hotKeys(), (HotKeyManager::Map{{kUp, kCmdShiftA}}));
    EXPECT_TRUE(manager->failed().empty());
    EXPECT_EQ(keys->registeredCombination(id(kUp)), kCmdShiftA.combination());
    EXPECT_EQ(keys->registeredIds().size(), 1u);

    ASSERT_TRUE(press(kCmdShiftA));
    // Never inside the global-keys layer's callback.
    EXPECT_TRUE(presses.isEmpty());
    ASSERT_TRUE(waitFor([&] { return presses.size() == 1; }));
    EXPECT_EQ(presses.front(), kUp);
    EXPECT_FALSE(press(kCtrlF1));
}

TEST_F(HotKeyManagerTest, ChangingAndRemovingKeepTheKeysIdentifier) {
    makeManager();
    manager->start({kUp, kDown});
    EXPECT_FALSE(manager->identifier(kUp));
    manager->update(kUp, kCmdShiftA);
    manager->update(kDown, kCtrlF1);
    const os::HotKeyId upId = id(kUp);
    EXPECT_EQ(upId, 1u);
    EXPECT_EQ(id(kDown), 2u);
    EXPECT_EQ(HotKey::load(kUp, *prefs), kCmdShiftA);

    const int unregisteredBefore = keys->unregistrationCount();
    manager->update(kUp, kOptB);
    EXPECT_EQ(keys->unregistrationCount(), unregisteredBefore + 1);
    EXPECT_EQ(keys->registeredCombination(upId), kOptB.combination());
    EXPECT_FALSE(press(kCmdShiftA));

    // An update to the same combination leaves the registration as it is.
    const int registeredBefore = keys->registrationCount();
    manager->update(kUp, kOptB);
    EXPECT_EQ(keys->registrationCount(), registeredBefore);

    manager->update(kUp, std::nullopt);
    EXPECT_FALSE(manager->hotKey(kUp));
    EXPECT_FALSE(keys->isRegistered(upId));
    EXPECT_FALSE(prefs->contains(QStringLiteral("hotkey.brightnessUp.keyCode")));
    manager->update(kUp, kCmdShiftA);
    EXPECT_EQ(id(kUp), upId);
    EXPECT_EQ(keys->registeredCombination(upId), kCmdShiftA.combination());

    // A key the manager does not manage is saved and nothing more.
    manager->update(kMute, kCtrlF1);
    EXPECT_EQ(HotKey::load(kMute, *prefs), kCtrlF1);
    EXPECT_FALSE(manager->hotKey(kMute));
}

TEST_F(HotKeyManagerTest, FailedStaysUntilItsKeyChanges) {
    keys->occupy(*kCmdShiftA.combination());
    makeManager();
    int failedSignals = 0;
    QObject::connect(manager.get(), &HotKeyManager::failedChanged, [&] { ++failedSignals; });
    manager->start({kUp, kDown, kMute});

    manager->update(kUp, kCmdShiftA);
    EXPECT_EQ(manager->failed(), (HotKeyManager::Map{{kUp, kCmdShiftA}}));
    EXPECT_EQ(manager->hotKey(kUp), kCmdShiftA); // kept, and saved
    EXPECT_EQ(HotKey::load(kUp, *prefs), kCmdShiftA);
    EXPECT_EQ(failedSignals, 1);

    // Another key's change neither drops the failure nor tries it again.
    const int registeredBefore = keys->registrationCount();
    manager->update(kDown, kCtrlF1);
    EXPECT_EQ(manager->failed().count(kUp), 1u);
    EXPECT_EQ(keys->registrationCount(), registeredBefore + 1);
    EXPECT_EQ(failedSignals, 1);

    // A different combination for it: gone from the list, and back when that one fails too.
    manager->update(kUp, kOptB);
    EXPECT_TRUE(manager->failed().empty());
    EXPECT_TRUE(keys->isRegistered(id(kUp)));
    keys->occupy(*HotKey{12, 0x100}.combination());
    manager->update(kUp, HotKey{12, 0x100});
    EXPECT_EQ(manager->failed(), (HotKeyManager::Map{{kUp, HotKey{12, 0x100}}}));

    // Removing the combination removes its failure.
    manager->update(kUp, std::nullopt);
    EXPECT_TRUE(manager->failed().empty());

    // A key code with no key on this machine cannot be registered either.
    manager->update(kMute, HotKey{10, 0x100});
    EXPECT_EQ(manager->failed().count(kMute), 1u);
}

TEST_F(HotKeyManagerTest, AMachineWithoutGlobalKeysListsEveryCombinationAsFailed) {
    HotKey::save(kCmdShiftA, kUp, *prefs);
    keys->setAvailable(false);
    makeManager();
    manager->start({kUp});
    EXPECT_EQ(manager->failed(), (HotKeyManager::Map{{kUp, kCmdShiftA}}));

    HotKeyManager without(*prefs, nullptr);
    without.start({kUp});
    EXPECT_EQ(without.failed(), (HotKeyManager::Map{{kUp, kCmdShiftA}}));
}

TEST_F(HotKeyManagerTest, OwnerNamesPanicOrTheKeyThatHasTheCombination) {
    makeManager();
    manager->start({HotKeyManager::kTogglePanel, kUp});
    manager->update(HotKeyManager::kTogglePanel, kCtrlF1);
    EXPECT_EQ(manager->owner(kCtrlF1), HotKeyManager::kTogglePanel);
    EXPECT_EQ(manager->owner(HotKey::panic()), HotKeyManager::kPanicOwner);
    EXPECT_FALSE(manager->owner(kOptB));
    // Escape with other modifiers is not the panic combination.
    EXPECT_FALSE(manager->owner(HotKey{53, 0x1000}));
}

TEST_F(HotKeyManagerTest, OnlyIdentifiersItHasRegisteredNowArePresses) {
    makeManager();
    manager->start({kUp, kDown});
    manager->update(kUp, kCmdShiftA);
    manager->update(kDown, kCtrlF1);
    const os::HotKeyId downId = id(kDown);
    manager->update(kDown, std::nullopt);

    // The panic identifier, an identifier never handed out and one whose key lost its
    // combination are not presses of any key.
    for (os::HotKeyId stray : {os::kPanicHotKeyId, 0u, 77u, downId}) manager->pressed(stray);
    manager->pressed(id(kUp));
    ASSERT_TRUE(waitFor([&] { return !presses.isEmpty(); }));
    waitFor([] { return false; }, 50);
    EXPECT_EQ(presses, QStringList{kUp});
}

TEST_F(HotKeyManagerTest, StoredCombinationsKeepTheShortcutsPagesRules) {
    // What a hand-edited preferences file may hold: only what the page could record loads.
    const QString kPanel = HotKeyManager::kTogglePanel;
    struct Stored {
        QString key;
        HotKey hotKey;
        const char* line; // the log line, or nothing when it loads
    };
    const Stored stored[] = {
        {kPanel, HotKey{0, 0}, "stored hot key of togglePanel ignored: it needs control, alt or super"},
        {kUp, HotKey{0, 0x200}, "stored hot key of brightnessUp ignored: it needs control, alt or super"},
        {kDown, HotKey::panic(), "stored hot key of brightnessDown ignored: it is the panic key"},
        {kMute, HotKey{53, 0x1000}, "stored hot key of mute ignored: escape is never a hot key"},
        {QStringLiteral("volumeUp"), kCtrlF1, nullptr},
        {QStringLiteral("volumeDown"), kCtrlF1, "stored hot key of volumeDown ignored: volumeUp has it"},
        {QStringLiteral("invertColors"), kOptB, nullptr},
    };
    QStringList names;
    for (const Stored& s : stored) {
        HotKey::save(s.hotKey, s.key, *prefs);
        names << s.key;
    }
    log::Store::shared().setMirrorToStderr(false);
    const auto seq = log::Store::shared().lastSequence();
    makeManager();
    manager->start(names);

    EXPECT_EQ(manager->hotKeys(), (HotKeyManager::Map{{QStringLiteral("volumeUp"), kCtrlF1},
                                                      {QStringLiteral("invertColors"), kOptB}}));
    EXPECT_TRUE(manager->failed().empty());
    std::vector<std::string> lines;
    for (const auto& entry : log::Store::shared().since(seq)) lines.push_back(entry.message);
    for (const Stored& s : stored) {
        if (s.line) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), s.line), lines.end()) << s.line;
        }
    }
    // Nothing took the plain A key or the panic key from the keyboard.
    EXPECT_EQ(keys->registeredIds().size(), 2u);
    EXPECT_FALSE(press(HotKey{0, 0}));
    EXPECT_FALSE(press(HotKey{0, 0x200}));
    EXPECT_FALSE(press(HotKey::panic()));
    // Left stored as they were.
    EXPECT_EQ(HotKey::load(kUp, *prefs), (HotKey{0, 0x200}));

    // The same rule holds for a change: refused, nothing saved.
    manager->update(kUp, HotKey{11, 0});
    manager->update(kDown, HotKey::panic());
    EXPECT_FALSE(manager->hotKey(kUp));
    EXPECT_FALSE(manager->hotKey(kDown));
    EXPECT_EQ(HotKey::load(kDown, *prefs), HotKey::panic());
    EXPECT_EQ(keys->registeredIds().size(), 2u);
}

} // namespace
