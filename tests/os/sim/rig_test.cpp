/*
 * Tests the reading of rigs, the JSON descriptions from which simulated machines are made.
 * parseRig turns text into a Rig and fills in what was left out, defaultRig gives the built-in
 * one, and loadRig reads a file. Input that cannot be used ends in a RigError whose message starts
 * with the rig's path and then states the problem, mostly by the place in the JSON where it lies.
 * The bytesFromHex helper is tested on its own at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "os/sim/rig.hpp"
#include "sim_fixtures.hpp"

using namespace vistrel;
using namespace vistrel::os::sim;

TEST(Rig, DefaultRigHasThePanelAndTwoMonitors) {
    Rig rig = defaultRig();
    ASSERT_EQ(rig.displays.size(), 3u);
    const auto& panel = rig.displays[0];
    EXPECT_TRUE(panel.builtIn());
    EXPECT_TRUE(panel.backlight.has_value());
    EXPECT_EQ(panel.edid.size(), 128u);
    const auto& ddc = rig.displays[1];
    EXPECT_FALSE(ddc.builtIn());
    EXPECT_TRUE(ddc.ddc.is_object()) << "the DDC monitor keeps its raw \"ddc\" member";
    // Two EDID blocks of 128 bytes: the base block and one extension.
    EXPECT_EQ(ddc.edid.size(), 256u);
    EXPECT_TRUE(rig.displays[2].ddc.is_null()) << "the monitor without DDC/CI has no \"ddc\" member";
    EXPECT_EQ(panel.edrHeadroom, 3.2);
    ASSERT_TRUE(rig.audioOutput);
    EXPECT_EQ(rig.audioOutput->transport, vistrel::os::AudioOutputInfo::Transport::displayPort);
    EXPECT_EQ(rig.audioOutput->name, "VT2720 Pro");
    // Every EDID base block of the default rig has a valid checksum.
    for (const auto& d : rig.displays) {
        // The last byte of a base block is chosen so that all 128 bytes add up to a multiple of
        // 256. A display added to the default rig therefore needs an EDID of at least 128 bytes
        // with a correct checksum, because this loop reads that many.
        unsigned sum = 0;
        for (int i = 0; i < 128; ++i) sum += d.edid[static_cast<std::size_t>(i)];
        EXPECT_EQ(sum % 256, 0u) << d.connector;
    }
}

// The rig exists twice, as a resource file and as text in the program. The comparison covers every
// byte, spaces and line ends included, so both must be edited together.
TEST(Rig, DefaultRigFileMatchesTheBuiltInCopy) {
    std::ifstream in(std::string(VISTREL_SOURCE_DIR) + "/resources/rigs/default.json");
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. istreambuf_iterator keeps white space, which the exact comparison needs.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, std::string(defaultRigText()));
}

// With no public modes given, the rig derives them from the full list in the same order: entry 1
// is the same mode in both, but its variable-rate flag is dropped in the public copy.
TEST(Rig, PublicModesDefaultToTheModesWithoutRichFlags) {
    Rig rig = parseRig(rigs::twoDisplayRig(), "t.json");
    const auto& panel = rig.displays[0];
    ASSERT_EQ(panel.publicModes.size(), 2u);
    EXPECT_TRUE(panel.modes[1].isVariableRate);
    EXPECT_FALSE(panel.publicModes[1].isVariableRate);
    EXPECT_EQ(panel.mode, 1) << "without \"mode\" the native mode is current";
}

TEST(Rig, BadRigsAreRefusedNamingTheFileAndTheProblem) {
    struct Case {
        std::string text;
        const char* expected; // a part of the message
    };
    // The expected texts pin down where a problem is reported as well as what it is. For the EDID,
    // "00ff0" has five digits and so is not hex, while "00ff" is valid hex for two bytes and fails
    // on length. In the first mirror case display 1 is not part of the circle, so the report
    // starts at displays[1], the first display that is.
    const Case cases[] = {
        {"{", "not JSON"},
        {R"({"displays": [], "name": 1e400})", "not JSON"}, // a number no double holds
        {R"({"displays": [], "name": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
         "not JSON: nested deeper than 64 levels"},
        {"[]", "expected an object"},
        {R"({"name": "x"})", "displays: missing"},
        {R"({"displays": [], "colour": 1})", "colour: unknown member"},
        {R"({"displays": [], "audioOutput": {"name": "x", "transport": "usb"}})", "audioOutput.transport: expected hdmi"},
        {R"({"displays": [{"id": 1, "connector": "A", "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}], "edrHeadroom": 0.5}]})",
         "displays[0].edrHeadroom: must be 1 or more"},
        {R"({"displays": [{"id": 1, "connector": "A", "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}], "edid": "00ff0"}]})",
         "displays[0].edid: not hex"},
        {R"({"displays": [{"id": 1, "connector": "A", "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}], "edid": "00ff"}]})",
         "shorter than one 128-byte block"},
        {R"({"displays": [{"id": 1, "connector": "A", "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}], "mode": 7}]})",
         "displays[0].mode: mode 7 is not in"},
        {R"({"displays": [{"id": 1, "connector": "A", "modes": [{"number": 1, "width": 0, "height": 10, "refreshRate": 60}]}]})",
         "displays[0].modes[0]: width and height must be positive"},
        {R"({"displays": [{"id": 1, "connector": "A", "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]},
                         {"id": 1, "connector": "B", "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]}]})",
         "displays[1]: display id 1 appears twice"},
        {R"({"displays": [{"id": 1, "connector": "A", "kind": "Builtin", "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]}]})",
         "unknown kind"},
        {R"({"displays": [{"id": 1, "connector": "A", "rotation": 45, "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]}]})",
         "expected 0, 90, 180 or 270"},
        {R"({"main": 2, "displays": [{"id": 1, "connector": "A", "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]}]})",
         "main: no display has id 2"},
        {R"({"main": 1, "displays": [{"id": 1, "connector": "A", "origin": [5, 0], "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]}]})",
         "must have origin [0, 0]"},
        {R"({"displays": [{"id": 1, "connector": "A", "modes": []}]})", "at least one mode"},
        {R"({"displays": [{"id": 1, "connector": "A", "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60, "hidpi": true}]}]})",
         "displays[0].modes[0].hidpi: unknown member"},
        {R"({"displays": [{"id": 1, "connector": "A", "backlight": {"level": 2}, "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]}]})",
         "displays[0].backlight.level: expected a number from 0 to 1"},
        // Mirrors that go round in a circle, directly or through a third display.
        {R"({"displays": [{"id": 1, "connector": "A", "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]},
                         {"id": 2, "connector": "B", "mirrorOf": 3, "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]},
                         {"id": 3, "connector": "C", "mirrorOf": 2, "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]}]})",
         "displays[1].mirrorOf: display 2 mirrors itself through 2 -> 3 -> 2"},
        {R"({"displays": [{"id": 1, "connector": "A", "mirrorOf": 2, "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]},
                         {"id": 2, "connector": "B", "mirrorOf": 3, "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]},
                         {"id": 3, "connector": "C", "mirrorOf": 1, "modes": [{"number": 1, "width": 10, "height": 10, "refreshRate": 60}]}]})",
         "displays[0].mirrorOf: display 1 mirrors itself through 1 -> 2 -> 3 -> 1"},
    };
    for (const auto& c : cases) {
        try {
            // parseRig gets the text itself, so this path need not exist; it appears in the
            // message.
            parseRig(c.text, "/rigs/bad.json");
            // ADD_FAILURE records the failure and carries on, so the remaining cases still run. An
            // exception of another type would not be caught below and would fail the test.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const RigError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find("rig /rigs/bad.json: "), std::string::npos) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

TEST(Rig, AFileThatCannotBeReadIsNamed) {
    auto path = std::filesystem::temp_directory_path() / "vistrel-no-such-rig.json";
    // A file left from elsewhere would make the path readable. Removing one that does not exist is
    // no error.
    std::filesystem::remove(path);
    try {
        loadRig(path.string());
        // Reached if loadRig returns normally, which must fail the test.
        FAIL();
    } catch (const RigError& e) {
        EXPECT_EQ(std::string(e.what()), "rig " + path.string() + ": cannot be read");
    }
}

TEST(Rig, HexAcceptsWhiteSpaceAndRefusesHalfBytes) {
    // White space between bytes is skipped and both letter cases count, so the text gives three
    // bytes. An odd number of digits, as in "abc", or a character that is no hex digit gives no
    // result at all, not a partial one.
    EXPECT_EQ(bytesFromHex("00 ff\nA0"), (std::vector<std::uint8_t>{0x00, 0xFF, 0xA0}));
    EXPECT_FALSE(bytesFromHex("abc"));
    EXPECT_FALSE(bytesFromHex("zz"));
    EXPECT_EQ(bytesFromHex(""), std::vector<std::uint8_t>{});
}
