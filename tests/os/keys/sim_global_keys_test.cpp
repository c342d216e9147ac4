/*
 * Exercises the simulated global keyboard, where press plays the user and its result tells whether
 * a hot key took the press. Hot keys match one exact combination and take it, while observers
 * watch chosen keys under any modifiers and take nothing. Registration can fail because the
 * combination is occupied, already registered, or the whole service is unavailable. Handlers run
 * inside press, so they may change the registrations that press is working through.
 */
#include "os/keys/sim_global_keys.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vistrel::os;
using vistrel::os::sim::SimGlobalKeys;

namespace {
constexpr KeyCombination kPanic{keys::escape, modifiers::control | modifiers::alt | modifiers::super};
}

TEST(SimGlobalKeys, HotKeyRunsOnlyForItsExactCombination) {
    SimGlobalKeys keys;
    std::vector<HotKeyId> pressed;
    ASSERT_TRUE(keys.registerHotKey(kPanicHotKeyId, kPanic, [&](HotKeyId id) { pressed.push_back(id); }));
    EXPECT_TRUE(keys.isRegistered(kPanicHotKeyId));

    EXPECT_FALSE(keys.press(keys::escape));                                        // plain Escape
    EXPECT_FALSE(keys.press(keys::escape, modifiers::control | modifiers::alt));  // one modifier short
    // The modifiers are compared as a whole set, so an extra Shift spoils the match just as a
    // missing Super does.
    EXPECT_FALSE(keys.press(keys::escape, kPanic.modifiers | modifiers::shift));  // one too many
    EXPECT_TRUE(pressed.empty());

    EXPECT_TRUE(keys.press(kPanic));
    EXPECT_EQ(pressed, std::vector<HotKeyId>{kPanicHotKeyId});

    // Modifiers held down count as part of the press.
    keys.setHeldModifiers(modifiers::control | modifiers::alt);
    EXPECT_TRUE(keys.press(keys::escape, modifiers::super));
    EXPECT_EQ(pressed.size(), 2u);

    EXPECT_TRUE(keys.unregisterHotKey(kPanicHotKeyId));
    // The first call removed the id, so the second finds nothing and says so.
    EXPECT_FALSE(keys.unregisterHotKey(kPanicHotKeyId));
    keys.setHeldModifiers(modifiers::none);
    EXPECT_FALSE(keys.press(kPanic));
    EXPECT_EQ(pressed.size(), 2u);
}

TEST(SimGlobalKeys, RegistrationFailsHonestly) {
    SimGlobalKeys keys;
    const auto noop = [](HotKeyId) {};

    keys.occupy(kPanic);
    EXPECT_FALSE(keys.registerHotKey(kPanicHotKeyId, kPanic, noop)) << "held by another program";
    EXPECT_FALSE(keys.isRegistered(kPanicHotKeyId));

    const KeyCombination other{'p', modifiers::control};
    ASSERT_TRUE(keys.registerHotKey(1, other, noop));
    EXPECT_FALSE(keys.registerHotKey(2, other, noop)) << "one combination, one registration";
    // Id 1 moves from Control-P to Control-Q; an id has one combination at a time.
    EXPECT_TRUE(keys.registerHotKey(1, {'q', modifiers::control}, noop)) << "re-registering an id replaces it";
    EXPECT_EQ(keys.registeredCombination(1), (KeyCombination{'q', modifiers::control}));

    SimGlobalKeys none;
    none.setAvailable(false);
    EXPECT_FALSE(none.registerHotKey(1, other, noop));
    // An observer id of 0 means that observing failed, so real ids are never 0.
    EXPECT_EQ(none.observeKeys({keys::escape}, [](KeyCode, Modifiers) {}), 0u);
    // No value means that the modifiers can't be read, which is different from modifiers::none,
    // where none are held.
    EXPECT_FALSE(none.heldModifiers().has_value());
}

TEST(SimGlobalKeys, ObserversSeeKeysWithoutTakingThem) {
    SimGlobalKeys keys;
    std::vector<std::pair<KeyCode, Modifiers>> seen;
    const ObserverId observer = keys.observeKeys({keys::escape, keys::returnKey},
                                                 [&](KeyCode key, Modifiers mods) { seen.emplace_back(key, mods); });
    ASSERT_NE(observer, 0u);

    EXPECT_FALSE(keys.press(keys::returnKey, modifiers::shift)) << "an observed key still reaches the focused program";
    EXPECT_FALSE(keys.press('a'));
    bool hotKeyRan = false;
    ASSERT_TRUE(keys.registerHotKey(kPanicHotKeyId, kPanic, [&](HotKeyId) { hotKeyRan = true; }));
    // The hot key takes the press, yet the observer of Escape is told as well, which gives the
    // second entry in expected.
    EXPECT_TRUE(keys.press(kPanic));
    EXPECT_TRUE(hotKeyRan);

    // The press of 'a' is absent, as it was not among the observed keys.
    const decltype(seen) expected{{keys::returnKey, modifiers::shift}, {keys::escape, kPanic.modifiers}};
    EXPECT_EQ(seen, expected);

    keys.stopObserving(observer);
    EXPECT_EQ(keys.observerCount(), 0u);
    keys.press(keys::escape);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(SimGlobalKeys, HandlersMayChangeRegistrationsWhileTheyRun) {
    SimGlobalKeys keys;
    // Declared before the call because the handler captures it by reference and reads it only when
    // it runs, after the id has been assigned.
    ObserverId observer = 0;
    observer = keys.observeKeys({keys::escape}, [&](KeyCode, Modifiers) { keys.stopObserving(observer); });
    ASSERT_TRUE(keys.registerHotKey(kPanicHotKeyId, kPanic, [&](HotKeyId id) { keys.unregisterHotKey(id); }));
    // Both handlers remove themselves during this press. It must finish without using the removed
    // entries and still report the press as taken.
    EXPECT_TRUE(keys.press(kPanic));
    EXPECT_FALSE(keys.isRegistered(kPanicHotKeyId));
    EXPECT_EQ(keys.observerCount(), 0u);
}

TEST(GlobalKeys, DescribesCombinations) {
    EXPECT_EQ(describe(kPanic), "Control-Alt-Super-Escape");
    // The flags carry no order, so describe sets its own: Control comes before Shift although
    // Shift is written first here.
    EXPECT_EQ(describe({'b', modifiers::shift | modifiers::control}), "Control-Shift-B");
    EXPECT_EQ(describe({keys::returnKey, modifiers::none}), "Return");
}
