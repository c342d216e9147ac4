#include <gtest/gtest.h>

#include <limits>

#include "core/layout/arrangement_geometry.hpp"

using namespace vistrel;
using namespace vistrel::ArrangementGeometry;

TEST(ArrangementGeometry, UnionAndCanvasMapping) {
    EXPECT_EQ(unionOf({}), (Rect{}));
    EXPECT_EQ(unionOf({{5, 6, 7, 8}}), (Rect{5, 6, 7, 8}));
    EXPECT_EQ(unionOf({{0, 0, 1920, 1080}, {-1280, 200, 1280, 1024}}), (Rect{-1280, 0, 3200, 1224}));

    // No displays: the margin alone.
    auto empty = mapping({}, {800, 600});
    EXPECT_EQ(empty.bounds, (Rect{-400, -300, 800, 600}));
    EXPECT_DOUBLE_EQ(empty.scale, 1);
    EXPECT_EQ(empty.toCanvas({0, 0}), (Point{400, 300}));

    // One 1920 × 1080 display on a 500 × 220 canvas: 2720 × 1680 shown, height decides.
    auto one = mapping({{0, 0, 1920, 1080}}, {500, 220});
    EXPECT_DOUBLE_EQ(one.scale, 220.0 / 1680);
    const Point centre = one.toCanvas({960, 540});
    EXPECT_NEAR(centre.x, 250, 1e-9);
    EXPECT_NEAR(centre.y, 110, 1e-9);

    // A canvas without size maps nothing rather than dividing by it.
    EXPECT_EQ(mapping({{0, 0, 100, 100}}, {0, 0}).scale, 0);
}

TEST(ArrangementGeometry, SnapPicksTheNearestLinePerAxis) {
    const std::vector<Rect> others{{0, 0, 1000, 1000}, {1000, 0, 1000, 1000}};
    struct Case {
        const char* name;
        Rect frame;
        double tolerance;
        Snapped expected;
    } cases[] = {
        {"nothing near", {1200, 1200, 100, 100}, 10, {{1200, 1200}, {}}},
        {"both axes, x first", {1005, 1008, 300, 300}, 10, {{1000, 1000}, {{true, 1000}, {false, 1000}}}},
        {"exactly at tolerance snaps", {1010, 2000, 300, 300}, 10, {{1000, 2000}, {{true, 1000}}}},
        {"just beyond does not", {1010.5, 2000, 300, 300}, 10, {{1010.5, 2000}, {}}},
        // Minimum, centre and maximum each 5 from a line (0, 500, 1000): the minimum wins.
        {"tie: minimum before centre", {-5, 2000, 1000, 300}, 5, {{0, 2000}, {{true, 0}}}},
        // Centre 5 from 500 and maximum 5 from 1500, minimum out of reach: the centre wins.
        {"tie: centre before maximum", {-495, 2000, 2000, 300}, 5, {{-500, 2000}, {{true, 500}}}},
        // Minimum 4 from 1000 comes first, maximum 2 from 1500 is strictly nearer.
        {"strictly nearer wins", {1004, 2000, 494, 100}, 5, {{1006, 2000}, {{true, 1500}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(snap(c.frame, others, c.tolerance), c.expected) << c.name;
    // One own line 5 from a line of each display (100 and 110): the earlier display wins.
    EXPECT_EQ(snap({105, 500, 1000, 10}, {{0, 0, 100, 100}, {110, 0, 100, 100}}, 5), (Snapped{{100, 500}, {{true, 100}}}));
    // No others: no guides.
    EXPECT_EQ(snap({3, 4, 5, 6}, {}, 100), (Snapped{{3, 4}, {}}));
}

// A frame snapped by its centre or far edge lands with that line exactly on the guide,
// from wherever (fractional, as keyboard steps and drags leave it) it came: its origin is
// not a hair short of the whole point a display is then put on.
TEST(ArrangementGeometry, SnappedOriginsSitExactlyOnTheirLines) {
    struct Case {
        const char* name;
        Rect frame;
        Rect other;
        Point origin;
    } cases[] = {
        {"bottom edge on a bottom edge", {5000, 233.2398270602695, 100, 1200}, {0, 0, 1000, 1440}, {5000, 240}},
        {"middle on a top edge", {5000, 845.041376803504, 100, 1200}, {0, 1440, 1000, 1000}, {5000, 840}},
        {"middle on a middle", {5000, 482.4035912848423, 100, 1200}, {0, 0, 1000, 2160}, {5000, 480}},
        {"right edge on a left edge", {366.6580473733046, 5000, 1080, 100}, {1440, 0, 1000, 10}, {360, 5000}},
    };
    for (const auto& c : cases) {
        const Snapped snapped = snap(c.frame, {c.other}, 10);
        EXPECT_EQ(snapped.origin, c.origin) << c.name;
        ASSERT_FALSE(snapped.guides.empty()) << c.name;
    }
}

TEST(ArrangementGeometry, AttachMovesToTheNearestFreeTouchingPlace) {
    const Rect a{0, 0, 1000, 1000};
    struct Case {
        const char* name;
        Rect frame;
        std::vector<Rect> others;
        Rect expected;
    } cases[] = {
        {"no others", {5000, 5000, 10, 10}, {}, {5000, 5000, 10, 10}},
        {"dropped on the right half: right side", {900, 100, 500, 500}, {a}, {1000, 100, 500, 500}},
        {"far below-right: clamped to keep a point of edge", {3000, 3000, 500, 500}, {a}, {1000, 999, 500, 500}},
        {"above-left corner region", {-600, -550, 500, 500}, {a}, {-500, -499, 500, 500}},
        // Right of A is taken by B: the right candidate of A overlaps B; below A is nearest free.
        {"nearest side occupied", {1000, 600, 500, 500}, {a, {1000, 0, 1000, 1000}}, {1000, 1000, 500, 500}},
        // Touching a neighbour's edge is free: sits right of A, flush under nothing.
        {"touching counts as free", {1010, 0, 500, 500}, {a, {1500, 0, 500, 500}}, {1000, 0, 500, 500}},
        // Same distance to A's right and B's left: the earlier display in the list wins.
        {"tie between displays: earlier wins", {1500, 0, 500, 500}, {a, {2500, 0, 1000, 1000}}, {1000, 0, 500, 500}},
        // Centred on A, equally far from right (1000 px) and left: right before left.
        {"tie on one display: right before left", {250, 250, 500, 500}, {{0, 0, 1000, 1000}}, {1000, 250, 500, 500}},
    };
    for (const auto& c : cases) EXPECT_EQ(attach(c.frame, c.others), c.expected) << c.name;

    // A frame that is no place at all (no finite distance to any candidate) stays as dropped.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(attach({inf, 0, 10, 10}, {a}).x, inf);
}

// Dropped on a diagonal corner (the x and the y guide of one corner), a display stays
// exactly there; a drop short of the corner, or one over another display, still attaches.
TEST(ArrangementGeometry, ADropOnADiagonalCornerStaysOnTheGuides) {
    // Main 1920x1080 at (0, 0), a 1280x1024 beside it; the third one is dragged.
    const std::vector<Tile> tiles{{1, {0, 0, 1920, 1080}, true}, {2, {1920, 0, 1280, 1024}, false},
                                  {3, {-1920, 0, 1920, 1080}, false}};
    struct Case {
        const char* name;
        Point dropped;
        Point expected;
    };
    const Case cases[] = {
        {"below right of the main display", {1920, 1080}, {1920, 1080}},
        {"below right of the side display", {3200, 1024}, {3200, 1024}},
        {"above right of the side display", {3200, -1080}, {3200, -1080}},
        {"above left of the main display", {-1920, -1080}, {-1920, -1080}},
        {"below left of the main display, over the third one's own corner", {-1920, 1080}, {-1920, 1080}},
        {"a hair off the corner goes to the nearest whole point, then stays", {3200.4, 1023.6}, {3200, 1024}},
        // Not a corner: attached to the nearest side, as before.
        {"short of the corner", {3190, 1030}, {3190, 1024}},
        {"over the side display", {3000, 900}, {3000, 1024}},
    };
    for (const auto& c : cases) {
        const auto moved = dropOrigins(tiles, 3, c.dropped);
        ASSERT_TRUE(moved) << c.name;
        EXPECT_EQ(moved->at(3), c.expected) << c.name;
        EXPECT_EQ(moved->at(1), (Point{0, 0})) << c.name;
        EXPECT_EQ(moved->at(2), (Point{1920, 0})) << c.name;
    }
}

TEST(ArrangementGeometry, DropNormalisesToTheMainDisplay) {
    const std::vector<Tile> tiles{{1, {0, 0, 1920, 1080}, true}, {2, {1920, 0, 1280, 1024}, false}};
    // The side display dropped over the main one's left edge: attached left, at its top.
    auto moved = dropOrigins(tiles, 2, {-1200, 30});
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (std::map<std::uint32_t, Point>{{1, {0, 0}}, {2, {-1280, 30}}}));

    // A drop a hair short of a whole point is on that point, not the one before it; one
    // that is not on the guide goes to the nearest whole point.
    moved = dropOrigins(tiles, 2, {-1200, 29.999999999999996});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->at(2), (Point{-1280, 30}));
    moved = dropOrigins(tiles, 2, {-1200, 55.6});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->at(2), (Point{-1280, 56}));

    // The main display dragged anywhere is at (0, 0) again once normalised: no call.
    EXPECT_FALSE(dropOrigins(tiles, 1, {3300, 0}));

    // Dropped where it stands, a lone display, no main display, an unknown one: no call.
    EXPECT_FALSE(dropOrigins(tiles, 2, {1925, 0}));
    EXPECT_FALSE(dropOrigins({tiles[0]}, 1, {500, 500}));
    EXPECT_FALSE(dropOrigins({{1, {0, 0, 10, 10}, false}, {2, {10, 0, 10, 10}, false}}, 2, {-20, 0}));
    EXPECT_FALSE(dropOrigins(tiles, 9, {0, 0}));
}
