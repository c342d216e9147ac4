// Global keys on a real Xorg dummy server, pressed with xdotool (XTEST).

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/common/log.hpp"
#include "os/keys/global_keys.hpp"
#include "os/x11/connection.hpp"
#include "os/x11/event_pump.hpp"
#include "os/x11/x11_global_keys.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/os/x11/xorg_suite.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;
using vistrel::test::waitFor;
using vistrel::test::XorgDummy;

namespace {

// Checks X11GlobalKeys from the outside: xdotool sends key presses to the test server as a
// separate process, and the callbacks record what arrives. Presses travel through the server, so a
// test waits with waitFor for an expected count. Where nothing should arrive, it waits on a
// condition that is never true and then checks that the count has not moved. Tests about competing
// programs open a second connection, because the server settles grabs between clients. The
// keyboard map tests change the map with xmodmap and go on once the log says that the change was
// followed.
class X11KeysTest : public test::XorgSuite {
protected:
    void SetUp() override {
        test::coreApplication("test_os_x11");
        // A fatal failure in the base only returns from the base, so it is checked here; otherwise
        // setup would go on to a server that did not start.
        ASSERT_NO_FATAL_FAILURE(XorgSuite::SetUp());
        connection = os::x11::Connection::open(server.displayName().c_str());
        ASSERT_TRUE(connection);
        pump = std::make_unique<os::x11::EventPump>(connection);
        keys = std::make_unique<os::x11::X11GlobalKeys>(connection);
    }

    // True means that xdotool ran, not that a handler has been called, so callers still have to
    // wait. The parameter hides the member of the same name.
    bool press(const std::string& keys) { return server.run({"xdotool", "key", keys}).status == 0; }

    // Members are destroyed in reverse order: the keys go first, then the pump, then this
    // reference to the connection they were built on.
    std::shared_ptr<os::x11::Connection> connection;
    std::unique_ptr<os::x11::EventPump> pump;
    std::unique_ptr<os::x11::X11GlobalKeys> keys;
};

const os::KeyCombination kPanic{os::keys::escape, os::modifiers::control | os::modifiers::alt | os::modifiers::super};

TEST_F(X11KeysTest, PanicCombinationArrivesWhateverTheLockKeys) {
    std::vector<os::HotKeyId> pressed;
    ASSERT_TRUE(keys->registerHotKey(os::kPanicHotKeyId, kPanic, [&](os::HotKeyId id) { pressed.push_back(id); }));
    EXPECT_TRUE(keys->isRegistered(os::kPanicHotKeyId));

    ASSERT_TRUE(press("ctrl+alt+super+Escape"));
    ASSERT_TRUE(waitFor([&] { return pressed.size() == 1; }));
    EXPECT_EQ(pressed.front(), os::kPanicHotKeyId);

    // With Num Lock and Caps Lock on it still matches.
    ASSERT_TRUE(press("Num_Lock"));
    // The locks set bits of their own in the modifier state, and an X key grab matches that state
    // exactly. A grab for Control-Alt-Super alone would miss the next press.
    ASSERT_TRUE(press("Caps_Lock"));
    ASSERT_TRUE(press("ctrl+alt+super+Escape"));
    ASSERT_TRUE(waitFor([&] { return pressed.size() == 2; }));

    // Escape alone, or with other modifiers, is not the combination.
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(press("ctrl+Escape"));
    // Gives a wrong match 300 ms to show up before the count is checked.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(pressed.size(), 2u);

    ASSERT_TRUE(keys->unregisterHotKey(os::kPanicHotKeyId));
    // The id is gone after the first call, so a second one has nothing to release and says so.
    EXPECT_FALSE(keys->unregisterHotKey(os::kPanicHotKeyId));
    ASSERT_TRUE(press("ctrl+alt+super+Escape"));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(pressed.size(), 2u);
}

TEST_F(X11KeysTest, CombinationHeldByAnotherProgramIsRefused) {
    // Another client (a connection of its own) grabs Control-Alt-Super-Escape first.
    auto otherConnection = os::x11::Connection::open(server.displayName().c_str());
    ASSERT_TRUE(otherConnection);
    auto other = std::make_unique<os::x11::X11GlobalKeys>(otherConnection);
    // X refuses a key and modifier grab only when a different client holds it, so the rival needs
    // its own connection. Its id 7 has no bearing on the ids used by keys.
    ASSERT_TRUE(other->registerHotKey(7, kPanic, [](os::HotKeyId) {}));

    EXPECT_FALSE(keys->registerHotKey(os::kPanicHotKeyId, kPanic, [](os::HotKeyId) {}));
    EXPECT_FALSE(keys->isRegistered(os::kPanicHotKeyId));
    // A refused grab leaves the other program's grab alone.
    EXPECT_TRUE(other->isRegistered(7));
    // Asking again must fail the same way: the first refusal may not leave the id or the
    // combination half registered.
    EXPECT_FALSE(keys->registerHotKey(os::kPanicHotKeyId, kPanic, [](os::HotKeyId) {}));

    // Once the other program lets go, the registration works.
    other.reset();
    // The rival's key object and its connection are both dropped, so no grab of that client
    // remains on the server.
    otherConnection.reset();
    EXPECT_TRUE(keys->registerHotKey(os::kPanicHotKeyId, kPanic, [](os::HotKeyId) {}));
}

TEST_F(X11KeysTest, ReRegisteringReplacesTheCombination) {
    std::vector<os::HotKeyId> pressed;
    auto record = [&](os::HotKeyId id) { pressed.push_back(id); };
    ASSERT_TRUE(keys->registerHotKey(1, {'d', os::modifiers::control | os::modifiers::alt}, record));
    // The same id with a new combination: the registration moves from d to e rather than adding a
    // second one.
    ASSERT_TRUE(keys->registerHotKey(1, {'e', os::modifiers::control | os::modifiers::alt}, record));
    // The same combination under a second id is taken.
    EXPECT_FALSE(keys->registerHotKey(2, {'e', os::modifiers::control | os::modifiers::alt}, record));
    // The old combination is pressed first, so a grab left on d would show up as an extra entry
    // before the one from e.
    ASSERT_TRUE(press("ctrl+alt+d"));
    ASSERT_TRUE(press("ctrl+alt+e"));
    ASSERT_TRUE(waitFor([&] { return !pressed.empty(); }));
    // The wait above ends at the first entry; this one leaves room for a second that should not
    // come.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(pressed, (std::vector<os::HotKeyId>{1}));
}

TEST_F(X11KeysTest, ReturnAndEscapeAreObservedWithoutBeingTaken) {
    // Observing depends on XInput 2.2, and a negative opcode means that the server does not offer
    // it. The test then fails rather than being skipped.
    if (os::x11::xinputOpcode(*connection) < 0) GTEST_FAIL() << "the server lacks XInput 2.2";
    std::vector<std::pair<os::KeyCode, os::Modifiers>> seen;
    const auto observer = keys->observeKeys({os::keys::returnKey, os::keys::escape},
                                            [&](os::KeyCode key, os::Modifiers mods) { seen.push_back({key, mods}); });
    // 0 is no valid observer id; it means that observing could not start.
    ASSERT_NE(observer, 0u);
    ASSERT_TRUE(press("Return"));
    // A key outside the requested list, pressed between the two listed ones: it would shift
    // seen[1] if it were reported.
    ASSERT_TRUE(press("a"));
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0].first, os::keys::returnKey);
    EXPECT_EQ(seen[1].first, os::keys::escape);

    keys->stopObserving(observer);
    ASSERT_TRUE(press("Return"));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(X11KeysTest, HeldModifiers) {
    auto held = keys->heldModifiers();
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, os::modifiers::none);
    ASSERT_EQ(server.run({"xdotool", "keydown", "ctrl"}).status, 0);
    // heldModifiers() returns an optional, and an empty one equals no value, so a failed query
    // keeps the wait going instead of passing.
    ASSERT_TRUE(waitFor([&] { return keys->heldModifiers() == os::modifiers::control; }));
    // xdotool leaves Control down after it exits, so it has to be released explicitly.
    ASSERT_EQ(server.run({"xdotool", "keyup", "ctrl"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return keys->heldModifiers() == os::modifiers::none; }));
}

// The keyboard map changed with xmodmap: waits until this connection has followed it.
class MapChange {
public:
    explicit MapChange(XorgDummy& server) : server_(server) { log::Store::shared().setMirrorToStderr(false); }
    // Gives xmodmap all expressions in one run, each behind its own -e, then waits for the log
    // entry that tells of the new map. Pressing a key earlier could meet grabs still placed by the
    // old map. False means that xmodmap failed or the entry did not come in time.
    bool apply(const std::vector<std::string>& expressions) {
        // Read before xmodmap runs, so the entry cannot slip past, and an entry from an earlier
        // change is not taken for this one.
        const auto seq = log::Store::shared().lastSequence();
        std::vector<std::string> argv{"xmodmap"};
        for (const auto& e : expressions) {
            argv.push_back("-e");
            argv.push_back(e);
        }
        if (server_.run(argv).status != 0) return false;
        return waitFor([&] {
            for (const auto& entry : log::Store::shared().since(seq))
                if (entry.message == "keyboard map changed: hot keys and media keys follow it") return true;
            return false;
        });
    }

private:
    XorgDummy& server_;
};

TEST_F(X11KeysTest, GrabsFollowTheKeyboardMap) {
    // Keys the dummy keyboard does not have until the map gives them one, as a laptop's
    // keyboard daemon or xmodmap does after the program started.
    MapChange map(server);
    // Empties the four key codes, so that the test starts with no symbol on them whatever the
    // server had there.
    ASSERT_EQ(server.run({"xmodmap", "-e", "keycode 232 =", "-e", "keycode 233 =", "-e", "keycode 234 =", "-e",
                          "keycode 235 ="})
                  .status,
              0);
    constexpr os::KeyCode kF20 = 0xffd1;
    std::vector<os::HotKeyId> pressed;
    std::vector<os::MediaKey> media;
    int followed = 0;
    keys->setKeyboardChangedHandler([&] { ++followed; });
    ASSERT_TRUE(keys->registerHotKey(4, {kF20, os::modifiers::control}, [&](os::HotKeyId id) { pressed.push_back(id); }))
        << "held once a key types it";
    // Registering succeeded although no key types F20 yet; the id is kept and waits for one. An
    // unknown id is not waiting.
    EXPECT_TRUE(keys->waitsForKey(4));
    EXPECT_FALSE(keys->waitsForKey(5)) << "not registered";
    // Counts only the key going down, so one press with its release makes one entry.
    ASSERT_TRUE(keys->takeMediaKeys([&](os::MediaKey key, bool down, os::Modifiers) {
        if (down) media.push_back(key);
        return true;
    }));

    ASSERT_TRUE(map.apply({"keycode 232 = XF86MonBrightnessDown", "keycode 234 = F20"}));
    EXPECT_FALSE(keys->waitsForKey(4));
    // One xmodmap run with two expressions may be announced more than once, so only a lower limit
    // is checked.
    EXPECT_GE(followed, 1) << "the owner hears that the map changed";
    ASSERT_TRUE(press("XF86MonBrightnessDown"));
    ASSERT_TRUE(press("ctrl+F20"));
    ASSERT_TRUE(waitFor([&] { return media.size() == 1 && pressed.size() == 1; }));
    EXPECT_EQ(media.front(), os::MediaKey::brightnessDown);
    EXPECT_EQ(pressed.front(), 4u);

    // The symbol moves to another key: the grab moves with it.
    ASSERT_TRUE(map.apply({"keycode 234 =", "keycode 235 = F20", "keycode 232 =", "keycode 233 = XF86MonBrightnessDown"}));
    // The press names the symbol, not the key code, so it now lands on code 235, and the
    // brightness key below on 233. Grabs left on 234 and 232 would miss both.
    ASSERT_TRUE(press("ctrl+F20"));
    ASSERT_TRUE(press("XF86MonBrightnessDown"));
    ASSERT_TRUE(waitFor([&] { return media.size() == 2 && pressed.size() == 2; }));

    // Released keys are given back whatever the map did meanwhile.
    keys->setKeyboardChangedHandler({});
    // The handler was emptied first because it refers to a local counter, while keys lives on
    // until the fixture is destroyed.
    keys->releaseMediaKeys();
    ASSERT_TRUE(keys->unregisterHotKey(4));
    auto otherConnection = os::x11::Connection::open(server.displayName().c_str());
    ASSERT_TRUE(otherConnection);
    os::x11::X11GlobalKeys other(otherConnection);
    // A second client can take these combinations only if the server holds no grab of the first
    // one on the current key codes.
    EXPECT_TRUE(other.registerHotKey(1, {kF20, os::modifiers::control}, [](os::HotKeyId) {}));
    EXPECT_TRUE(other.takeMediaKeys([](os::MediaKey, bool, os::Modifiers) { return true; }));
    ASSERT_TRUE(map.apply({"keycode 233 =", "keycode 235 ="}));
}

TEST_F(X11KeysTest, PausedHotKeysLetTheirKeysThroughAndAreHeldAgainOnResuming) {
    std::vector<os::HotKeyId> pressed;
    auto record = [&](os::HotKeyId id) { pressed.push_back(id); };
    ASSERT_TRUE(keys->registerHotKey(1, {'d', os::modifiers::control | os::modifiers::alt}, record));
    keys->pauseHotKeys(true);
    EXPECT_TRUE(keys->hotKeysPaused());
    // Pausing gives up the grab but not the registration, so the id still counts as registered.
    EXPECT_TRUE(keys->isRegistered(1));
    // Registered while paused: taken, and another program may grab neither key meanwhile.
    ASSERT_TRUE(keys->registerHotKey(os::kPanicHotKeyId, kPanic, record));
    {
        auto otherConnection = os::x11::Connection::open(server.displayName().c_str());
        ASSERT_TRUE(otherConnection);
        // This connection needs a pump of its own, because its handler is expected to be called.
        os::x11::EventPump otherPump(otherConnection);
        os::x11::X11GlobalKeys other(otherConnection);
        std::vector<os::HotKeyId> elsewhere;
        ASSERT_TRUE(other.registerHotKey(9, {'d', os::modifiers::control | os::modifiers::alt},
                                         [&](os::HotKeyId id) { elsewhere.push_back(id); }))
            << "the key is free while paused";
        ASSERT_TRUE(press("ctrl+alt+d"));
        // The press reaches the other client, so the paused one really let the key go. Its grab
        // ends with this block, which must happen before resuming, or control-alt-d could not be
        // held again.
        ASSERT_TRUE(waitFor([&] { return elsewhere.size() == 1; }));
    }
    ASSERT_TRUE(press("ctrl+alt+super+Escape"));
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(pressed.empty());

    // Resuming has to grab both combinations: the one released by the pause and the one registered
    // during it.
    keys->pauseHotKeys(false);
    ASSERT_TRUE(press("ctrl+alt+d"));
    ASSERT_TRUE(press("ctrl+alt+super+Escape"));
    ASSERT_TRUE(waitFor([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (std::vector<os::HotKeyId>{1, os::kPanicHotKeyId}));
}

} // namespace
