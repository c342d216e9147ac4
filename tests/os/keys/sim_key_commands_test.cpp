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
    EXPECT_EQ(commands.run(Json::parse(R"({"command":"hotKeys"})"))["registered"], Json::array({900}));

    Json reply = commands.run(Json::parse(R"({"command":"key","key":"Escape","modifiers":["control","alt","super"]})"));
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["taken"], true);
    EXPECT_EQ(panics, 1);

    reply = commands.run(Json::parse(R"({"command":"key","key":"Escape"})"));
    EXPECT_EQ(reply["taken"], false);

    commands.run(Json::parse(R"({"command":"holdModifiers","modifiers":["shift"]})"));
    EXPECT_EQ(keys->heldModifiers(), modifiers::shift);

    for (const char* bad : {R"({"command":"key"})", R"({"command":"key","key":"NoSuchKey"})",
                            R"({"command":"key","key":"a","modifiers":["hyper"]})",
                            R"({"command":"holdModifiers","modifiers":"shift"})"}) {
        reply = commands.run(Json::parse(bad));
        EXPECT_EQ(reply["ok"], false) << bad;
        EXPECT_TRUE(reply["error"].is_string()) << bad;
    }
}
