/*
 * Pins down how a stream configuration travels between JSON and its struct, which values count as
 * valid, and how a dragged selection becomes a crop. Reading and validity are tested apart,
 * because a document can be readable and still describe a configuration that isValid rejects. Most
 * tests start from one of two shared bases, a stored document or a small valid configuration, and
 * change one thing at a time. Each table case gets a fresh copy of its base, so edits never pile
 * up and the order of cases doesn't matter.
 */
#include <gtest/gtest.h>

#include "core/pictures/stream_config.hpp"

using namespace vistrel;
using json::Json;

namespace {

// The id is in capitals because the text written back must equal this document exactly. Both hdr
// and hidesPointerOnTarget are true here since a missing one reads as false, so a reader that
// skipped them would be noticed.
const char* kStored = R"({
  "id": "0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0", "name": "Left panel",
  "source": {"display": {"_0": "dell-1234"}},
  "target": {"floatingWindow": {}},
  "crop": {"x0": 0, "y0": 0.25, "x1": 1, "y1": 0.75},
  "rotation": 90, "flipHorizontal": true, "flipVertical": false, "scaling": "fill",
  "framesPerSecond": 60, "showsCursor": false, "clickThrough": true,
  "filters": {"monochrome": false, "invert": true, "saturation": 1.5, "hue": -30, "blur": 2, "sharpen": 0.4,
              "lutPath": "/tmp/film.cube"},
  "hdr": true, "hidesPointerOnTarget": true})";

// The source display "a" matters to the validity table: a target of "a" there means a display
// shown on itself, and "b" means another one. The parse result is dereferenced unchecked, so the
// literal must stay a well-formed UUID.
StreamConfig validConfig() {
    return StreamConfig::makeNew(*Uuid::parse("0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0"), "Left",
                                 StreamConfig::DisplaySource{"a"});
}

} // namespace

TEST(StreamConfigJson, StoredDocumentReadsEveryFieldAndWritesTheSameShapeBack) {
    const Json stored = Json::parse(kStored);
    const StreamConfig c = StreamConfig::fromJsonOrThrow(stored);
    EXPECT_EQ(c.key(), "0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0");
    EXPECT_EQ(c.source, StreamConfig::Source(StreamConfig::DisplaySource{"dell-1234"}));
    EXPECT_EQ(c.target, StreamConfig::Target(StreamConfig::FloatingWindow{}));
    EXPECT_EQ(c.crop, (UnitRect{0, 0.25, 1, 0.75}));
    EXPECT_EQ(c.rotation, 90);
    EXPECT_EQ(c.scaling, StreamConfig::Scaling::fill);
    EXPECT_EQ(c.filters.lutPath, "/tmp/film.cube");
    EXPECT_EQ(c.filters.hue, -30);
    EXPECT_TRUE(c.hdr && c.hidesPointerOnTarget && c.clickThrough && !c.showsCursor);
    // The archive carries this form: written back it equals the stored document exactly.
    EXPECT_EQ(c.toJson(), stored);
    // The comparison above works on JSON; this one works on structs, so it also covers what
    // operator== sees after a second read.
    EXPECT_EQ(StreamConfig::fromJsonOrThrow(c.toJson()), c);
}

TEST(StreamConfigJson, WindowSourceAndDisplayTargetUseTheirTaggedForms) {
    StreamConfig c = validConfig();
    c.source = StreamConfig::WindowSource{"firefox", "Inbox"};
    c.target = StreamConfig::DisplayTarget{"b"};
    const Json j = c.toJson();
    EXPECT_EQ(j["source"], Json::parse(R"({"window": {"bundleID": "firefox", "title": "Inbox"}})"));
    EXPECT_EQ(j["target"], Json::parse(R"({"display": {"_0": "b"}})"));
    // An unset lutPath leaves its key out instead of writing null. Once set, as below, it is
    // written and the filters stop being neutral.
    EXPECT_FALSE(j["filters"].contains("lutPath"));
    EXPECT_EQ(StreamConfig::fromJsonOrThrow(j), c);

    c.filters.lutPath = "";
    EXPECT_EQ(c.toJson()["filters"]["lutPath"], "");
    EXPECT_FALSE(c.filters.isNeutral());
}

TEST(StreamConfigJson, ReadingRules) {
    struct Case {
        const char* what;
        // Runs on a new parse of kStored, which reads successfully, so a failed read can only come
        // from this edit.
        std::function<void(Json&)> edit;
        bool reads;
    };
    // Of the keys removed here, hdr, hidesPointerOnTarget and lutPath may be absent, while
    // clickThrough, y1 and sharpen are required. Unknown keys are ignored, but an unknown scaling
    // name or a number given as text fails the whole read.
    const std::vector<Case> cases = {
        {"without hdr and pointer hiding", [](Json& j) { j.erase("hdr"); j.erase("hidesPointerOnTarget"); }, true},
        {"without clickThrough", [](Json& j) { j.erase("clickThrough"); }, false},
        {"floating target with content", [](Json& j) { j["target"] = Json::parse(R"({"floatingWindow": {"x": 1}})"); }, true},
        {"unknown keys", [](Json& j) { j["later"] = 3; j["filters"]["grain"] = 1; }, true},
        {"unknown scaling", [](Json& j) { j["scaling"] = "zoom"; }, false},
        {"crop without y1", [](Json& j) { j["crop"].erase("y1"); }, false},
        {"rotation as text", [](Json& j) { j["rotation"] = "90"; }, false},
        {"filters without sharpen", [](Json& j) { j["filters"].erase("sharpen"); }, false},
        {"filters without lutPath", [](Json& j) { j["filters"].erase("lutPath"); }, true},
        {"window source without title", [](Json& j) { j["source"] = Json::parse(R"({"window": {"bundleID": "x"}})"); }, false},
        {"display source without _0", [](Json& j) { j["source"] = Json::parse(R"({"display": {"key": "x"}})"); }, false},
        {"invalid but readable (rotation 45, 0 fps)", [](Json& j) { j["rotation"] = 45; j["framesPerSecond"] = 0; }, true},
        {"id not a UUID", [](Json& j) { j["id"] = "left"; }, false},
    };
    for (const auto& c : cases) {
        Json j = Json::parse(kStored);
        c.edit(j);
        // fromJson reports failure as an empty optional, where fromJsonOrThrow raises
        // StreamConfigError.
        EXPECT_EQ(StreamConfig::fromJson(j).has_value(), c.reads) << c.what;
    }
    // The table shows only that such a document reads; this checks the values the two absent flags
    // take.
    Json j = Json::parse(kStored);
    j.erase("hdr");
    j.erase("hidesPointerOnTarget");
    auto c = StreamConfig::fromJson(j);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->hdr);
    EXPECT_FALSE(c->hidesPointerOnTarget);
}

TEST(StreamConfigJson, CaseObjectsWithTwoOrNoKeysFailWithTheCountMessage) {
    for (const char* source : {R"({"display": {"_0": "a"}, "window": {"bundleID": "b", "title": ""}})", "{}"}) {
        Json j = Json::parse(kStored);
        j["source"] = Json::parse(source);
        // A try block is used because the message is compared, not just the type. Reaching
        // ADD_FAILURE means nothing was thrown.
        try {
            StreamConfig::fromJsonOrThrow(j);
            ADD_FAILURE() << source;
        } catch (const StreamConfigError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    // The target follows the same one-key rule as the source.
    Json j = Json::parse(kStored);
    j["target"] = Json::parse(R"({"display": {"_0": "a"}, "floatingWindow": {}})");
    EXPECT_THROW(StreamConfig::fromJsonOrThrow(j), StreamConfigError);
}

TEST(StreamConfigValidity, Table) {
    struct Case {
        const char* what;
        std::function<void(StreamConfig&)> edit;
        bool valid;
    };
    // A crop side of exactly 0.02 passes and there is no tolerance: 0.12 − 0.1 falls just under
    // 0.02 in doubles and is refused. Rotations are not normalised, so −90 fails although 270
    // passes. Frame rates come from a set, not a range: 30 and 120 pass, 25 does not. A display
    // may be its own target only when the filters are not neutral.
    const std::vector<Case> cases = {
        {"defaults", [](StreamConfig&) {}, true},
        {"crop 0 to 0.02 both ways", [](StreamConfig& c) { c.crop = {0, 0, 0.02, 0.02}; }, true},
        {"crop 0.0199 wide", [](StreamConfig& c) { c.crop = {0, 0, 0.0199, 1}; }, false},
        {"crop 0.1 to 0.12 (0.01999… in doubles)", [](StreamConfig& c) { c.crop = {0.1, 0, 0.12, 1}; }, false},
        {"crop x1 1.0000001", [](StreamConfig& c) { c.crop = {0, 0, 1.0000001, 1}; }, false},
        {"crop with NaN", [](StreamConfig& c) { c.crop = {std::nan(""), 0, 1, 1}; }, false},
        {"crop negative origin", [](StreamConfig& c) { c.crop = {-0.1, 0, 1, 1}; }, false},
        {"rotation 270", [](StreamConfig& c) { c.rotation = 270; }, true},
        {"rotation -90", [](StreamConfig& c) { c.rotation = -90; }, false},
        {"rotation 360", [](StreamConfig& c) { c.rotation = 360; }, false},
        {"rotation 45", [](StreamConfig& c) { c.rotation = 45; }, false},
        {"120 fps", [](StreamConfig& c) { c.framesPerSecond = 120; }, true},
        {"25 fps", [](StreamConfig& c) { c.framesPerSecond = 25; }, false},
        {"0 fps", [](StreamConfig& c) { c.framesPerSecond = 0; }, false},
        {"name of spaces and line breaks", [](StreamConfig& c) { c.name = " \t\n\r\u2028 \u00a0"; }, false},
        {"empty name", [](StreamConfig& c) { c.name = ""; }, false},
        {"name padded", [](StreamConfig& c) { c.name = "\n x \n"; }, true},
        {"display on itself, neutral", [](StreamConfig& c) { c.target = StreamConfig::DisplayTarget{"a"}; }, false},
        {"display on itself, saturation 0.5",
         [](StreamConfig& c) { c.target = StreamConfig::DisplayTarget{"a"}; c.filters.saturation = 0.5; }, true},
        {"display on itself, empty lutPath",
         [](StreamConfig& c) { c.target = StreamConfig::DisplayTarget{"a"}; c.filters.lutPath = ""; }, true},
        {"display on another display", [](StreamConfig& c) { c.target = StreamConfig::DisplayTarget{"b"}; }, true},
    };
    for (const auto& c : cases) {
        StreamConfig config = validConfig();
        c.edit(config);
        EXPECT_EQ(config.isValid(), c.valid) << c.what;
    }
}

TEST(StreamConfigDefaults, NewPictureFloatsWholeAtThirtyFramesWithThePointer) {
    const StreamConfig c = validConfig();
    EXPECT_EQ(c.target, StreamConfig::Target(StreamConfig::FloatingWindow{}));
    EXPECT_EQ(c.crop, UnitRect::whole());
    EXPECT_EQ(c.framesPerSecond, 30);
    EXPECT_TRUE(c.showsCursor);
    EXPECT_FALSE(c.clickThrough || c.hdr || c.hidesPointerOnTarget || c.flipHorizontal || c.flipVertical);
    EXPECT_TRUE(c.filters.isNeutral());
    EXPECT_EQ(c.scaling, StreamConfig::Scaling::fit);
}

TEST(UnitRectSelection, Table) {
    struct Case {
        Rect selection;
        Size frame;
        UnitRect expected;
    };
    // Selections are x, y, width, height with y counted from the opposite edge to the crop's,
    // whose values are two corners. In the second case y runs 50 to 150 of 500, or 0.1 to 0.3, and
    // flips to 0.7 to 0.9. The backwards drag spans 300 − 200 = 100 to 300, the same area, and
    // parts outside the frame are cut to 0…1.
    const std::vector<Case> cases = {
        {{0, 0, 1000, 500}, {1000, 500}, {0, 0, 1, 1}},
        {{100, 50, 200, 100}, {1000, 500}, {0.1, 0.7, 0.3, 0.9}},
        {{300, 150, -200, -100}, {1000, 500}, {0.1, 0.7, 0.3, 0.9}}, // drawn backwards
        {{-100, -50, 2000, 1000}, {1000, 500}, {0, 0, 1, 1}},
        {{0, 0, 0.5, 0.5}, {0, 0}, {0, 0.5, 0.5, 1}},                 // zero frame counts as 1 × 1
    };
    for (const auto& c : cases) {
        const UnitRect r = UnitRect::fromSelection(c.selection, c.frame);
        // The division and the flip round in doubles, so the edges are compared within a tiny
        // tolerance.
        EXPECT_NEAR(r.x0, c.expected.x0, 1e-12);
        EXPECT_NEAR(r.y0, c.expected.y0, 1e-12);
        EXPECT_NEAR(r.x1, c.expected.x1, 1e-12);
        EXPECT_NEAR(r.y1, c.expected.y1, 1e-12);
    }
    // A NaN origin must not reach the crop: the left edge falls back to 0.
    EXPECT_EQ(UnitRect::fromSelection({std::nan(""), 0, 10, 10}, {100, 100}).x0, 0);
}
