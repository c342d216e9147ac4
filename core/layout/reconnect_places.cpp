#include "core/layout/reconnect_places.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/common/json.hpp"
#include "core/layout/arrangement_geometry.hpp"

namespace vistrel::ReconnectPlaces {

namespace {

bool inRange(double v) { return std::isfinite(v) && std::abs(v) <= kMaxCoordinate; }

json::Json arrangementJson(const Arrangement& arrangement) {
    json::Json displays = json::Json::array();
    for (const auto& [id, r] : arrangement.bounds)
        displays.push_back({{"id", id}, {"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
    json::Json value = {{"displays", std::move(displays)}};
    if (arrangement.main) value["main"] = *arrangement.main;
    if (!arrangement.mirrors.empty()) {
        json::Json mirrors = json::Json::array();
        for (const auto& [id, source] : arrangement.mirrors) mirrors.push_back({{"id", id}, {"of", source}});
        value["mirrors"] = std::move(mirrors);
    }
    return value;
}

// An arrangement as arrangementJson() writes it; empty when anything in it is amiss.
Arrangement readArrangement(const json::Json* value) {
    Arrangement arrangement;
    if (!value || !value->is_object()) return arrangement;
    const json::Json* displays = json::member(*value, "displays");
    if (!displays || !displays->is_array() || displays->size() > kMaxEntries) return arrangement;
    for (const auto& entry : *displays) {
        std::optional<std::uint32_t> id;
        std::optional<double> v[4];
        const char* names[4] = {"x", "y", "width", "height"};
        if (const json::Json* i = json::member(entry, "id")) id = json::readInteger<std::uint32_t>(*i);
        for (int k = 0; k < 4; ++k)
            if (const json::Json* m = json::member(entry, names[k])) v[k] = json::readDouble(*m);
        if (!id || !v[0] || !v[1] || !v[2] || !v[3] || arrangement.bounds.count(*id)) return {};
        arrangement.bounds[*id] = Rect{*v[0], *v[1], *v[2], *v[3]};
    }
    if (const json::Json* main = json::member(*value, "main")) {
        arrangement.main = json::readInteger<std::uint32_t>(*main);
        if (!arrangement.main || !arrangement.bounds.count(*arrangement.main)) return {};
    }
    // Arrangements of earlier versions list no mirrors.
    if (const json::Json* mirrors = json::member(*value, "mirrors")) {
        if (!mirrors->is_array() || mirrors->size() > kMaxEntries) return {};
        for (const auto& entry : *mirrors) {
            const json::Json* i = json::member(entry, "id");
            const json::Json* of = json::member(entry, "of");
            const auto id = i ? json::readInteger<std::uint32_t>(*i) : std::nullopt;
            const auto source = of ? json::readInteger<std::uint32_t>(*of) : std::nullopt;
            if (!id || !source || arrangement.mirrors.count(*id)) return {};
            arrangement.mirrors[*id] = *source;
        }
    }
    if (!isSound(arrangement)) return {};
    return arrangement;
}

bool holds(const Arrangement& arrangement, std::uint32_t id) {
    return arrangement.bounds.count(id) || arrangement.mirrors.count(id);
}

// The displays on in `arrangement`, whether they show their own picture or another's.
std::set<std::uint32_t> displaysOn(const Arrangement& arrangement) {
    std::set<std::uint32_t> on;
    for (const auto& [id, r] : arrangement.bounds) on.insert(id);
    for (const auto& [id, source] : arrangement.mirrors) on.insert(id);
    return on;
}

// Whether `before` and `after` can be the arrangements around switching `id` off: the same
// other displays, those that stayed on by themselves at the same sizes, and no gap before
// that was not there after (the user's own).
bool fitTogether(std::uint32_t id, const Arrangement& before, const Arrangement& after) {
    if (!holds(before, id) || holds(after, id)) return false;
    auto others = displaysOn(before);
    others.erase(id);
    if (others != displaysOn(after)) return false;
    constexpr double slack = 0.5;
    for (const auto& [other, r] : after.bounds) {
        const auto then = before.bounds.find(other);
        if (then == before.bounds.end()) continue; // a mirror whose source went off
        if (std::abs(then->second.width - r.width) > slack || std::abs(then->second.height - r.height) > slack)
            return false;
    }
    return isJoined(before.bounds) || !isJoined(after.bounds);
}

// The same displays with the same sizes, every one shifted by the same amount, the same
// mirrors and the same main display.
bool sameUpToShift(const Arrangement& a, const Arrangement& b) {
    if (a.bounds.empty() || a.bounds.size() != b.bounds.size() || a.mirrors != b.mirrors || a.main != b.main)
        return false;
    const Rect& firstA = a.bounds.begin()->second;
    const auto firstB = b.bounds.find(a.bounds.begin()->first);
    if (firstB == b.bounds.end()) return false;
    const double dx = firstA.x - firstB->second.x;
    const double dy = firstA.y - firstB->second.y;
    constexpr double slack = 0.5;
    for (const auto& [id, r] : a.bounds) {
        const auto other = b.bounds.find(id);
        if (other == b.bounds.end()) return false;
        const Rect& o = other->second;
        if (std::abs(r.width - o.width) > slack || std::abs(r.height - o.height) > slack) return false;
        if (std::abs(r.x - o.x - dx) > slack || std::abs(r.y - o.y - dy) > slack) return false;
    }
    return true;
}

} // namespace

bool isSound(const Arrangement& arrangement) {
    for (const auto& [id, source] : arrangement.mirrors)
        if (arrangement.bounds.count(id) || !arrangement.bounds.count(source)) return false;
    for (auto a = arrangement.bounds.begin(); a != arrangement.bounds.end(); ++a) {
        const Rect& r = a->second;
        if (!inRange(r.x) || !inRange(r.y) || !inRange(r.width) || !inRange(r.height) || r.width <= 0 ||
            r.height <= 0 || !inRange(r.maxX()) || !inRange(r.maxY()))
            return false;
        for (auto b = std::next(a); b != arrangement.bounds.end(); ++b)
            if (r.intersects(b->second)) return false;
    }
    return true;
}

namespace {

// Whether two displays share a stretch of edge (a corner alone is no contact).
bool touch(const Rect& a, const Rect& b) {
    constexpr double slack = 0.5;
    const bool sideBySide = (std::abs(a.maxX() - b.minX()) < slack || std::abs(b.maxX() - a.minX()) < slack) &&
                            std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY()) >= slack;
    const bool stacked = (std::abs(a.maxY() - b.minY()) < slack || std::abs(b.maxY() - a.minY()) < slack) &&
                         std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()) >= slack;
    return sideBySide || stacked;
}

} // namespace

bool isJoined(const std::map<std::uint32_t, Rect>& bounds) {
    if (bounds.size() < 2) return true;
    std::set<std::uint32_t> reached{bounds.begin()->first};
    std::vector<std::uint32_t> queue{bounds.begin()->first};
    while (!queue.empty()) {
        const Rect from = bounds.at(queue.back());
        queue.pop_back();
        for (const auto& [id, r] : bounds)
            if (!reached.count(id) && touch(from, r)) {
                reached.insert(id);
                queue.push_back(id);
            }
    }
    return reached.size() == bounds.size();
}

Place recordSwitchOff(std::uint32_t id, const Rect& bounds, std::optional<std::int64_t> mode, std::optional<int> rotation,
                      const Arrangement& before, const Arrangement& after) {
    Place place;
    place.mode = mode;
    place.rotation = rotation;
    place.main = before.main == id;
    if (auto source = before.mirrors.find(id); source != before.mirrors.end()) place.mirrorOf = source->second;
    if (!bounds.isEmpty()) place.size = bounds.size();
    if (!after.bounds.empty() && isSound(before) && isSound(after) && fitTogether(id, before, after)) {
        place.before = before;
        place.after = after;
    }
    Point origin = bounds.origin();
    // In the coordinates of the main display after, which stayed where it stood.
    if (after.main && before.bounds.count(*after.main)) {
        const Rect& then = before.bounds.at(*after.main);
        const Rect& now = after.bounds.at(*after.main);
        origin.x += now.x - then.x;
        origin.y += now.y - then.y;
    }
    place.origin = origin;
    return place;
}

std::optional<std::string> toText(const Places& places) {
    json::Json list = json::Json::array();
    for (const auto& [id, place] : places) {
        json::Json entry = {{"id", id}};
        if (place.origin) {
            entry["x"] = place.origin->x;
            entry["y"] = place.origin->y;
        }
        if (place.mode) entry["mode"] = *place.mode;
        if (place.main) entry["main"] = true;
        if (place.mirrorOf) entry["mirrorOf"] = *place.mirrorOf;
        if (place.size) {
            entry["width"] = place.size->width;
            entry["height"] = place.size->height;
        }
        if (place.rotation) entry["rotation"] = *place.rotation;
        if (!place.before.bounds.empty() && !place.after.bounds.empty()) {
            entry["before"] = arrangementJson(place.before);
            entry["after"] = arrangementJson(place.after);
        }
        list.push_back(std::move(entry));
    }
    return json::dump(list);
}

std::optional<Places> fromText(std::string_view text) {
    if (text.size() > kMaxRecordBytes) return std::nullopt;
    const auto value = json::parse(text);
    if (!value || !value->is_array()) return std::nullopt;
    Places places;
    std::size_t seen = 0;
    for (const auto& entry : *value) {
        if (++seen > kMaxEntries) break;
        if (!entry.is_object()) continue;
        const json::Json* idValue = json::member(entry, "id");
        const auto id = idValue ? json::readInteger<std::uint32_t>(*idValue) : std::nullopt;
        if (!id) continue;
        Place place;
        const json::Json* x = json::member(entry, "x");
        const json::Json* y = json::member(entry, "y");
        if (x && y) {
            const auto px = json::readDouble(*x);
            const auto py = json::readDouble(*y);
            if (px && py && inRange(*px) && inRange(*py)) place.origin = Point{*px, *py};
        }
        if (const json::Json* mode = json::member(entry, "mode")) {
            place.mode = json::readInteger<std::int64_t>(*mode);
            if (place.mode && *place.mode <= 0) place.mode.reset();
        }
        if (const json::Json* main = json::member(entry, "main"); main && main->is_boolean())
            place.main = main->get<bool>();
        if (const json::Json* source = json::member(entry, "mirrorOf")) {
            place.mirrorOf = json::readInteger<std::uint32_t>(*source);
            if (place.mirrorOf == *id) place.mirrorOf.reset();
        }
        const json::Json* width = json::member(entry, "width");
        const json::Json* height = json::member(entry, "height");
        if (width && height) {
            const auto w = json::readDouble(*width);
            const auto h = json::readDouble(*height);
            if (w && h && inRange(*w) && inRange(*h) && *w > 0 && *h > 0) place.size = Size{*w, *h};
        }
        if (const json::Json* rotation = json::member(entry, "rotation")) {
            place.rotation = json::readInteger<int>(*rotation);
            if (place.rotation && *place.rotation != 0 && *place.rotation != 90 && *place.rotation != 180 &&
                *place.rotation != 270)
                place.rotation.reset();
        }
        // Both arrangements or neither: one alone tells nothing.
        place.before = readArrangement(json::member(entry, "before"));
        place.after = readArrangement(json::member(entry, "after"));
        if (place.before.bounds.empty() || place.after.bounds.empty() || !fitTogether(*id, place.before, place.after)) {
            place.before = {};
            place.after = {};
        }
        places[*id] = place;
    }
    return places;
}

Restoration planRestoration(const std::vector<std::uint32_t>& ids, const Places& places, const Arrangement& now) {
    Restoration plan;
    Arrangement state = now;
    std::size_t kept = ids.size(); // ids[kept...] come back together
    while (kept > 0) {
        const auto place = places.find(ids[kept - 1]);
        if (place == places.end() || place->second.before.bounds.empty() ||
            !sameUpToShift(state, place->second.after))
            break;
        // Every display on now stands in `state` by the coordinates of the time after; the
        // arrangement before holds them all again, this display too, by the coordinates of then.
        state = place->second.before;
        --kept;
    }
    plan.together.assign(ids.begin() + static_cast<std::ptrdiff_t>(kept), ids.end());
    plan.alone.assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(kept));
    if (!plan.together.empty()) {
        for (const auto& [id, r] : state.bounds) plan.origins[id] = r.origin();
        plan.main = state.main;
    }
    return plan;
}

namespace {

// Where a display of the size `size` stood in `before` (as `was`), as seen from the displays
// of `placed`: beside the display it touched then (the main display of then first), on the
// same side and at the same offset along its edge; else at the same offset from the first
// display of then that is placed. Nothing when no display of then is.
std::optional<Point> whereItStood(std::uint32_t id, const Rect& was, const Size& size, const Arrangement& before,
                                  const std::map<std::uint32_t, Rect>& placed) {
    std::vector<std::uint32_t> order;
    if (before.main) order.push_back(*before.main);
    for (const auto& [other, r] : before.bounds)
        if (other != before.main) order.push_back(other);
    std::optional<Point> loose;
    constexpr double slack = 0.5;
    for (auto other : order) {
        if (other == id || !before.bounds.count(other)) continue;
        const auto now = placed.find(other);
        if (now == placed.end()) continue;
        const Rect& then = before.bounds.at(other);
        const Rect& n = now->second;
        if (touch(was, then)) {
            if (std::abs(was.minX() - then.maxX()) < slack) return Point{n.maxX(), n.y + (was.y - then.y)};
            if (std::abs(was.maxX() - then.minX()) < slack) return Point{n.x - size.width, n.y + (was.y - then.y)};
            if (std::abs(was.minY() - then.maxY()) < slack) return Point{n.x + (was.x - then.x), n.maxY()};
            return Point{n.x + (was.x - then.x), n.y - size.height};
        }
        if (!loose) loose = Point{n.x + (was.x - then.x), n.y + (was.y - then.y)};
    }
    return loose;
}

// Over none of `placed` and touching one (anything goes on an empty screen).
bool freeAndTouching(const Rect& r, const std::map<std::uint32_t, Rect>& placed) {
    bool touching = placed.empty();
    for (const auto& [id, other] : placed) {
        if (r.intersects(other)) return false;
        touching = touching || touch(r, other);
    }
    return touching;
}

// `wanted` when that place is free and touches a display, else the nearest free place
// beside one, else right of the display that reaches furthest right, level with its top.
Rect placeBeside(Point wanted, const Size& size, const std::map<std::uint32_t, Rect>& placed) {
    const Rect asked{std::round(wanted.x), std::round(wanted.y), size.width, size.height};
    if (freeAndTouching(asked, placed)) return asked;
    std::vector<Rect> others;
    for (const auto& [id, r] : placed) others.push_back(r);
    const Rect attached = ArrangementGeometry::attach(asked, others);
    if (freeAndTouching(attached, placed)) return attached;
    const Rect* rightmost = &others.front();
    for (const Rect& r : others)
        if (r.maxX() > rightmost->maxX()) rightmost = &r;
    return Rect{rightmost->maxX(), rightmost->y, size.width, size.height};
}

} // namespace

Target restore(const std::vector<std::uint32_t>& ids, const Places& places, const Arrangement& now) {
    Target target;
    for (auto id : ids)
        if (!holds(now, id) && std::find(target.on.begin(), target.on.end(), id) == target.on.end())
            target.on.push_back(id);

    // What is on stays as it is, unless it is still the arrangement right after the last
    // switch-offs: then the arrangement before them comes back whole.
    const Restoration plan = planRestoration(target.on, places, now);
    std::map<std::uint32_t, Rect> placed = now.bounds;
    std::map<std::uint32_t, std::uint32_t> mirrors = now.mirrors;
    std::optional<std::uint32_t> main = now.main;
    if (!plan.together.empty()) {
        const Arrangement& then = places.at(plan.together.front()).before;
        placed = then.bounds;
        mirrors = then.mirrors;
        main = then.main;
    }

    // The rest one by one, the latest switch-off first, so that each finds the displays it
    // stood beside; mirrors once every display that shows its own picture has its place.
    const std::vector<std::uint32_t> alone(plan.alone.rbegin(), plan.alone.rend());
    std::map<std::uint32_t, Point> unchecked;
    auto standalone = [&](std::uint32_t id) {
        const auto found = places.find(id);
        if (found == places.end()) return; // no record: where the system puts it
        const Place& place = found->second;
        // Where it stood then, at its size then: by itself, or over the display it mirrored.
        std::optional<Rect> was;
        if (auto r = place.before.bounds.find(id); r != place.before.bounds.end()) was = r->second;
        else if (auto m = place.before.mirrors.find(id); m != place.before.mirrors.end() && place.size)
            was = Rect{place.before.bounds.at(m->second).x, place.before.bounds.at(m->second).y, place.size->width,
                       place.size->height};
        const std::optional<Size> size = was ? std::optional<Size>(was->size()) : place.size;
        if (!size || placed.empty()) {
            if (place.origin) unchecked[id] = *place.origin; // a record of an earlier version
            return;
        }
        std::optional<Point> wanted;
        if (was) wanted = whereItStood(id, *was, *size, place.before, placed);
        if (!wanted && place.origin) wanted = place.origin;
        if (!wanted) wanted = placed.begin()->second.origin();
        placed[id] = placeBeside(*wanted, *size, placed);
    };
    auto mirrorOf = [&](std::uint32_t id) -> std::optional<std::uint32_t> {
        const auto found = places.find(id);
        if (found == places.end()) return std::nullopt;
        return found->second.mirrorOf;
    };
    for (auto id : alone)
        if (!mirrorOf(id)) standalone(id);
    for (auto id : alone) {
        auto source = mirrorOf(id);
        if (!source) continue;
        if (auto m = mirrors.find(*source); m != mirrors.end()) source = m->second;
        if (placed.count(*source)) mirrors[id] = *source;
        else standalone(id);
    }
    // The main display of the earliest switch-off that took it away is the main display of
    // before them all.
    for (auto id : alone)
        if (auto found = places.find(id); found != places.end() && found->second.main && placed.count(id)) main = id;

    for (const auto& [id, r] : placed) target.origins[id] = r.origin();
    for (const auto& [id, corner] : unchecked) target.origins[id] = corner;
    target.mirrors = std::move(mirrors);
    if (main && placed.count(*main)) target.main = main;
    return target;
}

std::map<std::uint32_t, Point> separate(const Arrangement& now, const std::vector<std::uint32_t>& movable) {
    std::map<std::uint32_t, Point> moved;
    std::map<std::uint32_t, Rect> bounds = now.bounds;
    for (auto id : movable) {
        const auto self = bounds.find(id);
        if (self == bounds.end() || self->second.isEmpty()) continue;
        std::vector<Rect> others;
        bool covers = false;
        for (const auto& [other, r] : bounds) {
            if (other == id || r.isEmpty()) continue;
            others.push_back(r);
            covers = covers || self->second.intersects(r);
        }
        if (!covers) continue;
        const Rect placed = ArrangementGeometry::attach(self->second, others);
        if (placed == self->second) continue;
        self->second = placed;
        moved[id] = placed.origin();
    }
    return moved;
}

} // namespace vistrel::ReconnectPlaces
