#include "core/layout/reconnect_places.hpp"

#include <cmath>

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
    if (!isSound(arrangement)) return {};
    return arrangement;
}

// The same displays with the same sizes, every one shifted by the same amount.
bool sameUpToShift(const Arrangement& a, const Arrangement& b) {
    if (a.bounds.empty() || a.bounds.size() != b.bounds.size()) return false;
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
        // Both arrangements or neither: one alone tells nothing.
        place.before = readArrangement(json::member(entry, "before"));
        place.after = readArrangement(json::member(entry, "after"));
        if (place.before.bounds.empty() || place.after.bounds.empty() || !place.before.bounds.count(*id) ||
            place.after.bounds.count(*id)) {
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
