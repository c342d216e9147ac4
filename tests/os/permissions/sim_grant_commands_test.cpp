/*
 * Checks the JSON commands that change simulated grants, and the variant for systems that have no
 * such grants. The commands act on the same SimPrivacyGrants that the program asks, so a change
 * made by command shows in the next request.
 */
#include "os/permissions/sim_grant_commands.hpp"

#include "os/permissions/open_privacy_grants.hpp"

#include <gtest/gtest.h>

using namespace vistrel::os;
using namespace vistrel::os::sim;
using Json = nlohmann::json;

TEST(SimGrantCommands, RefuseAndGiveGrants) {
    ControlCommands commands;
    auto grants = std::make_shared<SimPrivacyGrants>();
    addGrantCommands(commands, grants);

    EXPECT_EQ(commands.run(Json::parse(R"({"command":"grant","grant":"screenRecording","granted":false})"))["ok"], true);
    const Json state = commands.run(Json::parse(R"({"command":"grants"})"));
    EXPECT_EQ(state["accessibility"], true);
    EXPECT_EQ(state["screenRecording"], false);

    // Without "granted" the command leaves the current state alone, so the grant is still missing
    // until the request below obtains it.
    commands.run(Json::parse(R"({"command":"grant","grant":"screenRecording","grantOnRequest":true})"));
    EXPECT_TRUE(grants->request(Grant::screenRecording));

    EXPECT_EQ(commands.run(Json::parse(R"({"command":"grant","grant":"camera"})"))["ok"], false);
    // "granted" must be a boolean; the string "no" is refused, not read as false.
    EXPECT_EQ(commands.run(Json::parse(R"({"command":"grant","grant":"accessibility","granted":"no"})"))["ok"], false);
}

TEST(OpenPrivacyGrants, ASystemWithoutGrantsAllowsEverythingAndHasNoPage) {
    OpenPrivacyGrants open;
    EXPECT_TRUE(open.isGranted(Grant::accessibility));
    EXPECT_TRUE(open.isGranted(Grant::screenRecording));
    EXPECT_TRUE(open.request(Grant::screenRecording));
    EXPECT_FALSE(open.openSettings(Grant::accessibility));
    // Accessibility counts as granted here, yet there is still no window frame to be had.
    EXPECT_FALSE(frontmostWindowFrame(open));
}
