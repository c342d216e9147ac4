/*
 * Sends JSON commands to the simulated keyboard and checks both the reply and what the program's
 * handlers received. In a reply, "ok" tells whether the command was understood, "taken" whether a
 * handler used the key, and for media keys "held" whether the program has them at all. Commands
 * and test share one SimGlobalKeys, so registrations made directly are visible to the commands.
 */
#include "os/keys/sim_key_commands.hpp"

#include <gtest/gtest.h>

using namespace vistrel::os;
using namespace vistrel::os::sim;
using Json = nlohmann::json;

TEST(SimKeyCommands, PressKeysHoldModifiersAndListHotKeys) {
    ControlCommands commands;
    auto keys = std::make_shared<SimGlobalKeys>();
    addKeyCommands(commands, keys);

    int panics = 0;
    ASSERT_TRUE(keys->registerHotKey(kPanicHotKeyId, {keys::escape, modifiers::control | modifiers::alt | modifiers::super},
                                     [&](HotKeyId) { ++panics; }));
    // The list holds ids, and 900 is the value of kPanicHotKeyId.
    EXPECT_EQ(commands.run(Json::parse(R"({"command":"hotKeys"})"))["registered"], Json::array({900}));

    Json reply = commands.run(Json::parse(R"({"command":"key","key":"Escape","modifiers":["control","alt","super"]})"));
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["taken"], true);
    EXPECT_EQ(panics, 1);

    reply = commands.run(Json::parse(R"({"command":"key","key":"Escape"})"));
    // A press that nobody takes is no error; it is only reported as not taken.
    EXPECT_EQ(reply["taken"], false);

    commands.run(Json::parse(R"({"command":"holdModifiers","modifiers":["shift"]})"));
    EXPECT_EQ(keys->heldModifiers(), modifiers::shift);

    // In order: no key, an unknown key name, an unknown modifier, and a modifier given as a string
    // instead of a list.
    for (const char* bad : {R"({"command":"key"})", R"({"command":"key","key":"NoSuchKey"})",
                            R"({"command":"key","key":"a","modifiers":["hyper"]})",
                            R"({"command":"holdModifiers","modifiers":"shift"})"}) {
        reply = commands.run(Json::parse(bad));
        EXPECT_EQ(reply["ok"], false) << bad;
        EXPECT_TRUE(reply["error"].is_string()) << bad;
    }
}

TEST(SimKeyCommands, MediaKeysReachTheProgramOnlyWhileItHoldsThem) {
    ControlCommands commands;
    auto keys = std::make_shared<SimGlobalKeys>();
    addKeyCommands(commands, keys);
    const Json up = Json::parse(R"({"command":"mediaKey","key":"brightnessUp","modifiers":["shift","alt"]})");

    Json reply = commands.run(up);
    EXPECT_EQ(reply["held"], false);
    EXPECT_EQ(reply["taken"], false) << "nobody holds the keys: the desktop gets it";

    keys->setMediaKeysOccupied(true);
    // Taking fails while the desktop has the keys, even with a handler that would accept
    // everything, so the desktop must let go first.
    EXPECT_FALSE(keys->takeMediaKeys([](MediaKey, bool, Modifiers) { return true; })) << "the desktop holds them";
    keys->setMediaKeysOccupied(false);

    std::vector<std::tuple<MediaKey, bool, Modifiers>> seen;
    ASSERT_TRUE(keys->takeMediaKeys([&](MediaKey key, bool down, Modifiers mods) {
        seen.emplace_back(key, down, mods);
        // The handler's result becomes "taken" in the reply, so holding the media keys does not
        // mean using each one.
        return key != MediaKey::mute; // mute has no target here
    }));
    EXPECT_EQ(commands.run(up)["taken"], true);
    EXPECT_EQ(commands.run(Json::parse(R"({"command":"mediaKey","key":"mute","down":false})"))["taken"], false);
    ASSERT_EQ(seen.size(), 2u);
    // The command named no "down", which counts as a key going down.
    EXPECT_EQ(seen[0], std::make_tuple(MediaKey::brightnessUp, true, modifiers::shift | modifiers::alt));
    // Here "down" was false and the modifiers were left out, which gives none.
    EXPECT_EQ(seen[1], std::make_tuple(MediaKey::mute, false, modifiers::none));

    keys->releaseMediaKeys();
    EXPECT_EQ(commands.run(up)["held"], false);
    EXPECT_EQ(commands.run(Json::parse(R"({"command":"mediaKey","key":"volume"})"))["ok"], false);
}
