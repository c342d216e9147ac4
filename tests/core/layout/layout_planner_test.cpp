// The placement rules both backends apply: main display choice, origins normalised to the
// main display, mirrors, switching on and off, the order of the steps and what is refused.

#include <gtest/gtest.h>

#include "core/layout/layout_planner.hpp"

using namespace vistrel;
using namespace vistrel::LayoutPlanner;

namespace {

// Modes 1: 1920x1080@60, 2: 1920x1080@50, 3: 1280x1024@60, 4: 1024x768@60. Display C has
// no 1920x1080 mode.
Display display(DisplayId id, bool on, std::int64_t mode, std::optional<Point> origin) {
    Display d;
    d.id = id;
    d.on = on;
    d.mode = mode;
    d.preferredMode = 3;
    d.origin = origin;
    if (id != 3) d.modes.push_back({.number = 1, .width = 1920, .height = 1080, .refreshRate = 60});
    if (id != 3) d.modes.push_back({.number = 2, .width = 1920, .height = 1080, .refreshRate = 50});
    d.modes.push_back({.number = 3, .width = 1280, .height = 1024, .refreshRate = 60});
    d.modes.push_back({.number = 4, .width = 1024, .height = 768, .refreshRate = 60});
    return d;
}

// A (1) main at (0, 0) 1920x1080, B (2) right of it 1280x1024, C (3) off, never placed.
Layout desk() {
    Layout l;
    l.displays = {display(1, true, 1, Point{0, 0}), display(2, true, 3, Point{1920, 0}), display(3, false, 0, std::nullopt)};
    l.main = 1;
    return l;
}

Plan planned(const Layout& now, const std::vector<Change>& changes, Options options = {}) {
    auto result = plan(now, changes, options);
    EXPECT_TRUE(result.plan) << result.refusal;
    return result.plan ? *result.plan : Plan{};
}

Point originOf(const Plan& p, DisplayId id) { return p.find(id) ? p.find(id)->origin : Point{-1, -1}; }

TEST(LayoutPlanner, MainDisplayChoiceAndOriginsFollowingIt) {
    struct Case {
        const char* what;
        std::vector<Change> changes;
        DisplayId main;
        Point originA;
        Point originB;
    };
    const std::vector<Case> cases = {
        {"nothing asked: everything stays", {}, 1, {0, 0}, {1920, 0}},
        {"asked for: the picture stays, coordinates start at it", {Change::makeMain(2)}, 2, {-1920, 0}, {0, 0}},
        {"the present main display stays while it stays at the origin",
         {Change::moveTo(2, {-1280, 200})}, 1, {0, 0}, {-1280, 200}},
        {"the display moved to the origin becomes main",
         {Change::moveTo(2, {0, 0}), Change::moveTo(1, {-1920, 0})}, 2, {-1920, 0}, {0, 0}},
        {"nobody at the origin: the present one stays main, everything shifts",
         {Change::moveTo(1, {100, 50})}, 1, {0, 0}, {1820, -50}},
        {"the main display going off hands over to the first one on",
         {Change::enable(1, false)}, 2, {-1920, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Plan p = planned(desk(), c.changes);
        EXPECT_EQ(p.main, c.main);
        EXPECT_EQ(originOf(p, 1), c.originA);
        EXPECT_EQ(originOf(p, 2), c.originB);
        EXPECT_EQ(originOf(p, p.main), (Point{0, 0}));
    }
}

TEST(LayoutPlanner, SwitchingOnGoesBackWhereItWasElseRightOfTheOthers) {
    // Never placed: right of the others at the top, at its preferred mode.
    Plan p = planned(desk(), {Change::enable(3, true)});
    EXPECT_TRUE(p.find(3)->on);
    EXPECT_EQ(p.find(3)->mode, 3);
    EXPECT_EQ(p.find(3)->bounds(), (Rect{3200, 0, 1280, 1024}));

    // Switched off by the program: back where it was, with its mode.
    Layout l = desk();
    l.displays[2].mode = 4;
    l.displays[2].origin = Point{-1024, 300};
    p = planned(l, {Change::enable(3, true)});
    EXPECT_EQ(p.find(3)->bounds(), (Rect{-1024, 300, 1024, 768}));

    // A remembered mode it no longer has: its preferred mode, right of the others.
    l.displays[2].mode = 99;
    p = planned(l, {Change::enable(3, true)});
    EXPECT_EQ(p.find(3)->bounds(), (Rect{3200, 0, 1280, 1024}));

    // Switching off keeps where it was, relative to the main display, for next time.
    p = planned(desk(), {Change::enable(1, false)});
    EXPECT_FALSE(p.find(1)->on);
    EXPECT_TRUE(p.find(1)->placed);
    EXPECT_EQ(p.find(1)->origin, (Point{-1920, 0}));
    EXPECT_EQ(p.find(1)->bounds(), Rect{});
}

TEST(LayoutPlanner, MirrorsTakeTheSourcesPlaceAndMoveWithIt) {
    // B mirrors A: A's place and a mode of A's size, the nearest refresh rate first.
    Layout l = desk();
    l.displays[0].mode = 2; // A at 50 Hz: B takes its 50 Hz mode
    Plan p = planned(l, {Change::mirror(2, DisplayId(1))});
    EXPECT_EQ(p.find(2)->mirrorOf, DisplayId(1));
    EXPECT_EQ(p.find(2)->mode, 2);
    EXPECT_EQ(p.find(2)->bounds(), p.find(1)->bounds());

    // A mirror follows its source when the source moves.
    Layout mirrored = desk();
    mirrored.displays[1].mode = 1;
    mirrored.displays[1].origin = Point{0, 0};
    mirrored.displays[1].mirrorOf = 1;
    mirrored.displays[2].on = true;
    mirrored.displays[2].mode = 3;
    mirrored.displays[2].origin = Point{1920, 0};
    p = planned(mirrored, {Change::moveTo(3, {0, 0}), Change::moveTo(1, {-1920, 0})});
    EXPECT_EQ(p.main, 3u);
    EXPECT_EQ(originOf(p, 2), (Point{-1920, 0}));
    EXPECT_EQ(p.find(2)->mirrorOf, DisplayId(1));

    // Unmirrored: right of the others, or where the same transaction puts it.
    p = planned(mirrored, {Change::mirror(2, std::nullopt)});
    EXPECT_FALSE(p.find(2)->mirrorOf);
    EXPECT_EQ(originOf(p, 2), (Point{3200, 0}));
    p = planned(mirrored, {Change::moveTo(2, {0, 1080}), Change::mirror(2, std::nullopt)});
    EXPECT_EQ(originOf(p, 2), (Point{0, 1080}));
    // Unmirroring the source moves the source; the other stays and stands alone.
    p = planned(mirrored, {Change::mirror(1, std::nullopt)});
    EXPECT_FALSE(p.find(2)->mirrorOf);
    EXPECT_EQ(p.main, 2u);
    EXPECT_EQ(originOf(p, 1), (Point{3200, 0}));

    // The source going off leaves the mirror on its own.
    p = planned(mirrored, {Change::enable(1, false)});
    EXPECT_FALSE(p.find(2)->mirrorOf);
    EXPECT_TRUE(p.find(2)->on);

    // Without a mode of the source's size: its own mode, or refused where the system needs one.
    p = planned(desk(), {Change::enable(3, true), Change::mirror(3, DisplayId(1))});
    EXPECT_EQ(p.find(3)->mode, 3);
    EXPECT_EQ(p.find(3)->mirrorOf, DisplayId(1));
    Options strict;
    strict.mirrorNeedsSameSize = true;
    EXPECT_FALSE(plan(desk(), {Change::enable(3, true), Change::mirror(3, DisplayId(1))}, strict).plan);
}

TEST(LayoutPlanner, RefusedTransactions) {
    const std::vector<std::pair<const char*, std::vector<Change>>> cases = {
        {"every display off", {Change::moveTo(2, {0, 1080}), Change::enable(1, false), Change::enable(2, false)}},
        {"main display asked for off", {Change::makeMain(2), Change::enable(2, false)}},
        {"main display asked for is off", {Change::makeMain(3)}},
        {"mirror of a display that is off", {Change::mirror(2, DisplayId(3))}},
        {"mirror of itself", {Change::mirror(2, DisplayId(2))}},
        {"unknown display", {Change::moveTo(42, {0, 0})}},
        {"mode the display lacks", {Change::setMode(3, 1)}},
        {"origin not a number", {Change::moveTo(2, {std::nan(""), 0})}},
    };
    for (const auto& [what, changes] : cases) {
        const Result r = plan(desk(), changes);
        EXPECT_FALSE(r.plan) << what;
        EXPECT_FALSE(r.refusal.empty()) << what;
    }
}

TEST(LayoutPlanner, StepsSwitchOffFirstThenPlaceThenMain) {
    Layout l = desk();
    l.displays[2].on = true;
    l.displays[2].mode = 4;
    l.displays[2].origin = Point{3200, 0};
    // B goes off, C changes mode, A moves to the right of C: C is at the origin now.
    const Plan p = planned(l, {Change::setMode(3, 3), Change::enable(2, false), Change::moveTo(3, {0, 0}),
                               Change::moveTo(1, {1280, 0})});
    EXPECT_EQ(p.main, 3u);
    const std::vector<Step> expected = {{Step::Kind::switchOff, 2}, {Step::Kind::place, 1}, {Step::Kind::place, 3},
                                        {Step::Kind::setMain, 3}};
    EXPECT_EQ(p.steps, expected);
    EXPECT_EQ(p.extent(), (Rect{0, 0, 3200, 1080}));
    // Nothing changes: no steps.
    EXPECT_TRUE(planned(desk(), {Change::moveTo(2, {1920, 0})}).steps.empty());
}

} // namespace
