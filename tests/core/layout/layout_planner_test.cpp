// The placement rules both backends apply: main display choice, origins normalised to the
// main display, mirrors, switching on and off, the order of the steps and what is refused.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/layout/arrangement_geometry.hpp"
#include "core/layout/layout_planner.hpp"
#include "core/layout/reconnect_places.hpp"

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

// A (1) main 1920x1080, B (2) 1280x1024 right of it, C (3) 1024x768 right of B: one row.
Layout row() {
    Layout l;
    l.displays = {display(1, true, 1, Point{0, 0}), display(2, true, 3, Point{1920, 0}), display(3, true, 4, Point{3200, 0})};
    l.main = 1;
    return l;
}

// The arrangement a plan leaves, as the next transaction sees it.
Layout after(const Layout& before, const Plan& p) {
    Layout l = before;
    l.main = p.main;
    for (auto& d : l.displays) {
        const Placement& placed = *p.find(d.id);
        d.on = placed.on;
        d.mode = placed.mode;
        d.rotation = placed.rotation;
        d.mirrorOf = placed.mirrorOf;
        if (placed.placed) d.origin = placed.origin;
    }
    return l;
}

TEST(LayoutPlanner, DisplaysThatTouchedKeepTouchingWhenSizesChange) {
    struct Case {
        const char* what;
        Layout now;
        std::vector<Change> changes;
        std::vector<std::pair<DisplayId, Point>> origins;
    };
    Layout mainInTheMiddle = row();
    mainInTheMiddle.main = 2;
    mainInTheMiddle.displays[0].origin = Point{-1920, 0};
    mainInTheMiddle.displays[1].origin = Point{0, 0};
    mainInTheMiddle.displays[2].origin = Point{1280, 0};
    Layout below = desk(); // B under A, lower than A's left edge by 100 along it
    below.displays[1].origin = Point{100, 1080};
    Layout apart = row(); // B stands 80 away from A: nothing touched, nothing moves
    apart.displays[1].origin = Point{2000, 0};
    apart.displays[2].origin = Point{3280, 0};
    Layout lowNeighbour = desk(); // B's top at 900: a smaller A no longer reaches it
    lowNeighbour.displays[1].origin = Point{1920, 900};
    const std::vector<Case> cases = {
        {"the left display smaller: the row closes up", row(), {Change::setMode(1, 3)},
         {{1, {0, 0}}, {2, {1280, 0}}, {3, {2560, 0}}}},
        {"the middle display smaller: only what lies beyond it moves", row(), {Change::setMode(2, 4)},
         {{1, {0, 0}}, {2, {1920, 0}}, {3, {2944, 0}}}},
        {"the middle display turned", row(), {Change::rotate(2, 90)}, {{2, {1920, 0}}, {3, {2944, 0}}}},
        {"the middle display off: its neighbours meet", row(), {Change::enable(2, false)},
         {{1, {0, 0}}, {3, {1920, 0}}}},
        {"the middle display into a mirror: its neighbours meet", row(), {Change::mirror(2, DisplayId(1))},
         {{1, {0, 0}}, {2, {0, 0}}, {3, {1920, 0}}}},
        {"the main display keeps its origin: a smaller left neighbour moves up to it", mainInTheMiddle,
         {Change::setMode(1, 3)}, {{1, {-1280, 0}}, {2, {0, 0}}, {3, {1280, 0}}}},
        {"one below moves up, keeping its place along the edge", below, {Change::setMode(1, 4)},
         {{1, {0, 0}}, {2, {100, 768}}}},
        {"an edge too short for the old place: the two line up at its start", lowNeighbour, {Change::setMode(1, 4)},
         {{2, {1024, 0}}}},
        {"displays apart stay apart", apart, {Change::setMode(1, 3)}, {{2, {2000, 0}}, {3, {3280, 0}}}},
        {"origins given by the transaction stand", row(),
         {Change::setMode(1, 3), Change::moveTo(2, {1920, 0}), Change::moveTo(3, {3200, 0})},
         {{2, {1920, 0}}, {3, {3200, 0}}}},
        {"nothing resized: a move packs nothing", row(), {Change::moveTo(2, {1920, 500})},
         {{2, {1920, 500}}, {3, {3200, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Plan p = planned(c.now, c.changes);
        for (const auto& [id, origin] : c.origins) EXPECT_EQ(originOf(p, id), origin) << "display " << id;
    }
}

// The displays left on after a switch-off: none covers another, and each shares a stretch
// of edge with another (when there are several).
void expectTouchingNeverOverlapping(const Plan& p) {
    std::vector<Rect> on;
    for (const auto& d : p.displays)
        if (d.on) on.push_back(d.bounds());
    for (std::size_t i = 0; i < on.size(); ++i) {
        bool touches = on.size() == 1;
        for (std::size_t j = 0; j < on.size(); ++j) {
            if (i == j) continue;
            EXPECT_FALSE(on[i].intersects(on[j])) << "displays " << i << " and " << j << " overlap";
            const bool sideBySide = (on[i].maxX() == on[j].minX() || on[j].maxX() == on[i].minX()) &&
                                    on[i].minY() < on[j].maxY() && on[j].minY() < on[i].maxY();
            const bool stacked = (on[i].maxY() == on[j].minY() || on[j].maxY() == on[i].minY()) &&
                                 on[i].minX() < on[j].maxX() && on[j].minX() < on[i].maxX();
            touches = touches || sideBySide || stacked;
        }
        EXPECT_TRUE(touches) << "display " << i << " touches no other";
    }
}

TEST(LayoutPlanner, SwitchingOffClosesTheGapWithoutDisplaysOverOneAnother) {
    // Displays 1, 2, 4 and 5 are 1920x1080 at mode 1 or 1280x1024 at mode 3; 1 is main.
    auto layout = [](std::vector<std::tuple<DisplayId, std::int64_t, Point>> list) {
        Layout l;
        for (const auto& [id, mode, origin] : list) l.displays.push_back(display(id, true, mode, origin));
        l.main = 1;
        return l;
    };
    struct Case {
        const char* what;
        Layout now;
        DisplayId off;
        DisplayId main;
        std::vector<std::pair<DisplayId, Point>> origins;
    };
    const std::vector<Case> cases = {
        {"below the main display, the right one becoming main: it stays below", 
         layout({{1, 1, {0, 0}}, {2, 1, {1920, 0}}, {4, 3, {300, 1080}}}), 1, 2, {{2, {0, 0}}, {4, {300, 1080}}}},
        {"above the main display", layout({{1, 1, {0, 0}}, {2, 1, {1920, 0}}, {4, 3, {300, -1024}}}), 1, 2,
         {{2, {0, 0}}, {4, {300, -1024}}}},
        {"left of the main display", layout({{1, 1, {0, 0}}, {2, 1, {1920, 0}}, {4, 3, {-1280, 28}}}), 1, 2,
         {{2, {0, 0}}, {4, {-1280, 28}}}},
        {"right of the display switched off", layout({{1, 1, {0, 0}}, {2, 1, {1920, 0}}, {4, 3, {3840, 100}}}), 2, 1,
         {{1, {0, 0}}, {4, {1920, 100}}}},
        {"a display below, straddling the main display and its left neighbour",
         layout({{1, 1, {0, 0}}, {2, 1, {-640, 1080}}, {4, 3, {-1280, 28}}}), 1, 2, {{2, {0, 0}}, {4, {-1280, 28}}}},
        {"two rows: the lower row stays as it stood",
         layout({{1, 1, {0, 0}}, {2, 1, {1920, 0}}, {4, 3, {0, 1080}}, {5, 3, {1280, 1080}}}), 1, 2,
         {{2, {0, 0}}, {4, {-1920, 1080}}, {5, {-640, 1080}}}},
        {"two rows, a corner of the lower row off",
         layout({{1, 1, {0, 0}}, {2, 1, {1920, 0}}, {4, 3, {0, 1080}}, {5, 3, {1280, 1080}}}), 4, 1,
         {{1, {0, 0}}, {2, {1920, 0}}, {5, {1280, 1080}}}},
        {"a row under three: the middle one off", 
         layout({{1, 1, {0, 0}}, {2, 1, {1920, 0}}, {4, 1, {3840, 0}}, {5, 3, {1500, 1080}}}), 2, 1,
         {{1, {0, 0}}, {4, {1920, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Plan p = planned(c.now, {Change::enable(c.off, false)});
        EXPECT_EQ(p.main, c.main);
        for (const auto& [id, origin] : c.origins) EXPECT_EQ(originOf(p, id), origin) << "display " << id;
        expectTouchingNeverOverlapping(p);
    }
}

// Generated arrangements: two to four displays, each beside the others (some turned), some
// showing the picture of an earlier one at its size; the main display at (0, 0).
const std::vector<Size> kGeneratedSizes = {{1920, 1080}, {1280, 1024}, {1600, 900}, {1024, 768}};

Size generatedSize(std::int64_t mode, int rotation) {
    const Size s = kGeneratedSizes.at(std::size_t(mode - 1));
    return rotation == 90 || rotation == 270 ? Size{s.height, s.width} : s;
}

Layout generatedArrangement(std::mt19937& random) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    Layout l;
    std::vector<Rect> frames;
    const int count = 2 + pick(3);
    for (int i = 0; i < count; ++i) {
        Display d;
        d.id = DisplayId(i + 1);
        d.on = true;
        d.preferredMode = 1;
        for (std::size_t k = 0; k < kGeneratedSizes.size(); ++k)
            d.modes.push_back({.number = std::int64_t(k + 1), .width = std::int64_t(kGeneratedSizes[k].width),
                               .height = std::int64_t(kGeneratedSizes[k].height), .refreshRate = 60});
        d.mode = 1 + pick(4);
        d.rotation = std::vector<int>{0, 0, 90, 180, 270}[std::size_t(pick(5))];
        if (i > 0 && pick(3) == 0) {
            const Display& source = l.displays[std::size_t(pick(i))];
            if (!source.mirrorOf) {
                d.mirrorOf = source.id;
                d.mode = source.mode;
                d.rotation = source.rotation;
                d.origin = source.origin;
                l.displays.push_back(d);
                continue;
            }
        }
        const Size s = generatedSize(d.mode, d.rotation);
        Rect r{double(pick(9) - 4) * 600, double(pick(9) - 4) * 450, s.width, s.height};
        if (!frames.empty()) r = ArrangementGeometry::attach(r, frames);
        frames.push_back(r);
        d.origin = r.origin();
        l.displays.push_back(d);
    }
    std::vector<DisplayId> own;
    for (const auto& d : l.displays)
        if (!d.mirrorOf) own.push_back(d.id);
    l.main = own[std::size_t(pick(int(own.size())))];
    const Point corner = *l.displays[*l.main - 1].origin;
    for (auto& d : l.displays) d.origin = Point{d.origin->x - corner.x, d.origin->y - corner.y};
    return l;
}

std::string describe(const Layout& l) {
    std::ostringstream out;
    for (const auto& d : l.displays) {
        const Size s = generatedSize(d.mode, d.rotation);
        out << d.id << ":" << s.width << "x" << s.height << "+" << d.origin->x << "+" << d.origin->y;
        if (d.mirrorOf) out << "=" << *d.mirrorOf;
        out << " ";
    }
    out << "main " << *l.main;
    return out.str();
}

TEST(LayoutPlanner, SwitchingAnyDisplayOffLeavesTheOthersSideBySideAndAMirrorInItsSourcesPlace) {
    Options options;
    options.mirrorNeedsSameSize = true;
    int sourcesWithMirrors = 0;
    for (std::uint32_t seed = 1; seed <= 1500; ++seed) {
        std::mt19937 random(seed);
        const Layout now = generatedArrangement(random);
        std::map<DisplayId, Rect> ownBefore;
        for (const auto& d : now.displays)
            if (!d.mirrorOf) ownBefore[d.id] = Rect{d.origin->x, d.origin->y, generatedSize(d.mode, d.rotation).width,
                                                    generatedSize(d.mode, d.rotation).height};
        for (const auto& off : now.displays) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(now) + "; off " + std::to_string(off.id));
            const Result r = plan(now, {Change::enable(off.id, false)}, options);
            ASSERT_TRUE(r.plan) << r.refusal;
            const Plan& p = *r.plan;
            EXPECT_FALSE(p.find(off.id)->on);

            // No display that stays on covers another; a mirror stands exactly on the display
            // it mirrors, which shows its own picture; no strip opens between them.
            std::map<DisplayId, Rect> own;
            for (const auto& d : p.displays)
                if (d.on && !d.mirrorOf) own[d.id] = d.bounds();
            for (auto a = own.begin(); a != own.end(); ++a)
                for (auto b = std::next(a); b != own.end(); ++b)
                    EXPECT_FALSE(a->second.intersects(b->second)) << a->first << " over " << b->first;
            for (const auto& d : p.displays) {
                if (!d.on || !d.mirrorOf) continue;
                ASSERT_TRUE(own.count(*d.mirrorOf)) << d.id << " mirrors " << *d.mirrorOf;
                EXPECT_EQ(d.bounds(), own.at(*d.mirrorOf)) << "mirror " << d.id;
            }
            std::vector<DisplayId> mirrors;
            for (const auto& d : now.displays)
                if (d.mirrorOf == off.id) mirrors.push_back(d.id);
            if (ReconnectPlaces::isJoined(ownBefore)) {
                EXPECT_TRUE(ReconnectPlaces::isJoined(own));
            }
            EXPECT_TRUE(own.count(p.main)) << "main " << p.main;

            // Switching off a mirror moves nothing; switching off a display others mirror
            // leaves one of them in its place, showing its own picture, and the rest
            // mirroring that one: again nothing moves.
            if (!off.mirrorOf && mirrors.empty()) continue;
            sourcesWithMirrors += mirrors.empty() ? 0 : 1;
            for (const auto& d : now.displays) {
                if (d.id == off.id) continue;
                const Placement& after = *p.find(d.id);
                EXPECT_EQ(after.origin, (Point{d.origin->x + p.shift.x, d.origin->y + p.shift.y})) << "display " << d.id;
                EXPECT_EQ(after.size, generatedSize(d.mode, d.rotation)) << "display " << d.id;
            }
            if (off.mirrorOf) {
                EXPECT_EQ(p.shift, (Point{0, 0}));
                EXPECT_EQ(p.main, *now.main);
                continue;
            }
            std::vector<DisplayId> standing;
            for (auto id : mirrors)
                if (own.count(id)) standing.push_back(id);
            if (standing.size() != 1) {
                ADD_FAILURE() << standing.size() << " mirrors in the place of the display switched off, not one";
                continue;
            }
            const DisplayId heir = standing.front();
            for (auto id : mirrors) {
                if (id != heir) {
                    EXPECT_EQ(p.find(id)->mirrorOf, std::optional<DisplayId>(heir)) << "mirror " << id;
                }
            }
            EXPECT_EQ(p.main, *now.main == off.id ? heir : *now.main);
        }
    }
    EXPECT_GT(sourcesWithMirrors, 100) << "the generator reaches sources with mirrors";
}

TEST(LayoutPlanner, PuttingTheSizeBackPutsEveryDisplayBack) {
    const Layout start = row();
    const std::vector<std::pair<std::vector<Change>, std::vector<Change>>> roundTrips = {
        {{Change::setMode(1, 3)}, {Change::setMode(1, 1)}},
        {{Change::rotate(2, 90)}, {Change::rotate(2, 0)}},
        {{Change::enable(2, false)}, {Change::enable(2, true)}},
        {{Change::enable(1, false)}, {Change::enable(1, true), Change::makeMain(1)}},
    };
    for (const auto& [change, back] : roundTrips) {
        const Layout changed = after(start, planned(start, change));
        const Plan p = planned(changed, back);
        EXPECT_EQ(p.main, 1u);
        for (const auto& d : start.displays) EXPECT_EQ(originOf(p, d.id), *d.origin) << "display " << d.id;
    }

    // A display coming back where another stands now goes right of the others.
    Layout l = after(start, planned(start, {Change::enable(2, false)})); // C moved to 1920
    l = after(l, planned(l, {Change::setMode(1, 3)}));                   // and then to 1280
    const Plan p = planned(l, {Change::enable(2, true)});
    EXPECT_EQ(originOf(p, 3), (Point{1280, 0}));
    EXPECT_EQ(originOf(p, 2), (Point{2304, 0}));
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
