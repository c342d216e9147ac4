// Where switched-off displays come back, whichever way they come back: generated
// arrangements of two to four displays (mirrors, rotations) have displays switched off and
// changed from outside in between, their records damaged now and then, and are put back by
// a system that follows the project's own placement rules. Whatever happened: no display
// over another, no gap, the displays that stayed on where they stood (unless nothing moved
// since the switch-off), mirrors and the main display as they were, and the same from every
// road.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "core/layout/arrangement_geometry.hpp"
#include "core/layout/layout_planner.hpp"
#include "core/layout/reconnect_places.hpp"

using namespace vistrel;
using namespace vistrel::ReconnectPlaces;
namespace LP = vistrel::LayoutPlanner;

namespace {

// Every display has the same four modes; the mode number names the size.
const std::vector<Size> kSizes = {{1920, 1080}, {1280, 1024}, {1600, 900}, {1024, 768}};

std::vector<DisplayModeInfo> modes() {
    std::vector<DisplayModeInfo> list;
    for (std::size_t k = 0; k < kSizes.size(); ++k)
        list.push_back({.number = std::int64_t(k + 1), .width = std::int64_t(kSizes[k].width),
                        .height = std::int64_t(kSizes[k].height), .refreshRate = 60});
    return list;
}

Size sizeOf(const LP::Display& d) {
    const Size s = kSizes.at(std::size_t(d.mode - 1));
    return d.rotation == 90 || d.rotation == 270 ? Size{s.height, s.width} : s;
}

const LP::Display& find(const LP::Layout& layout, std::uint32_t id) {
    return *std::find_if(layout.displays.begin(), layout.displays.end(), [&](const LP::Display& d) { return d.id == id; });
}

// What the system shows, as the application reads it.
Arrangement arrangementOf(const LP::Layout& layout) {
    Arrangement a;
    for (const auto& d : layout.displays) {
        if (!d.on) continue;
        if (d.mirrorOf) a.mirrors[d.id] = *d.mirrorOf;
        else a.bounds[d.id] = Rect{d.origin->x, d.origin->y, sizeOf(d).width, sizeOf(d).height};
    }
    if (layout.main && a.bounds.count(*layout.main)) a.main = layout.main;
    return a;
}

// The system: the placement rules every backend follows. `remembers`: it keeps where a
// display it switched off stood, with its mode and rotation (the application's own backend
// does); a new process (the watcher, the next start) knows nothing of it.
struct System {
    LP::Layout layout;
    bool remembers = true;

    bool apply(const std::vector<LP::Change>& changes) {
        LP::Options options;
        options.mirrorNeedsSameSize = true;
        const auto result = LP::plan(layout, changes, options);
        if (!result.plan) return false;
        LP::Layout next;
        next.main = result.plan->main;
        for (const auto& p : result.plan->displays) {
            LP::Display d = find(layout, p.id);
            d.on = p.on;
            d.mirrorOf = p.mirrorOf;
            if (p.on || (remembers && p.placed)) {
                d.mode = p.mode;
                d.rotation = p.rotation;
                d.origin = p.placed || p.on ? std::optional<Point>(p.origin) : std::nullopt;
            } else {
                d.mode = 0;
                d.rotation = 0;
                d.origin.reset();
            }
            next.displays.push_back(d);
        }
        layout = next;
        return true;
    }
    // A new process knows only what is on.
    System forgetful() const {
        System s{layout, false};
        for (auto& d : s.layout.displays)
            if (!d.on) {
                d.mode = 0;
                d.rotation = 0;
                d.origin.reset();
            }
        return s;
    }
};

// The changes every road makes to set `target` (services/connection/reconnect_watcher.cpp).
std::vector<LP::Change> changesFor(const Target& target, const Places& places, const Arrangement& now) {
    std::vector<LP::Change> changes;
    for (auto id : target.on) {
        changes.push_back(LP::Change::enable(id, true));
        const auto place = places.find(id);
        if (place == places.end()) continue;
        if (place->second.mode) changes.push_back(LP::Change::setMode(id, *place->second.mode));
        if (place->second.rotation && *place->second.rotation != 0 && !target.mirrors.count(id))
            changes.push_back(LP::Change::rotate(id, *place->second.rotation));
    }
    for (const auto& [id, origin] : target.origins) changes.push_back(LP::Change::moveTo(id, origin));
    for (const auto& [id, source] : target.mirrors)
        if (!now.mirrors.count(id) || now.mirrors.at(id) != source) changes.push_back(LP::Change::mirror(id, source));
    for (const auto& [id, source] : now.mirrors)
        if (!target.mirrors.count(id)) changes.push_back(LP::Change::mirror(id, std::nullopt));
    if (target.main) changes.push_back(LP::Change::makeMain(*target.main));
    return changes;
}

// The same displays at the same sizes, all shifted alike (only those of `only` when given),
// with the same mirrors and main display.
bool sameUpToShift(const Arrangement& a, const Arrangement& b, const std::set<std::uint32_t>* only = nullptr) {
    std::optional<Point> shift;
    for (const auto& [id, r] : a.bounds) {
        if (only && !only->count(id)) continue;
        if (!b.bounds.count(id)) return false;
        const Rect& o = b.bounds.at(id);
        if (r.size() != o.size()) return false;
        const Point d{o.x - r.x, o.y - r.y};
        if (shift && !(*shift == d)) return false;
        shift = d;
    }
    for (const auto& [id, r] : b.bounds)
        if ((!only || only->count(id)) && !a.bounds.count(id)) return false;
    if (only) return true;
    return a.mirrors == b.mirrors && a.main == b.main;
}

std::string describe(const Arrangement& a) {
    std::ostringstream out;
    for (const auto& [id, r] : a.bounds) out << id << ":" << r.width << "x" << r.height << "+" << r.x << "+" << r.y << " ";
    for (const auto& [id, s] : a.mirrors) out << id << "=" << s << " ";
    if (a.main) out << "main " << *a.main;
    return out.str();
}

// A generated case: an arrangement, one or two switch-offs, outside changes, maybe damage.
struct Case {
    System system;
    std::vector<std::uint32_t> off;
    Places places;      // as the application keeps them
    Places truth;       // the same, never damaged
    bool damaged = false;
    std::string story;
};

LP::Layout generate(std::mt19937& random) {
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    const int count = 2 + pick(3);
    LP::Layout layout;
    std::vector<Rect> frames;
    for (int i = 0; i < count; ++i) {
        LP::Display d;
        d.id = std::uint32_t(i + 1);
        d.on = true;
        d.modes = modes();
        d.preferredMode = 1;
        d.mode = 1 + pick(4);
        d.rotation = pick(4) == 0 ? 90 : 0;
        // A mirror of an earlier display (never of a mirror), at its size.
        if (i > 0 && pick(4) == 0) {
            const LP::Display& source = layout.displays[std::size_t(pick(i))];
            if (!source.mirrorOf) {
                d.mirrorOf = source.id;
                d.mode = source.mode;
                d.rotation = source.rotation;
                d.origin = source.origin;
                layout.displays.push_back(d);
                continue;
            }
        }
        const Size s = sizeOf(d);
        Rect r{double(pick(9) - 4) * 700, double(pick(9) - 4) * 500, s.width, s.height};
        if (!frames.empty()) r = ArrangementGeometry::attach(r, frames);
        frames.push_back(r);
        d.origin = r.origin();
        layout.displays.push_back(d);
    }
    std::vector<std::uint32_t> own;
    for (const auto& d : layout.displays)
        if (!d.mirrorOf) own.push_back(d.id);
    layout.main = own[std::size_t(pick(int(own.size())))];
    // Main display at (0, 0), as the system keeps it.
    const Point corner = *find(layout, *layout.main).origin;
    for (auto& d : layout.displays) d.origin = Point{d.origin->x - corner.x, d.origin->y - corner.y};
    return layout;
}

// Another program changes the arrangement: a mode, a display moved, or another main display.
void changeFromOutside(System& system, std::mt19937& random, std::string& story) {
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    const Arrangement now = arrangementOf(system.layout);
    std::vector<std::uint32_t> own;
    for (const auto& [id, r] : now.bounds) own.push_back(id);
    const std::uint32_t id = own[std::size_t(pick(int(own.size())))];
    switch (pick(3)) {
    case 0: {
        const std::int64_t mode = 1 + pick(4);
        // Its mirrors follow it to the new size.
        std::vector<LP::Change> changes{LP::Change::setMode(id, mode)};
        for (const auto& [mirror, source] : now.mirrors)
            if (source == id) changes.push_back(LP::Change::setMode(mirror, mode));
        if (system.apply(changes)) story += " mode " + std::to_string(id) + "=" + std::to_string(mode);
        break;
    }
    case 1: {
        if (own.size() < 2) return;
        std::vector<Rect> others;
        for (const auto& [other, r] : now.bounds)
            if (other != id) others.push_back(r);
        Rect r = now.bounds.at(id);
        r.x += double(pick(7) - 3) * 900;
        r.y += double(pick(7) - 3) * 700;
        r = ArrangementGeometry::attach(r, others);
        if (!isJoined([&] {
                auto b = now.bounds;
                b[id] = r;
                return b;
            }()))
            return;
        if (system.apply({LP::Change::moveTo(id, r.origin())}))
            story += " moved " + std::to_string(id);
        break;
    }
    default:
        if (system.apply({LP::Change::makeMain(id)})) story += " main " + std::to_string(id);
    }
}

bool switchOff(Case& c, std::uint32_t id) {
    const Arrangement before = arrangementOf(c.system.layout);
    const LP::Display d = find(c.system.layout, id);
    const Rect bounds = d.mirrorOf ? before.bounds.at(*d.mirrorOf) : before.bounds.at(id);
    if (!c.system.apply({LP::Change::enable(id, false)})) return false;
    const Place place = recordSwitchOff(id, bounds, d.mode, d.rotation, before, arrangementOf(c.system.layout));
    c.places[id] = place;
    c.truth[id] = place;
    c.off.push_back(id);
    c.story += " off " + std::to_string(id);
    return true;
}

// Damage as a crash or a hand might leave it: every corner zero, one display of before
// moved, or the corner thrown far away.
void damage(Case& c, std::mt19937& random) {
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    Place& place = c.places[c.off[std::size_t(pick(int(c.off.size())))]];
    switch (pick(3)) {
    case 0:
        place.origin = Point{0, 0};
        for (auto* a : {&place.before, &place.after})
            for (auto& [id, r] : a->bounds) r.x = r.y = 0;
        c.story += " damaged: all zero";
        break;
    case 1:
        if (!place.before.bounds.empty()) {
            auto it = place.before.bounds.begin();
            std::advance(it, pick(int(place.before.bounds.size())));
            it->second.x = 1000;
            it->second.y = 500;
        }
        c.story += " damaged: one moved";
        break;
    default:
        place.origin = Point{20000, -20000};
        c.story += " damaged: corner far";
    }
    c.damaged = true;
}

Case makeCase(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    Case c;
    c.system.layout = generate(random);
    c.story = "seed " + std::to_string(seed) + ": " + describe(arrangementOf(c.system.layout)) + ";";
    // Never the last display showing its own picture.
    auto offer = [&]() -> std::optional<std::uint32_t> {
        const Arrangement now = arrangementOf(c.system.layout);
        std::vector<std::uint32_t> ids;
        for (const auto& [id, r] : now.bounds)
            if (now.bounds.size() > 1) ids.push_back(id);
        for (const auto& [id, s] : now.mirrors) ids.push_back(id);
        if (ids.empty()) return std::nullopt;
        return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
    };
    if (auto id = offer()) switchOff(c, *id);
    if (chance(0.4)) changeFromOutside(c.system, random, c.story);
    if (chance(0.6))
        if (auto id = offer()) switchOff(c, *id);
    if (chance(0.3)) changeFromOutside(c.system, random, c.story);
    if (!c.off.empty() && chance(0.25)) damage(c, random);
    return c;
}

// Through the file: what the watcher and the next start read.
Places throughText(const Places& places) {
    const auto text = toText(places);
    EXPECT_TRUE(text);
    const auto read = text ? fromText(*text) : std::nullopt;
    EXPECT_TRUE(read);
    return read ? *read : Places{};
}

// The arrangements of the issue, by hand: L0 (12 left, 10 main in the middle, 11 right and
// higher) and L1 (10 main, 11 right of it, 12 below 10), in the system's own coordinates.
LP::Display shown(std::uint32_t id, std::int64_t mode, Point origin, std::optional<std::uint32_t> mirrorOf = std::nullopt) {
    LP::Display d;
    d.id = id;
    d.on = true;
    d.modes = modes();
    d.preferredMode = 1;
    d.mode = mode;
    d.origin = origin;
    d.mirrorOf = mirrorOf;
    return d;
}
LP::Layout l0(bool mirror = false) {
    LP::Layout l;
    l.displays = {shown(10, 1, {0, 0}), mirror ? shown(11, 1, {0, 0}, 10u) : shown(11, 1, {1920, -540}),
                  shown(12, 2, {-1280, 0})};
    l.main = 10;
    return l;
}
LP::Layout l1() {
    LP::Layout l;
    l.displays = {shown(10, 1, {0, 0}), shown(11, 1, {1920, 0}), shown(12, 2, {300, 1080})};
    l.main = 10;
    return l;
}

TEST(ReconnectRestore, TheIssuesArrangementsComeBackWhole) {
    struct Example {
        const char* what;
        LP::Layout layout;
        std::vector<std::uint32_t> off;
        std::vector<LP::Change> outside; // between the switch-offs and the switch-on
        std::function<void(Place&)> damage;
        std::uint32_t main;
        std::map<std::uint32_t, std::uint32_t> mirrors;
    };
    const std::vector<Example> examples = {
        {"a mirror switched off and on", l0(true), {11}, {}, nullptr, 10, {{11, 10}}},
        {"the mirror's source, the main display, switched off and on", l0(true), {10}, {}, nullptr, 10, {{11, 10}}},
        {"a mirror, then its source; another program changes the left display's mode", l0(true), {11, 10},
         {LP::Change::setMode(12, 3)}, nullptr, 10, {{11, 10}}},
        {"L1, the right display; the main one gets smaller and the lower one moves up", l1(), {11},
         {LP::Change::setMode(10, 2), LP::Change::moveTo(12, {300, 1024})}, nullptr, 10, {}},
        {"L0, the main display; the right one gets smaller", l0(), {10}, {LP::Change::setMode(11, 3)}, nullptr, 10, {}},
        {"L0, the main display; every corner of its record zero", l0(), {10}, {},
         [](Place& p) {
             p.origin = Point{0, 0};
             for (auto* a : {&p.before, &p.after})
                 for (auto& [id, r] : a->bounds) r.x = r.y = 0;
         },
         10, {}},
        {"L0, the main display; one display of before moved", l0(), {10}, {},
         [](Place& p) { p.before.bounds.at(12) = Rect{1000, 500, 1280, 1024}; }, 10, {}},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.what);
        System system{e.layout};
        Places places;
        for (auto id : e.off) {
            const Arrangement before = arrangementOf(system.layout);
            const LP::Display d = find(system.layout, id);
            const Rect bounds = d.mirrorOf ? before.bounds.at(*d.mirrorOf) : before.bounds.at(id);
            ASSERT_TRUE(system.apply({LP::Change::enable(id, false)}));
            places[id] = recordSwitchOff(id, bounds, d.mode, d.rotation, before, arrangementOf(system.layout));
        }
        if (!e.outside.empty()) {
            ASSERT_TRUE(system.apply(e.outside));
        }
        if (e.damage) e.damage(places[e.off.front()]);
        const Arrangement now = arrangementOf(system.layout);
        const Places file = throughText(places);
        const Target target = restore(e.off, file, now);
        ASSERT_TRUE(system.apply(changesFor(target, file, now)));
        const Arrangement result = arrangementOf(system.layout);
        SCOPED_TRACE(describe(now) + " -> " + describe(result));
        EXPECT_TRUE(isSound(result));
        EXPECT_TRUE(isJoined(result.bounds));
        EXPECT_EQ(result.main, std::optional<std::uint32_t>(e.main));
        EXPECT_EQ(result.mirrors, e.mirrors);
        if (!e.outside.empty() || e.damage) {
            std::set<std::uint32_t> stayed;
            for (const auto& [id, r] : now.bounds) stayed.insert(id);
            EXPECT_TRUE(sameUpToShift(now, result, &stayed)) << "the displays that stayed on stay where they are";
        } else {
            EXPECT_TRUE(sameUpToShift(arrangementOf(e.layout), result)) << "as it was";
        }
    }
}

TEST(ReconnectRestore, EveryArrangementComesBackWholeTheSameWayFromEveryRoad) {
    int walkedBack = 0;
    int kept = 0;
    for (std::uint32_t seed = 1; seed <= 600; ++seed) {
        Case c = makeCase(seed);
        if (c.off.empty()) continue;
        SCOPED_TRACE(c.story);
        const Arrangement now = arrangementOf(c.system.layout);
        const Places file = throughText(c.places);
        const Target target = restore(c.off, file, now);
        if (!c.damaged) {
            EXPECT_EQ(restore(c.off, c.places, now), target) << "the application's records and the file's";
        }

        // The application's backend remembers where its displays went off; the watcher's and
        // the next start's know nothing of them: the same arrangement all the same.
        System app = c.system;
        System watcher = c.system.forgetful();
        ASSERT_TRUE(app.apply(changesFor(target, file, now)));
        ASSERT_TRUE(watcher.apply(changesFor(target, file, now)));
        const Arrangement result = arrangementOf(app.layout);
        EXPECT_EQ(arrangementOf(watcher.layout), result);
        SCOPED_TRACE("now " + describe(now) + " -> " + describe(result));

        // Every display back, none over another, no gap.
        for (auto id : c.off) EXPECT_TRUE(result.bounds.count(id) || result.mirrors.count(id)) << id;
        // Switching off never leaves displays over one another, a mirror's source neither.
        EXPECT_TRUE(isSound(now));
        EXPECT_TRUE(isSound(result));
        for (auto id : c.off) {
            if (!result.bounds.count(id)) continue;
            for (const auto& [other, r] : result.bounds)
                EXPECT_FALSE(other != id && r.intersects(result.bounds.at(id))) << id << " over " << other;
        }
        // Nor with a strip between them: every generated arrangement starts joined.
        EXPECT_TRUE(isJoined(now.bounds));
        EXPECT_TRUE(isJoined(result.bounds));

        // The displays that stayed on where they stood, unless what is on is still the
        // arrangement right after the switch-offs: then as before them.
        std::set<std::uint32_t> stayed;
        for (const auto& [id, r] : now.bounds) stayed.insert(id);
        // (A damaged record that still reads as a sound arrangement is taken at its word.)
        std::vector<Arrangement> befores;
        for (const Places* records : std::vector<const Places*>{&c.truth, &file}) {
            Arrangement state = now;
            for (auto it = c.off.rbegin(); it != c.off.rend(); ++it) {
                const auto p = records->find(*it);
                if (p == records->end() || p->second.after.bounds.empty() || !sameUpToShift(state, p->second.after))
                    break;
                state = p->second.before;
                befores.push_back(state);
            }
        }
        const bool unmoved = sameUpToShift(now, result, &stayed);
        const bool asBefore = std::any_of(befores.begin(), befores.end(),
                                          [&](const Arrangement& b) { return sameUpToShift(b, result, &stayed); });
        EXPECT_TRUE(unmoved || asBefore);
        if (unmoved && !asBefore) {
            for (const auto& [id, source] : now.mirrors) EXPECT_EQ(result.mirrors.count(id), 1u) << "mirror " << id;
        }
        (befores.empty() ? kept : walkedBack)++;

        // A mirror comes back as a mirror of its source while its source is on.
        for (auto id : c.off) {
            const Place& p = c.truth.at(id);
            if (p.mirrorOf && result.bounds.count(*p.mirrorOf)) {
                EXPECT_EQ(result.mirrors.count(id) ? result.mirrors.at(id) : 0u, *p.mirrorOf) << "mirror " << id;
            }
        }
        // The main display: the first one switched off that was main then, else as it is.
        auto firstMain = std::find_if(c.off.begin(), c.off.end(), [&](std::uint32_t id) { return c.truth.at(id).main; });
        if (firstMain != c.off.end()) {
            EXPECT_EQ(result.main, std::optional<std::uint32_t>(*firstMain));
        } else if (now.main) {
            EXPECT_EQ(result.main, now.main);
        }
    }
    // The generator reaches both rules.
    EXPECT_GT(walkedBack, 50);
    EXPECT_GT(kept, 50);
}

} // namespace
