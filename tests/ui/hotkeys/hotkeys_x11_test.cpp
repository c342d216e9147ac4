// Hot keys on a real X server (the Xorg dummy driver), pressed with xdotool: a recorded
// combination reaches the press handler, and one another X client grabbed first is listed
// as failed and warned about in its row.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <sstream>

#include "os/x11/connection.hpp"
#include "os/x11/event_pump.hpp"
#include "os/x11/x11_global_keys.hpp"
#include "services/common/preferences.hpp"
#include "services/hotkeys/hot_key_manager.hpp"
#include "tests/os/x11/xorg_suite.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/hotkeys/hot_key_recorder.hpp"

using namespace vistrel;
using test::waitFor;

namespace {

const QString kUp = QStringLiteral("brightnessUp");
const QString kDown = QStringLiteral("brightnessDown");

class HotKeysX11Test : public test::XorgSuite {
protected:
    void SetUp() override {
        test::widgetApplication("test_ui_hotkeys_x11");
        ASSERT_NO_FATAL_FAILURE(XorgSuite::SetUp());
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        connection = os::x11::Connection::open(server.displayName().c_str());
        ASSERT_TRUE(connection);
        pump = std::make_unique<os::x11::EventPump>(connection);
        manager = std::make_unique<HotKeyManager>(*prefs, std::make_shared<os::x11::X11GlobalKeys>(connection));
        manager->setPressHandler([this](const QString& key) { presses << key; });
        manager->start({HotKeyManager::kTogglePanel, kUp, kDown});
    }
    void TearDown() override {
        manager.reset();
        pump.reset();
        connection.reset();
    }

    bool press(const std::string& keys) { return server.run({"xdotool", "key", keys}).status == 0; }
    // Changes the keyboard map with xmodmap expressions and waits until the hot keys followed.
    bool remap(const std::vector<std::string>& expressions) {
        int followed = 0;
        const auto connection = QObject::connect(manager.get(), &HotKeyManager::keyboardMapChanged, [&] { ++followed; });
        std::vector<std::string> argv{"xmodmap"};
        for (const auto& e : expressions) {
            argv.push_back("-e");
            argv.push_back(e);
        }
        const bool done = server.run(argv).status == 0 && waitFor([&] { return followed > 0; });
        QObject::disconnect(connection);
        return done;
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::shared_ptr<os::x11::Connection> connection;
    std::unique_ptr<os::x11::EventPump> pump;
    std::unique_ptr<HotKeyManager> manager;
    QStringList presses;
};

TEST_F(HotKeysX11Test, ARecordedCombinationPressedAnywhereReachesTheHandler) {
    HotKeyRecorderRow row(QStringLiteral("Increase Brightness"), kUp, *manager, {});
    row.record(HotKey{0, 0x1800}); // Control-Option-A: Control-Alt-A here
    EXPECT_TRUE(manager->failed().empty());
    EXPECT_TRUE(row.warning().isEmpty());

    ASSERT_TRUE(press("ctrl+alt+a"));
    ASSERT_TRUE(waitFor([&] { return presses.size() == 1; }));
    EXPECT_EQ(presses.front(), kUp);

    // Command is the logo key; Shift counts.
    manager->update(kDown, HotKey{11, 0x300});
    ASSERT_TRUE(press("super+shift+b"));
    ASSERT_TRUE(waitFor([&] { return presses.size() == 2; }));
    EXPECT_EQ(presses.back(), kDown);
    ASSERT_TRUE(press("super+b"));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(presses.size(), 2);

    // A changed combination: the old one is given back, the new one works.
    manager->update(kUp, HotKey{3, 0x1000});
    ASSERT_TRUE(press("ctrl+alt+a"));
    ASSERT_TRUE(press("ctrl+f"));
    ASSERT_TRUE(waitFor([&] { return presses.size() == 3; }));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(presses, (QStringList{kUp, kDown, kUp}));
}

TEST_F(HotKeysX11Test, ACombinationAnotherClientGrabbedFirstIsListedAsFailed) {
    auto otherConnection = os::x11::Connection::open(server.displayName().c_str());
    ASSERT_TRUE(otherConnection);
    os::x11::X11GlobalKeys other(otherConnection);
    ASSERT_TRUE(other.registerHotKey(5, {'k', os::modifiers::control | os::modifiers::alt}, [](os::HotKeyId) {}));

    HotKeyRecorderRow row(QStringLiteral("Increase Brightness"), kUp, *manager, {});
    row.record(HotKey{40, 0x1800}); // Control-Option-K
    EXPECT_EQ(manager->failed(), (HotKeyManager::Map{{kUp, HotKey{40, 0x1800}}}));
    EXPECT_EQ(manager->hotKey(kUp), (HotKey{40, 0x1800}));
    EXPECT_EQ(row.warning(),
              QStringLiteral("Another app already uses this shortcut, so it does nothing here. Choose a different one."));
    // Never reported as working: the press goes to the other client.
    ASSERT_TRUE(press("ctrl+alt+k"));
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(presses.isEmpty());

    // Another combination for the row registers and clears the warning.
    row.record(HotKey{37, 0x1800});
    EXPECT_TRUE(manager->failed().empty());
    EXPECT_TRUE(row.warning().isEmpty());
    ASSERT_TRUE(press("ctrl+alt+l"));
    ASSERT_TRUE(waitFor([&] { return presses == QStringList{kUp}; }));
}

TEST_F(HotKeysX11Test, AShortcutWhoseKeyNoKeyTypesSaysItWaitsUntilTheMapGivesItOne) {
    // No key types F20 (keycode 234 is the one given it later); the map is put back after.
    const auto keymap = server.run({"xmodmap", "-pke"});
    ASSERT_EQ(keymap.status, 0);
    std::vector<std::string> before, cleared;
    std::istringstream lines(keymap.out);
    for (std::string line; std::getline(lines, line);) {
        if ((line + ' ').find(" F20 ") == std::string::npos && line.rfind("keycode 234 ", 0) != 0) continue;
        before.push_back(line);
        cleared.push_back(line.substr(0, line.find('=') + 1));
    }
    ASSERT_TRUE(remap(cleared));

    const QString waits = QStringLiteral(
        "No key on the keyboard types this yet. The shortcut waits, and works as soon as a keyboard key types it.");
    HotKeyRecorderRow row(QStringLiteral("Increase Brightness"), kUp, *manager, {});
    row.show();
    row.record(HotKey{0x5A, 0x1000}); // Control-F20
    EXPECT_TRUE(manager->failed().empty()) << "taken: it is held as soon as a key types it";
    EXPECT_TRUE(manager->waitsForKey(kUp));
    EXPECT_EQ(row.warning(), waits);

    // The map gives F20 a key: the note goes and the shortcut works.
    ASSERT_TRUE(remap({"keycode 234 = F20"}));
    EXPECT_FALSE(manager->waitsForKey(kUp));
    EXPECT_TRUE(row.warning().isEmpty());
    ASSERT_TRUE(press("ctrl+F20"));
    ASSERT_TRUE(waitFor([&] { return presses == QStringList{kUp}; }));

    // The key goes again: the row says so again, without being touched.
    ASSERT_TRUE(remap({"keycode 234 ="}));
    EXPECT_EQ(row.warning(), waits);
    ASSERT_TRUE(remap(before));
}

} // namespace
