// The record of where switched-off displays go back to: what of a record is kept and what is
// left out, planning the way back, and moving a display off another.

#include <gtest/gtest.h>

#include <string>

#include "core/layout/reconnect_places.hpp"

using namespace vistrel;
using namespace vistrel::ReconnectPlaces;

namespace {

// Display 2 switched off between 1 (left) and 3 (right, higher): the arrangements before
// and after, as a run writes them.
const char* const kBefore =
    R"({"main": 2, "displays": [{"id": 1, "x": -1280, "y": 0, "width": 1280, "height": 1024},
        {"id": 2, "x": 0, "y": 0, "width": 1920, "height": 1080},
        {"id": 3, "x": 1920, "y": -540, "width": 1280, "height": 1024}]})";
// Display 1 is now main and so sits at (0, 0), which shifts everything right by 1280. Display 3
// would land at x 1920 + 1280 = 3200, but closing the 1920 wide gap left by display 2 puts it at
// 1280.
const char* const kAfter =
    R"({"main": 1, "displays": [{"id": 1, "x": 0, "y": 0, "width": 1280, "height": 1024},
        {"id": 3, "x": 1280, "y": -540, "width": 1280, "height": 1024}]})";

// The pieces are spliced in as raw JSON: before and after must be whole objects, corner two bare
// members without braces. The default corner is display 2's old place in the coordinates of
// kAfter: x 0 + 1280 = 1280.
std::string entry(const std::string& before, const std::string& after, const std::string& corner = R"("x": 1280, "y": 0)") {
    return R"([{"id": 2, )" + corner + R"(, "mode": 11, "main": true, "before": )" + before + R"(, "after": )" + after + "}]";
}

// Replaces the first match only. A pattern that is not found fails the test, so a case cannot pass
// on a record that was never damaged. EXPECT is needed here because ASSERT cannot be used in a
// function that returns a value.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(ReconnectPlaces, ARecordReadsBackAsWritten) {
    const auto read = fromText(entry(kBefore, kAfter));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    const Place& place = read->at(2);
    EXPECT_EQ(place.origin, (Point{1280, 0}));
    EXPECT_EQ(place.mode, std::optional<std::int64_t>(11));
    EXPECT_TRUE(place.main);
    EXPECT_EQ(place.before.bounds.size(), 3u);
    EXPECT_EQ(place.after.main, std::optional<std::uint32_t>(1));
    const auto text = toText(*read);
    ASSERT_TRUE(text);
    // Compares the parsed records, not the text, so spacing and key order are free to differ.
    EXPECT_EQ(fromText(*text), read);
}

// Each case spoils one part of the record of display 2, and the entry itself must survive every
// time. A bad arrangement costs both arrangements but not the corner; a bad corner costs the
// corner but not the arrangements.
TEST(ReconnectPlaces, WhatCannotBeActedOnIsLeftOut) {
    struct Case {
        const char* what;
        std::string text;
        bool arrangements; // kept
        std::optional<Point> corner;
    };
    // These must match kBefore character for character. They stop after y, so the replacements
    // keep the width and height that follow.
    const std::string one = R"({"id": 1, "x": -1280, "y": 0,)";
    const std::string three = R"({"id": 3, "x": 1920, "y": -540,)";
    // In the overlap case display 3 at (1000, 500) covers x 1000 to 1920 and y 500 to 1080 of
    // display 2. The old format has no arrangements at all, so just its corner can be kept.
    const std::vector<Case> cases = {
        {"as written", entry(kBefore, kAfter), true, Point{1280, 0}},
        {"every display at 0,0",
         entry(replaced(replaced(kBefore, one, R"({"id": 1, "x": 0, "y": 0,)"), three, R"({"id": 3, "x": 0, "y": 0,)"),
               kAfter),
         false, Point{1280, 0}},
        {"one display moved over another", entry(replaced(kBefore, three, R"({"id": 3, "x": 1000, "y": 500,)"), kAfter),
         false, Point{1280, 0}},
        {"two displays at one place after", entry(kBefore, replaced(kAfter, R"("x": 1280, "y": -540)", R"("x": 0, "y": 0)")),
         false, Point{1280, 0}},
        {"a place a billion points away", entry(replaced(kBefore, three, R"({"id": 3, "x": 1e9, "y": -540,)"), kAfter),
         false, Point{1280, 0}},
        {"a display of no size", entry(replaced(kBefore, R"("width": 1920)", R"("width": 0)"), kAfter), false,
         Point{1280, 0}},
        {"a display listed twice",
         entry(replaced(kBefore, R"({"id": 3, "x": 1920)", R"({"id": 2, "x": 1920)"), kAfter), false, Point{1280, 0}},
        {"the display itself missing before", entry(replaced(kBefore, R"({"id": 2, "x": 0)", R"({"id": 5, "x": 0)"), kAfter),
         false, Point{1280, 0}},
        {"a corner out of range", entry(kBefore, kAfter, R"("x": -5e8, "y": 0)"), true, std::nullopt},
        {"the old format", R"([{"id": 2, "x": 100, "y": 100, "mode": 11, "main": true}])", false, Point{100, 100}},
        {"the old format out of range", R"([{"id": 2, "x": -5e8, "y": 100, "mode": 11, "main": true}])", false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = fromText(c.text);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->count(2), 1u);
        const Place& place = read->at(2);
        EXPECT_EQ(!place.before.bounds.empty(), c.arrangements);
        // Before and after stand or fall together: damage to one of them drops the other as well.
        EXPECT_EQ(place.before.bounds.empty(), place.after.bounds.empty());
        EXPECT_EQ(place.origin, c.corner);
        // The mode counts whatever became of the place.
        EXPECT_EQ(place.mode, std::optional<std::int64_t>(11));
    }
}

TEST(ReconnectPlaces, TextThatIsNoRecordIsRefusedAndTheWorkIsBounded) {
    // The last text would be a valid empty list but for its length, two bytes over
    // kMaxRecordBytes, so size alone must refuse it.
    for (const std::string& text : {std::string(""), std::string("[{\"id\": 2, \"x\": "), std::string(R"({"id": 2})"),
                                   std::string(100000, '['),
                                   "[" + std::string(kMaxRecordBytes, ' ') + "]"}) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_FALSE(fromText(text));
    }
    // An empty list is a valid record with no places, unlike refused text, which gives no value.
    EXPECT_EQ(fromText("[]"), Places{});
    std::string many = "[";
    // The ids 0 to 199 are all different, so the size of the map counts the entries kept. Too many
    // entries shorten the record instead of refusing it.
    for (int i = 0; i < 200; ++i) many += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(i) + "}";
    many += "]";
    const auto read = fromText(many);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), kMaxEntries);
}

TEST(ReconnectPlaces, TheWayBackWalksFromTheLastSwitchOff) {
    // 2 then 3 off: 1 alone is on, as just after the second switch-off.
    Place two{{0, 0}, 11};
    two.before.bounds = {{1, {-1280, 0, 1280, 1024}}, {2, {0, 0, 1920, 1080}}, {3, {1920, -540, 1280, 1024}}};
    two.before.main = 2;
    two.after.bounds = {{1, {0, 0, 1280, 1024}}, {3, {1280, -540, 1280, 1024}}};
    two.after.main = 1;
    Place three{{1280, -540}, 21};
    // This link lets the walk go on: undoing the switch-off of 3 gives exactly the arrangement
    // that followed the switch-off of 2.
    three.before = two.after;
    three.after.bounds = {{1, {0, 0, 1280, 1024}}};
    three.after.main = 1;
    const Places places{{2, two}, {3, three}};

    // Display 1 stands at (500, 500), not at the recorded (0, 0), and still matches: a common
    // shift does not count. Display 3 then gets its corner from before the first switch-off,
    // (1920, -540), not its own recorded (1280, -540).
    const auto both = planRestoration({2, 3}, places, Arrangement{{{1, {500, 500, 1280, 1024}}}, 1, {}});
    EXPECT_EQ(both.together, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_TRUE(both.alone.empty());
    EXPECT_EQ(both.main, std::optional<std::uint32_t>(2));
    EXPECT_EQ(both.origins.at(3), (Point{1920, -540}));

    // Display 1 changed size since: neither arrangement holds any more.
    const auto moved = planRestoration({2, 3}, places, Arrangement{{{1, {0, 0, 1024, 768}}}, 1, {}});
    // 1024x768 does not match the recorded 1280x1024, so the walk fails at its first step and both
    // displays are left to be placed one by one.
    EXPECT_TRUE(moved.together.empty());
    EXPECT_EQ(moved.alone, (std::vector<std::uint32_t>{2, 3}));
}

TEST(ReconnectPlaces, ADisplayOverAnotherGoesBesideTheOthers) {
    Arrangement now;
    // Display 2 spans x 100 to 1380 and y 100 to 1124, so it lies over display 1 and clear of
    // display 3, which starts at 1920.
    now.bounds = {{1, {0, 0, 1920, 1080}}, {2, {100, 100, 1280, 1024}}, {3, {1920, 0, 1920, 1080}}};
    const auto moved = separate(now, {2});
    ASSERT_EQ(moved.size(), 1u);
    const Point at = moved.at(2);
    // The result holds corners only; the size is the one display 2 already had.
    const Rect placed{at.x, at.y, 1280, 1024};
    EXPECT_FALSE(placed.intersects(now.bounds.at(1)));
    EXPECT_FALSE(placed.intersects(now.bounds.at(3)));
    EXPECT_TRUE(separate(now, {3}).empty()) << "only those asked for move";
    Arrangement apart;
    // Display 1 ends at x 1920, where display 2 begins. A shared edge is no overlap, so nothing
    // moves.
    apart.bounds = {{1, {0, 0, 1920, 1080}}, {2, {1920, 0, 1280, 1024}}};
    EXPECT_TRUE(separate(apart, {2}).empty());
}

} // namespace
