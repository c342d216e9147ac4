#include <gtest/gtest.h>

#include <vector>

#include <cmath>

#include "core/pictures/stream_geometry.hpp"

using namespace vistrel;
namespace G = StreamGeometry;
using Scaling = StreamConfig::Scaling;

TEST(StreamGeometry, ContentsRectTurnsTheCropUpsideDown) {
    EXPECT_EQ(G::contentsRect(UnitRect::whole()), (Rect{0, 0, 1, 1}));
    EXPECT_EQ(G::contentsRect({0, 0, 0.5, 0.5}), (Rect{0, 0.5, 0.5, 0.5}));
    EXPECT_EQ(G::contentsRect({0.25, 0.5, 0.75, 1}), (Rect{0.25, 0, 0.5, 0.5}));
}

TEST(StreamGeometry, Aspect) {
    struct Case {
        Size source;
        UnitRect crop;
        int rotation;
        double expected;
    };
    const std::vector<Case> cases = {
        {{1920, 1080}, UnitRect::whole(), 0, 16.0 / 9}, {{1920, 1080}, UnitRect::whole(), 180, 16.0 / 9},
        {{1920, 1080}, UnitRect::whole(), 90, 9.0 / 16}, {{1920, 1080}, UnitRect::whole(), 270, 9.0 / 16},
        {{1920, 1080}, UnitRect::whole(), -180, 16.0 / 9}, {{1920, 1080}, UnitRect::whole(), -90, 9.0 / 16},
        {{1920, 1080}, {0.5, 0, 0.5, 1}, 0, 1},          {{1920, 1080}, {0, 0.5, 1, 0.5}, 90, 1},
        {{1920, 1080}, {0, 0, 0.5, 1}, 0, 960.0 / 1080}, {{0, 0}, UnitRect::whole(), 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(G::aspect(c.source, c.crop, c.rotation), c.expected) << c.rotation;
}

TEST(StreamGeometry, Frame) {
    struct Case {
        double aspect;
        Size container;
        Scaling scaling;
        Rect expected;
    };
    const std::vector<Case> cases = {
        {2, {400, 400}, Scaling::fit, {0, 100, 400, 200}},
        {2, {400, 400}, Scaling::fill, {-200, 0, 800, 400}},
        {2, {400, 400}, Scaling::stretch, {0, 0, 400, 400}},
        {0.5, {400, 400}, Scaling::fit, {100, 0, 200, 400}},
        {0.5, {400, 400}, Scaling::fill, {0, -200, 400, 800}},
        {0, {400, 300}, Scaling::fit, {0, 0, 400, 300}},
        {2, {400, 0}, Scaling::fill, {0, 0, 400, 0}},
        {std::nan(""), {400, 300}, Scaling::fit, {0, 0, 400, 300}},
    };
    for (const auto& c : cases) EXPECT_EQ(G::frame(c.aspect, c.container, c.scaling), c.expected) << c.aspect;
}

TEST(StreamGeometry, TransformTurnsClockwiseOnScreenAfterFlipping) {
    EXPECT_EQ(G::transform(0, false, false), AffineTransform{});
    EXPECT_EQ(G::transform(0, true, true), G::transform(180, false, false));
    // y grows upward here: a quarter turn clockwise takes the top (0, 1) to the right (1, 0).
    const Point p = G::transform(90, false, false).apply({0, 1});
    EXPECT_DOUBLE_EQ(p.x, 1);
    EXPECT_DOUBLE_EQ(p.y, 0);
    // Flipped first, then turned: the right (1, 0) flips to the left, which turns to the top.
    const Point q = G::transform(90, true, false).apply({1, 0});
    EXPECT_DOUBLE_EQ(q.x, 0);
    EXPECT_DOUBLE_EQ(q.y, 1);
}

TEST(StreamGeometry, CaptureSize) {
    struct Case {
        Size shown;
        double scale;
        UnitRect crop;
        Size source;
        Size expected;
    };
    const std::vector<Case> cases = {
        {{480, 270}, 2, UnitRect::whole(), {3840, 2160}, {960, 540}},
        {{480, 270}, 2, {0, 0, 0.25, 0.5}, {3840, 2160}, {3840, 2160}},
        {{480, 270}, 1, {0, 0, 0.01, 1}, {3840, 2160}, {3840, 2160}},   // 0.01 counts as 0.02
        {{10, 10}, 1, {0, 0, 0.5, 0.5}, {3840, 2160}, {20, 11}},         // 11.25 → 11
        {{480, 270}, 1, UnitRect::whole(), {1920, 1080}, {480, 270}},
        {{1, 1}, 1, UnitRect::whole(), {3840, 2160}, {2, 2}},            // at least 2
        {{480, 270}, 1, UnitRect::whole(), {0, 0}, {2, 2}},
        {{2000, 1000}, 1, UnitRect::whole(), {1000.6, 500.4}, {1001, 500}}, // never above the source
    };
    for (const auto& c : cases) EXPECT_EQ(G::captureSize(c.shown, c.scale, c.crop, c.source), c.expected);
}

TEST(StreamGeometry, UsableCropAndRestartThreshold) {
    EXPECT_TRUE(G::isUsable({0, 0, 0.02, 0.02}));
    EXPECT_FALSE(G::isUsable({0.1, 0, 0.12, 1}));
    EXPECT_FALSE(G::isUsable({0, 0, 1, std::nan("")}));
    // 3840 × 2160 shown at scale 2 in 480 points: captured at 960; 560 points needs 1120 (a
    // change of 160, not above 240): kept; 960 points needs 1920: restarted.
    EXPECT_FALSE(G::needsRestart(960, 1120));
    EXPECT_FALSE(G::needsRestart(960, 1200));
    EXPECT_TRUE(G::needsRestart(960, 1920));
    EXPECT_TRUE(G::needsRestart(960, 700));
}

TEST(StreamGeometry, FloatingFrameSitsInTheBottomRightCorner) {
    // Visible areas in top-left coordinates: 1920 × 1055 under a 25-point bar at the top.
    EXPECT_EQ(G::floatingFrame({0, 25, 1920, 1055}, 16.0 / 9), (Rect{1416, 1080 - 24 - 270, 480, 270}));
    EXPECT_EQ(G::floatingFrame({0, 0, 1200, 800}, 16.0 / 9), (Rect{776, 800 - 24 - 225, 400, 225}));
}

TEST(StreamGeometry, NewFloatingPicturesCascadeUpAndLeftOfThoseShown) {
    const Rect visible{0, 25, 1920, 1055};
    const Rect first = G::floatingFrame(visible, 16.0 / 9);
    const double s = G::kCascadeStep;
    const Rect second{first.x - s, first.y - s, first.width, first.height};
    const Rect third{first.x - 2 * s, first.y - 2 * s, first.width, first.height};
    struct Case {
        const char* what;
        std::vector<Rect> others;
        Rect expected;
    };
    const Case cases[] = {
        {"alone", {}, first},
        {"one in the corner", {first}, second},
        {"two cascaded, in either order", {second, first}, third},
        // A picture the user moved away frees the corner.
        {"one moved away", {{100, 100, 480, 270}}, first},
        // Another aspect, the same corner: its bottom-right corner counts.
        {"a square one in the corner", {{first.maxX() - 270, first.maxY() - 270, 270, 270}}, second},
        // Within half a step counts as the same place; a whole step away does not.
        {"nudged a little", {{first.x + 5, first.y - 7, first.width, first.height}}, second},
        {"a step aside", {second}, first},
    };
    for (const Case& c : cases) EXPECT_EQ(G::cascadeFrame(first, c.others, visible), c.expected) << c.what;

    // A cascade that would leave the visible area starts again in the corner.
    const Rect small{0, 0, 600, 400};
    const Rect corner = G::floatingFrame(small, 16.0 / 9);
    std::vector<Rect> others;
    for (Rect r = corner; r.x >= 0 && r.y >= 0; r.x -= s, r.y -= s) others.push_back(r);
    EXPECT_EQ(G::cascadeFrame(corner, others, small), corner);
}
