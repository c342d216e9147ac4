/*
 * Checks how the settings of a display are written to JSON and read back, and which documents the
 * reader refuses. Two rules carry most of it: an absent member takes its default, so an empty
 * object reads as a fresh profile, while a member that is present must decode in full or the whole
 * profile is refused. The last test stands apart and covers the control codes that a person types
 * in.
 */
#include <gtest/gtest.h>

#include "core/model/display_profile.hpp"

using namespace vistrel;

namespace {

json::Json parse(const char* text) { return json::Json::parse(text); }

// Sets all 18 members to something other than the fresh default. A member that toJson or fromJson
// forgets would come back as its default and break the round trip, so a new member belongs here
// too.
DisplayProfile sampleProfile() {
    DisplayProfile p = DisplayProfile::fresh();
    p.name = "Desk";
    p.brightnessMethod = BrightnessMethod::ddc;
    p.combinedBrightness = false;
    p.dimToBlack = true;
    // This and the other fractions in the sample are sums of powers of two, so they are exact in
    // binary and can be compared with plain equality after passing through text.
    p.brightness = 0.625;
    p.picture.contrast = 0.25;
    p.picture.invert = true;
    p.favoriteModes = {{2560, 1440, false}, {1280, 720, true}};
    p.panelControls = {DisplayPanelControl::input, DisplayPanelControl::preset};
    p.ddc = DDCSettings{false, 20, 80, 1, 0, true, true};
    p.inputNames = {{17, "TV box"}, {15, "Desk"}};
    p.ddcValues = {{16, 80}, {98, 30}};
    p.xdrBoost = true;
    p.xdrMaxNits = 1600;
    p.syncOffset = -0.125;
    p.peakNits = 450;
    p.syncExcluded = true;
    p.ditheringOff = true;
    p.customControls = {CustomDDCControl{*Uuid::parse("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), "Sharpness", 0x87, 100, 50}};
    return p;
}

} // namespace

TEST(DisplayPanelControl, RawValuesAndDefaults) {
    const char* names[] = {"brightness", "volume", "resolution", "refreshRate", "input",
                           "preset",     "hiDPI",  "notch",      "xdr",         "more"};
    // The loop runs to the size of the control list, so the names above need one entry for each
    // control, in the same order.
    for (std::size_t i = 0; i < kAllDisplayPanelControls.size(); ++i) {
        EXPECT_EQ(rawValue(kAllDisplayPanelControls[i]), names[i]);
        EXPECT_EQ(displayPanelControlFromRaw(names[i]), kAllDisplayPanelControls[i]);
    }
    EXPECT_EQ(displayPanelControlFromRaw("HiDPI"), std::nullopt);
    // Ten controls exist and seven are on by default; with the three absences below, that settles
    // the state of every one.
    EXPECT_EQ(defaultPanelControls().size(), 7u);
    EXPECT_FALSE(defaultPanelControls().count(DisplayPanelControl::refreshRate));
    EXPECT_FALSE(defaultPanelControls().count(DisplayPanelControl::input));
    EXPECT_FALSE(defaultPanelControls().count(DisplayPanelControl::preset));
}

TEST(DisplayProfile, EmptyDocumentIsAFreshProfile) {
    auto p = DisplayProfile::fromJson(parse("{}"));
    ASSERT_TRUE(p);
    // Comparing with fresh() alone would not notice a default that changed in both places, so the
    // values are also spelled out below.
    EXPECT_EQ(*p, DisplayProfile::fresh());
    EXPECT_EQ(p->name, std::nullopt);
    EXPECT_EQ(p->brightnessMethod, BrightnessMethod::automatic);
    EXPECT_TRUE(p->combinedBrightness);
    EXPECT_FALSE(p->dimToBlack);
    EXPECT_EQ(p->brightness, std::nullopt);
    EXPECT_TRUE(p->picture.isNeutral());
    EXPECT_EQ(p->panelControls, defaultPanelControls());
    EXPECT_EQ(p->ddc, (DDCSettings{true, 10, 50, 2, 4, false, false}));
    EXPECT_EQ(p->xdrMaxNits, 1200);
    EXPECT_EQ(p->peakNits, 300);
    EXPECT_EQ(p->syncOffset, 0);
    EXPECT_TRUE(p->favoriteModes.empty() && p->inputNames.empty() && p->ddcValues.empty() && p->customControls.empty());
    EXPECT_FALSE(p->xdrBoost || p->syncExcluded || p->ditheringOff);
}

// A stored or imported name is read in a form every terminal and window shows as text.
TEST(DisplayProfile, AStoredNameNeverCarriesControlOrDirectionCharacters) {
    // The escape, bell and right-to-left override characters each turn into one U+FFFD, while the
    // printable text around them stays.
    auto p = DisplayProfile::fromJson(parse(R"({"name":"\u001b]2;pwn\u0007\u001b[2J \u202eDesk"})"));
    ASSERT_TRUE(p);
    // The literal is split before Desk because a hex escape takes in all hex digits that follow,
    // and D and e are two of them.
    EXPECT_EQ(p->name, "\xEF\xBF\xBD]2;pwn\xEF\xBF\xBD\xEF\xBF\xBD[2J \xEF\xBF\xBD" "Desk");
}

TEST(DisplayProfile, RoundTripAndFlatMaps) {
    auto p = sampleProfile();
    auto j = p.toJson();
    // The count includes name and brightness, which are written only when they hold a value.
    EXPECT_EQ(j.size(), 18u);
    EXPECT_EQ(j["brightnessMethod"], "ddc");
    // Maps with number keys are stored as one flat array of alternating keys and values, so two
    // entries make four elements.
    EXPECT_EQ(j["ddcValues"], parse("[16,80,98,30]"));
    ASSERT_TRUE(j["inputNames"].is_array());
    EXPECT_EQ(j["inputNames"].size(), 4u);
    EXPECT_EQ(j["customControls"][0]["id"], "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    // Going through real text puts the writer and the parser into the check as well, not just the
    // conversion to and from the JSON tree.
    auto text = json::dump(j);
    ASSERT_TRUE(text);
    auto back = DisplayProfile::fromJson(*json::parse(*text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);

    // Without name and brightness those two keys are not written and read back as none.
    auto fresh = DisplayProfile::fresh().toJson();
    EXPECT_EQ(fresh.size(), 16u);
    EXPECT_FALSE(fresh.contains("name"));
    EXPECT_FALSE(fresh.contains("brightness"));
    EXPECT_EQ(DisplayProfile::fromJson(fresh), DisplayProfile::fresh());

    // Input names in the other pair order, a repeated key keeping the later value.
    auto names = DisplayProfile::fromJson(parse(R"({"inputNames":[15,"Desk",17,"TV box",15,"Desk 2"]})"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->inputNames, (std::map<std::uint16_t, std::string>{{15, "Desk 2"}, {17, "TV box"}}));
}

TEST(DisplayProfile, PresentMembersMustDecodeInFull) {
    // Each text breaks one rule, such as an incomplete object, an unknown or wrongly cased name, a
    // key without its value, or a wrong type. Codes must fit 8 bits and their values 16, so 256
    // and 65536 are the first numbers refused.
    const char* failing[] = {
        R"({"ddc":{"enabled":false}})",
        R"({"panelControls":["brightness","sparkles"]})",
        R"({"brightnessMethod":"DDC"})",
        R"({"ddcValues":[16,80,98]})",
        R"({"ddcValues":[256,1]})",
        R"({"ddcValues":[16,65536]})",
        R"({"ddcValues":{"16":80}})",
        R"({"inputNames":["17","TV"]})",
        R"({"inputNames":[17,18]})",
        R"({"picture":{"brightness":1}})",
        R"({"favoriteModes":[{"width":1920,"height":1080}]})",
        R"({"customControls":[{"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","name":"x","code":256,"maximum":1,"value":1}]})",
        R"({"customControls":[{"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","name":"x","code":1,"maximum":65536,"value":1}]})",
        R"({"customControls":[{"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","name":"x","code":1,"maximum":1}]})",
        R"({"customControls":[{"id":"not-a-uuid","name":"x","code":1,"maximum":1,"value":1}]})",
        R"({"xdrMaxNits":1.5})",
        R"({"combinedBrightness":1})",
        R"({"name":7})",
        R"([])",
    };
    for (const char* text : failing) EXPECT_FALSE(DisplayProfile::fromJson(parse(text))) << text;

    // Unknown members are ignored; numbers read in either form.
    auto p = DisplayProfile::fromJson(parse(R"({"somethingNew":[1,2],"xdrMaxNits":1500.0,"syncOffset":1})"));
    ASSERT_TRUE(p);
    // 1500.0 has no fraction and reads as an integer, unlike the 1.5 refused above.
    EXPECT_EQ(p->xdrMaxNits, 1500);
    EXPECT_EQ(p->syncOffset, 1.0);
}

TEST(CustomDDCControl, CodeFromTypedText) {
    struct Case { const char* text; std::optional<int> code; };
    // Blanks around the text, including tabs and no-break spaces, are dropped. A prefix of 0x in
    // either case selects hex and everything else is decimal, so 010 is 10 and not octal 8. A sign
    // may stand before the digits, even after the prefix, but the result has to lie within 0 to
    // 255: -0 passes and -1 does not. A number too long for 64 bits is refused, not wrapped.
    const Case cases[] = {
        {" 0X1F ", 31}, {"0x10", 16}, {"96", 96}, {"010", 10}, {"\t0xff\u00A0", 255}, {"+7", 7}, {"-0", 0},
        {"0x+a", 10}, {"0x", std::nullopt}, {"256", std::nullopt}, {"0x100", std::nullopt}, {"1e", std::nullopt},
        {"", std::nullopt}, {"-1", std::nullopt}, {"0x-1", std::nullopt}, {"+", std::nullopt}, {"1 2", std::nullopt},
        {"0x1g", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        auto code = CustomDDCControl::codeFrom(c.text);
        // The cast loses nothing, since every code in the table lies within 0 to 255.
        if (c.code) EXPECT_EQ(code, std::optional<std::uint8_t>(static_cast<std::uint8_t>(*c.code))) << c.text;
        else EXPECT_EQ(code, std::nullopt) << c.text;
    }
}
