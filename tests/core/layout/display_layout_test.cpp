/*
 * Tests the saved display layout over its whole life: capture turns a snapshot of placed displays
 * into items, JSON stores them, origins computes positions from them, and operations lists the
 * steps that bring a live snapshot back to the saved state. Positions are kept as anchors, meaning
 * an edge of another display plus an offset relative to that display's size, so they still work
 * when sizes change. The main display is the root at (0, 0), and mirrors carry no anchor. A layout
 * applies only to a snapshot with the same signature, the sorted list of display keys.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/layout/display_layout.hpp"

using namespace vistrel;
using Edge = DisplayLayout::Edge;
using Placed = DisplayLayout::Placed;
using Item = DisplayLayout::Item;
using Anchor = DisplayLayout::Anchor;
using Op = DisplayLayout::Operation;

namespace {

// Mode, colour profile and HDR stay at their defaults here, so tests built on this helper compare
// geometry without mode steps getting in the way.
Placed placed(std::string key, Rect frame, bool main = false) {
    Placed p;
    p.key = std::move(key);
    p.frame = frame;
    p.isMain = main;
    return p;
}

// The frame equals that of the mirrored display in these tests, but it is the target key that
// makes an element a mirror.
Placed mirror(std::string key, std::string of, Rect frame) {
    Placed p = placed(std::move(key), frame);
    p.mirrorOf = std::move(of);
    return p;
}

// A live display with its mode, as the guard's snapshot gives it.
Placed live(std::string key, Rect frame, bool main = false, std::int64_t rate = 60) {
    Placed p = placed(std::move(key), frame, main);
    p.resolution = DisplayResolution{std::int64_t(frame.width), std::int64_t(frame.height), false};
    p.refreshRate = rate;
    return p;
}

// An empty result is also the correct answer for the root and for mirrors, so a key that is not
// found records a failure of its own; otherwise a misspelt key would pass as "no anchor".
std::optional<Anchor> anchorOf(const DisplayLayout& layout, const std::string& key) {
    for (const auto& item : layout.items)
        if (item.key == key) return item.anchor;
    ADD_FAILURE() << "no item " << key;
    return std::nullopt;
}

std::vector<std::string> keysOf(const DisplayLayout& layout) {
    std::vector<std::string> keys;
    for (const auto& item : layout.items) keys.push_back(item.key);
    return keys;
}

} // namespace

TEST(DisplayLayoutSignature, SortsKeysByteWiseAndKeepsRepeats) {
    struct Case {
        std::vector<std::string> keys;
        std::string signature;
    } cases[] = {
        {{}, ""},
        {{"b", "a", "c"}, "a|b|c"},
        {{"a", "a"}, "a|a"},
        {{"b", "B", "a"}, "B|a|b"}, // byte order, no locale
        {{"0610-a044-00000000", "10ac-a0c4-3146484c"}, "0610-a044-00000000|10ac-a0c4-3146484c"},
    };
    // Sorting makes the signature independent of the order in which displays are reported, and
    // keeping repeats makes {a, a} differ from {a}.
    for (const auto& c : cases) EXPECT_EQ(DisplayLayout::signature(c.keys), c.signature);
    EXPECT_EQ(DisplayLayout::capture({}).signature(), "");
    EXPECT_TRUE(DisplayLayout::capture({}).items.empty());
}

TEST(DisplayLayoutAnchor, TouchingSidesAndLargerGapRule) {
    // With a side of 1000 the offsets can be read off directly: a frame 300 lower on the right has
    // the offset 300 / 1000 = 0.3. Left and right measure along the height of the reference, above
    // and below along its width.
    const Rect ref{0, 0, 1000, 1000};
    struct Case {
        const char* name;
        Rect frame;
        bool touching;
        std::optional<Anchor> expected;
    } cases[] = {
        {"right, 300 lower", {1000, 300, 800, 600}, true, Anchor{"r", Edge::right, 0.3}},
        {"right, 200 higher", {1000, -200, 800, 600}, true, Anchor{"r", Edge::right, -0.2}},
        {"left", {-800, 0, 800, 600}, true, Anchor{"r", Edge::left, 0}},
        {"below", {250, 1000, 500, 500}, true, Anchor{"r", Edge::below, 0.25}},
        {"above", {-100, -500, 500, 500}, true, Anchor{"r", Edge::above, -0.1}},
        {"half-point gap still touches", {1000.5, 0, 800, 600}, true, Anchor{"r", Edge::right, 0}},
        {"one-point gap does not", {1001, 0, 800, 600}, true, std::nullopt},
        {"corner only", {1000, 1000, 800, 600}, true, std::nullopt},
        {"equal gaps go horizontal", {1100, 1100, 800, 600}, false, Anchor{"r", Edge::right, 1.1}},
        {"larger vertical gap", {1050, 1300, 800, 600}, false, Anchor{"r", Edge::below, 1.05}},
        {"far left and a bit up", {-2000, -100, 800, 600}, false, Anchor{"r", Edge::left, -0.1}},
        {"far above", {0, -3000, 800, 600}, false, Anchor{"r", Edge::above, 0}},
    };
    for (const auto& c : cases) {
        // With touching required, a frame that shares no stretch of edge gets no anchor. Without
        // it the larger gap picks the edge: the frame at (1050, 1300) is 50 away sideways and 300
        // downwards, so it goes below with 1050 / 1000 = 1.05.
        auto a = DisplayLayout::anchor(c.frame, ref, "r", c.touching);
        ASSERT_EQ(a.has_value(), c.expected.has_value()) << c.name;
        // The assertion above already made both sides agree, so an empty result was expected here
        // and there is nothing to dereference.
        if (!a) continue;
        EXPECT_EQ(a->to, c.expected->to) << c.name;
        EXPECT_EQ(a->edge, c.expected->edge) << c.name;
        EXPECT_NEAR(a->offset, c.expected->offset, 1e-12) << c.name;
    }
}

TEST(DisplayLayoutCapture, AnchorsEachDisplayToTheFirstPlacedOneItTouches) {
    // Main in the middle, the right one listed first.
    auto row = DisplayLayout::capture({placed("R", {1920, 0, 1920, 1080}), placed("M", {0, 0, 1920, 1080}, true),
                                       placed("L", {-1920, 0, 1920, 1080})});
    // The main display leads although it was listed second, and the others follow in snapshot
    // order. An anchor may only name an item already placed, which is why the root has to come
    // first.
    EXPECT_EQ(keysOf(row), (std::vector<std::string>{"M", "R", "L"}));
    EXPECT_EQ(anchorOf(row, "M"), std::nullopt);
    EXPECT_EQ(anchorOf(row, "R"), (Anchor{"M", Edge::right, 0}));
    EXPECT_EQ(anchorOf(row, "L"), (Anchor{"M", Edge::left, 0}));
    EXPECT_EQ(row.mainKey(), "M");

    // "Far" touches only "Near", yet comes first in the snapshot: it is taken after Near.
    auto chain = DisplayLayout::capture({placed("Far", {3840, 0, 1920, 1080}), placed("M", {0, 0, 1920, 1080}, true),
                                         placed("Near", {1920, 0, 1920, 1080})});
    EXPECT_EQ(keysOf(chain), (std::vector<std::string>{"M", "Near", "Far"}));
    EXPECT_EQ(anchorOf(chain, "Far"), (Anchor{"Near", Edge::right, 0}));

    // Meeting the root only at a corner: anchored to the root by the larger gap.
    auto corner = DisplayLayout::capture({placed("M", {0, 0, 1000, 1000}, true), placed("C", {1000, 1000, 500, 500})});
    // Both gaps are 0 at a shared corner, and a tie goes to the horizontal side. The offset is
    // 1000 / 1000 = 1.0, a full height down, so the corner position is not lost.
    EXPECT_EQ(anchorOf(corner, "C"), (Anchor{"M", Edge::right, 1.0}));
}

TEST(DisplayLayoutCapture, RootAndMirrors) {
    // No main display: the first element is the root.
    auto noMain = DisplayLayout::capture({placed("A", {0, 0, 100, 100}), placed("B", {100, 0, 100, 100})});
    EXPECT_EQ(keysOf(noMain), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(anchorOf(noMain, "A"), std::nullopt);

    // A mirror comes last with key, rotation and target only, even when listed first.
    Placed m = mirror("X", "M", {0, 0, 1920, 1080});
    // These four values are set to show which of them survive: the rotation is kept, while
    // resolution, profile and HDR are dropped from the item.
    m.rotation = 90;
    m.resolution = DisplayResolution{1920, 1080, false};
    m.colorProfile = "/p.icc";
    m.hdr = true;
    auto mirrored = DisplayLayout::capture({m, placed("M", {0, 0, 1920, 1080}, true), placed("B", {1920, 0, 800, 600})});
    EXPECT_EQ(keysOf(mirrored), (std::vector<std::string>{"M", "B", "X"}));
    EXPECT_EQ(mirrored.items.back(), (Item{"X", std::nullopt, 90, "M", {}, {}, {}, {}}));

    // No main display and a mirror listed first: the root is chosen among the others, so
    // no key appears twice and the layout matches its own snapshot.
    std::vector<Placed> snapshot{mirror("X", "A", {0, 0, 100, 100}), placed("A", {0, 0, 100, 100}),
                                 placed("B", {100, 0, 100, 100})};
    auto layout = DisplayLayout::capture(snapshot);
    EXPECT_EQ(keysOf(layout), (std::vector<std::string>{"A", "B", "X"}));
    EXPECT_EQ(layout.signature(), "A|B|X");
    // Capturing a snapshot and applying the result to that same snapshot must give no steps. A key
    // stored twice would change the signature and could hide a fault behind the same empty answer,
    // hence the signature check before it.
    EXPECT_TRUE(layout.operations(snapshot).empty());
}

TEST(DisplayLayoutJson, RoundTripsAndRejectsDamagedLayouts) {
    DisplayLayout layout;
    layout.items.push_back(Item{"M", std::nullopt, 0, std::nullopt, DisplayResolution{2560, 1440, true}, 60,
                                "/usr/share/color/icc/a.icc", false});
    layout.items.push_back(Item{"B", Anchor{"M", Edge::above, -0.125}, 90, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt});
    layout.items.push_back(Item{"X", std::nullopt, 0, "M", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    const json::Json j = layout.toJson();
    EXPECT_EQ(DisplayLayout::fromJson(j), layout);
    // Absent values are left out, not written as null.
    EXPECT_FALSE(j["items"][1].contains("hdr"));
    EXPECT_FALSE(j["items"][1].contains("mirrorOf"));
    EXPECT_EQ(j["items"][1]["anchor"]["edge"], "above");

    // Absent and null mean the same for optional fields, unknown fields are skipped, and a whole
    // number may be written as 180.0.
    const char* readable[] = {
        R"({"items":[]})",
        R"({"items":[{"key":"a","rotation":0}]})",
        R"({"items":[{"key":"a","rotation":0,"hdr":null,"anchor":null}]})",
        R"({"items":[{"key":"a","rotation":180.0,"unknown":1}],"other":true})",
    };
    for (const char* text : readable) EXPECT_TRUE(DisplayLayout::fromJson(*json::parse(text))) << text;
    // This picks the text with the null fields by its position, so new texts belong after it, or
    // the index has to move along.
    auto nulls = DisplayLayout::fromJson(*json::parse(readable[2]));
    EXPECT_EQ(nulls->items[0].hdr, std::nullopt);

    // A present field of the wrong type is an error, not an absent value, and a single bad item
    // rejects the whole layout: in the last text the first item is fine. Numbers with a fraction,
    // such as 0.5 degrees or 59.94 Hz, are refused rather than rounded.
    const char* unreadable[] = {
        R"({})",
        R"({"items":{}})",
        R"([])",
        R"({"items":[{"key":"a"}]})",
        R"({"items":[{"rotation":0}]})",
        R"({"items":[{"key":"a","rotation":"0"}]})",
        R"({"items":[{"key":"a","rotation":0.5}]})",
        R"({"items":[{"key":"a","rotation":0,"anchor":{"to":"b","edge":"behind","offset":0}}]})",
        R"({"items":[{"key":"a","rotation":0,"anchor":{"to":"b","edge":"left"}}]})",
        R"({"items":[{"key":"a","rotation":0,"hdr":1}]})",
        R"({"items":[{"key":"a","rotation":0,"refreshRate":59.94}]})",
        R"({"items":[{"key":"a","rotation":0,"resolution":{"width":1920,"height":1080}}]})",
        R"({"items":[{"key":"a","rotation":0},{"key":"b","rotation":0,"mirrorOf":7}]})",
    };
    for (const char* text : unreadable) EXPECT_FALSE(DisplayLayout::fromJson(*json::parse(text))) << text;
}

TEST(DisplayLayoutOrigins, PlacesAnchorsAndRoundsHalvesAwayFromZero) {
    auto layoutOf = [](Edge edge, double offset) {
        DisplayLayout l;
        l.items = {Item{"M", std::nullopt, 0, {}, {}, {}, {}, {}}, Item{"B", Anchor{"M", edge, offset}, 0, {}, {}, {}, {}, {}}};
        return l;
    };
    const std::map<std::string, Size> sizes{{"M", {2560, 1440}}, {"B", {1920, 1080}}};
    struct Case {
        Edge edge;
        double offset;
        Point b;
    } cases[] = {
        {Edge::left, 0.25, {-1920, 360}},
        {Edge::above, -0.1, {-256, -1080}},
        {Edge::right, 0, {2560, 0}},
        {Edge::below, 0.5, {1280, 1440}},
    };
    for (const auto& c : cases) {
        auto o = layoutOf(c.edge, c.offset).origins(sizes);
        EXPECT_EQ(o.at("M"), (Point{0, 0}));
        EXPECT_EQ(o.at("B"), c.b) << rawValue(c.edge) << " " << c.offset;
    }
    // Rounding, halves away from zero; a 1024-point main display keeps the products exact.
    const std::map<std::string, Size> even{{"M", {2048, 1024}}, {"B", {1920, 1080}}};
    // Dividing by 1024, a power of two, and multiplying again gives back exactly y, so -2.5 really
    // arrives as a half and becomes -3. With a height of 1440 the product could land just beside
    // the half and test something else.
    for (auto [y, rounded] : {std::pair{-0.5, -1.0}, {0.5, 1.0}, {2.4999, 2.0}, {-2.5, -3.0}})
        EXPECT_EQ(layoutOf(Edge::right, y / 1024).origins(even).at("B"), (Point{2048, rounded})) << y;
    // No size for the main display: nothing at all.
    EXPECT_TRUE(layoutOf(Edge::left, 0).origins({{"B", {1, 1}}}).empty());
    // An offset far beyond any screen leaves that display out instead of overflowing.
    auto far = layoutOf(Edge::right, 1e300).origins(sizes);
    // Only the main display is left. The unusable offset costs its own display the position, not
    // the whole result.
    EXPECT_EQ(far.size(), 1u);
    // 3e6 × 1440 is 4.32e9, finite but more than a signed 32-bit coordinate can hold.
    auto huge = layoutOf(Edge::right, 3e6).origins(sizes); // 4.3e9 points down
    EXPECT_FALSE(huge.count("B"));
}

TEST(DisplayLayoutOperations, DifferentDisplaySetGivesNoSteps) {
    auto layout = DisplayLayout::capture({live("A", {0, 0, 1920, 1080}, true), live("B", {1920, 0, 1920, 1080})});
    // A display missing, one too many, and one exchanged for another at an equal count. The last
    // two also have displays out of place, so the empty answer comes from the differing keys and
    // not from everything being right already.
    const std::vector<std::vector<Placed>> others{
        {live("A", {0, 0, 1920, 1080}, true)},
        {live("A", {0, 0, 1920, 1080}, true), live("B", {0, 1080, 1920, 1080}), live("C", {-800, 0, 800, 600})},
        {live("A", {0, 0, 1280, 1024}, true), live("Z", {1920, 500, 1920, 1080})},
    };
    for (const auto& snapshot : others) EXPECT_TRUE(layout.operations(snapshot).empty());
}

TEST(DisplayLayoutOperations, StepsPhaseByPhase) {
    const std::vector<Placed> saved{live("A", {0, 0, 1920, 1080}, true), live("B", {1920, 0, 1920, 1080})};
    const auto layout = DisplayLayout::capture(saved);
    // An arrange step names every display that is not a mirror, including those already in place,
    // since positions are set together.
    const DisplayLayout::Arrange home{{{"A", {0, 0}}, {"B", {1920, 0}}}};

    // Each case changes a fresh copy of the saved snapshot, so the steps it yields come from that
    // one difference.
    auto with = [&](auto change) {
        std::vector<Placed> now = saved;
        change(now);
        return layout.operations(now);
    };
    // Rotation, mode and mirroring steps are followed by an arrange step even when the origins
    // were right, while a profile step is not. A profile that was not saved is cleared, whereas an
    // HDR state that was not saved is left alone. The position tolerance lies between 0.8 and 1.5
    // points.
    struct Case {
        const char* name;
        std::function<void(std::vector<Placed>&)> change;
        std::vector<Op> steps;
    } cases[] = {
        {"everything equal", [](auto&) {}, {}},
        {"0.8 point off is left alone", [](auto& n) { n[1].frame.x += 0.8; }, {}},
        {"1.5 points off", [](auto& n) { n[1].frame.y -= 1.5; }, {home}},
        {"rotation differs, origins right", [](auto& n) { n[1].rotation = 90; },
         {DisplayLayout::Rotate{"B", 0}, home}},
        {"mode differs", [](auto& n) { n[1].resolution = DisplayResolution{1280, 720, false}; },
         {DisplayLayout::SetMode{"B", {1920, 1080, false}, 60}, home}},
        {"refresh differs", [](auto& n) { n[0].refreshRate = 30; },
         {DisplayLayout::SetMode{"A", {1920, 1080, false}, 60}, home}},
        {"no known live mode", [](auto& n) { n[0].resolution.reset(); },
         {DisplayLayout::SetMode{"A", {1920, 1080, false}, 60}, home}},
        {"only a colour profile", [](auto& n) { n[0].colorProfile = "/p.icc"; },
         {DisplayLayout::SetColorProfile{"A", std::nullopt}}},
        {"HDR differs but none was saved", [](auto& n) { n[0].hdr = true; }, {}},
        {"live display mirrors", [](auto& n) { n[1].mirrorOf = "A"; },
         {DisplayLayout::StopMirroring{"B"}, home}},
    };
    for (const auto& c : cases) EXPECT_EQ(with(c.change), c.steps) << c.name;
}

TEST(DisplayLayoutOperations, MirrorsHdrAndProfiles) {
    std::vector<Placed> saved{live("A", {0, 0, 1920, 1080}, true), mirror("X", "A", {0, 0, 1920, 1080})};
    saved[0].hdr = true;
    saved[0].colorProfile = "/a.icc";
    const auto layout = DisplayLayout::capture(saved);

    // The mirror is not mirroring any more and stands beside A: mirror again, re-arrange
    // (a step came before), profile and HDR back.
    std::vector<Placed> now{live("A", {0, 0, 1920, 1080}, true), live("X", {1920, 0, 1920, 1080})};
    now[0].hdr = false;
    const std::vector<Op> steps = layout.operations(now);
    // X has no entry among the origins because it is a mirror again by then. The order matters:
    // mirroring comes before arranging, and profile and HDR come last.
    const std::vector<Op> expected{DisplayLayout::Mirror{"X", "A"}, DisplayLayout::Arrange{{{"A", {0, 0}}}},
                                   DisplayLayout::SetColorProfile{"A", "/a.icc"}, DisplayLayout::SetHDR{"A", true}};
    EXPECT_EQ(steps, expected);

    // Mirroring another display than saved: stop, then mirror the saved one.
    std::vector<Placed> three = saved;
    three.push_back(live("C", {1920, 0, 800, 600}));
    auto layout3 = DisplayLayout::capture(three);
    // The change has to come after the capture, or the layout would save C as the target and there
    // would be nothing to correct.
    three[1].mirrorOf = "C";
    auto s = layout3.operations(three);
    // Stops the test before the indexing below if there are fewer steps. Those after the first two
    // are left open here.
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0], Op(DisplayLayout::StopMirroring{"X"}));
    EXPECT_EQ(s[1], Op(DisplayLayout::Mirror{"X", "A"}));
}

TEST(DisplayLayoutOperations, SizesFollowSavedResolutionElseTurnedLiveFrame) {
    // B is saved at 90° left of A, without a resolution; live at 0° as 1920 × 1080.
    DisplayLayout layout;
    layout.items = {Item{"A", std::nullopt, 0, {}, {}, {}, {}, {}}, Item{"B", Anchor{"A", Edge::left, 0}, 90, {}, {}, {}, {}, {}}};
    std::vector<Placed> now{placed("A", {0, 0, 2560, 1440}, true), placed("B", {2560, 0, 1920, 1080})};
    auto steps = layout.operations(now);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], Op(DisplayLayout::Rotate{"B", 90}));
    // The live frame is 1920 × 1080 at 0°, so at the saved 90° its sides swap to 1080 × 1920.
    // Being left of A, B starts at minus its own width.
    EXPECT_EQ(std::get<DisplayLayout::Arrange>(steps[1]).origins.at("B"), (Point{-1080, 0})); // 1080 wide

    // With a saved 1920 × 1080 resolution the size is taken as it stands.
    layout.items[1].resolution = DisplayResolution{1920, 1080, false};
    // The live mode is made equal to the saved one so that no mode step is added; only the
    // rotation still differs.
    now[1].resolution = DisplayResolution{1920, 1080, false};
    steps = layout.operations(now);
    // No sides are swapped for a saved resolution, although the rotation is still 90: the width
    // stays 1920. Reading the last step as an arrange step throws if any other kind ends up there.
    EXPECT_EQ(std::get<DisplayLayout::Arrange>(steps.back()).origins.at("B"), (Point{-1920, 0}));
}

TEST(DisplayLayoutOperations, ItemsAnchoredThroughAMirrorGetNoOrigin) {
    // Only a layout written by other means can anchor to a mirror.
    DisplayLayout layout;
    // A missing origin is passed on: X is a mirror and has none, so B, anchored to X, gets none,
    // and neither does C, anchored to B. D hangs on A directly and is not affected.
    layout.items = {Item{"A", std::nullopt, 0, {}, {}, {}, {}, {}}, Item{"X", std::nullopt, 0, "A", {}, {}, {}, {}},
                    Item{"B", Anchor{"X", Edge::right, 0}, 0, {}, {}, {}, {}, {}},
                    Item{"C", Anchor{"B", Edge::right, 0}, 0, {}, {}, {}, {}, {}},
                    Item{"D", Anchor{"A", Edge::below, 0}, 0, {}, {}, {}, {}, {}}};
    // D stands at y = 200 but belongs at 100, directly below A. That difference is what makes an
    // arrange step necessary.
    std::vector<Placed> now{placed("A", {0, 0, 100, 100}, true), mirror("X", "A", {0, 0, 100, 100}),
                            placed("B", {500, 0, 100, 100}), placed("C", {600, 0, 100, 100}),
                            placed("D", {0, 200, 100, 100})};
    auto steps = layout.operations(now);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], Op(DisplayLayout::Arrange{{{"A", {0, 0}}, {"D", {0, 100}}}}));
}

TEST(DisplayLayoutOperations, RepeatedLiveKeysDoNotFail) {
    // Keys are unique among connected displays; a snapshot that breaks this must still not
    // make anything fail. Capture keeps the root's key once.
    EXPECT_EQ(DisplayLayout::capture({live("A", {0, 0, 100, 100}, true), live("A", {100, 0, 100, 100})}).signature(), "A");
    DisplayLayout twice;
    twice.items = {Item{"A", std::nullopt, 0, {}, {}, {}, {}, {}}, Item{"A", Anchor{"A", Edge::right, 0}, 0, {}, {}, {}, {}, {}}};
    // The repeated key has to be in the signature, because only then does the layout match the
    // snapshot below and get past the comparison of display sets.
    EXPECT_EQ(twice.signature(), "A|A");
    const auto steps = twice.operations({live("A", {0, 0, 100, 100}, true), live("A", {300, 0, 100, 100})});
    // Only an upper limit is checked, so the test does not settle which of the two equal keys
    // decides the position.
    EXPECT_LE(steps.size(), 1u);
}
