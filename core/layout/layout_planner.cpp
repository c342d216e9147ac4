#include "core/layout/layout_planner.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace vistrel::LayoutPlanner {

Change Change::moveTo(DisplayId id, Point origin) {
    Change c;
    c.kind = Kind::origin;
    c.id = id;
    c.origin = origin;
    return c;
}

Change Change::mirror(DisplayId id, std::optional<DisplayId> source) {
    Change c;
    c.kind = Kind::mirror;
    c.id = id;
    c.source = source;
    return c;
}

Change Change::setMode(DisplayId id, std::int64_t mode) {
    Change c;
    c.kind = Kind::mode;
    c.id = id;
    c.mode = mode;
    return c;
}

Change Change::enable(DisplayId id, bool on) {
    Change c;
    c.kind = Kind::enabled;
    c.id = id;
    c.on = on;
    return c;
}

Change Change::rotate(DisplayId id, int degrees) {
    Change c;
    c.kind = Kind::rotation;
    c.id = id;
    c.rotation = degrees;
    return c;
}

Change Change::makeMain(DisplayId id) {
    Change c;
    c.kind = Kind::main;
    c.id = id;
    return c;
}

const Placement* Plan::find(DisplayId id) const {
    for (const auto& p : displays)
        if (p.id == id) return &p;
    return nullptr;
}

Rect Plan::extent() const {
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const auto& p : displays) {
        if (!p.on) continue;
        const Rect r = p.bounds();
        minX = any ? std::min(minX, r.minX()) : r.minX();
        minY = any ? std::min(minY, r.minY()) : r.minY();
        maxX = any ? std::max(maxX, r.maxX()) : r.maxX();
        maxY = any ? std::max(maxY, r.maxY()) : r.maxY();
        any = true;
    }
    return any ? Rect{minX, minY, maxX - minX, maxY - minY} : Rect{};
}

namespace {

const DisplayModeInfo* findMode(const Display& d, std::int64_t number) {
    for (const auto& m : d.modes)
        if (m.number == number) return &m;
    return nullptr;
}

Size sizeOf(const Display& d, std::int64_t mode, int rotation) {
    const DisplayModeInfo* m = findMode(d, mode);
    if (!m) return {};
    const double w = double(m->width), h = double(m->height);
    if (rotation == 90 || rotation == 270) return {h, w};
    return {w, h};
}

Result refuse(std::string why) { return Result{std::nullopt, std::move(why)}; }

} // namespace

Result plan(const Layout& now, const std::vector<Change>& changes, const Options& options) {
    std::map<DisplayId, const Display*> byId;
    for (const auto& d : now.displays) byId[d.id] = &d;

    // The working state, in the input's order; origins are nothing until known.
    struct Work {
        bool on = false;
        std::int64_t mode = 0;
        std::optional<Point> origin;
        int rotation = 0;
        std::optional<DisplayId> mirrorOf;
    };
    std::map<DisplayId, Work> work;
    for (const auto& d : now.displays) {
        Work w;
        w.on = d.on;
        w.rotation = d.rotation;
        w.mirrorOf = d.mirrorOf;
        w.origin = d.origin;
        w.mode = d.mode;
        if (!d.on) {
            // Back with the mode it had when it still has it, else its preferred or first.
            if (!findMode(d, w.mode)) {
                w.mode = findMode(d, d.preferredMode) ? d.preferredMode : (d.modes.empty() ? 0 : d.modes.front().number);
                w.origin.reset();
            }
        }
        work[d.id] = w;
    }
    auto size = [&](DisplayId id) {
        const Work& w = work[id];
        return sizeOf(*byId[id], w.mode, w.rotation);
    };

    std::optional<DisplayId> askedMain;
    std::vector<const Change*> mirrorChanges;
    std::set<DisplayId> placed;      // given an origin or a mirror source here
    std::set<DisplayId> originGiven; // given an origin here
    for (const auto& c : changes) {
        if (!byId.count(c.id)) return refuse("a change names a display that is not connected");
        Work& w = work[c.id];
        switch (c.kind) {
        case Change::Kind::origin:
            if (!std::isfinite(c.origin.x) || !std::isfinite(c.origin.y)) return refuse("an origin is not a number");
            w.origin = c.origin;
            placed.insert(c.id);
            originGiven.insert(c.id);
            break;
        case Change::Kind::mode:
            if (!findMode(*byId[c.id], c.mode)) return refuse("a display has no such mode");
            w.mode = c.mode;
            break;
        case Change::Kind::rotation: w.rotation = c.rotation; break;
        case Change::Kind::enabled: w.on = c.on; break;
        case Change::Kind::main: askedMain = c.id; break;
        case Change::Kind::mirror:
            if (c.source && (*c.source == c.id || !byId.count(*c.source)))
                return refuse("a display cannot mirror itself or a display that is not connected");
            mirrorChanges.push_back(&c);
            placed.insert(c.id);
            break;
        }
    }

    // A mirror stands where its source stands: when the source moves, it moves along.
    for (const auto& d : now.displays) {
        if (!d.on || !d.mirrorOf || placed.count(d.id)) continue;
        auto source = work.find(*d.mirrorOf);
        if (source == work.end() || !source->second.on || !source->second.origin) continue;
        work[d.id].origin = source->second.origin;
    }

    // Right of everything else, at the top of the main display: where a display goes that
    // has no place of its own (first switch-on, end of mirroring).
    auto placeRightOfOthers = [&](DisplayId id) {
        double right = 0;
        bool any = false;
        for (const auto& d : now.displays) {
            const Work& other = work[d.id];
            if (d.id == id || !other.on || !other.origin) continue;
            const double edge = other.origin->x + size(d.id).width;
            right = any ? std::max(right, edge) : edge;
            any = true;
        }
        work[id].origin = Point{right, 0};
    };
    for (const auto& d : now.displays)
        if (work[d.id].on && !work[d.id].origin) placeRightOfOthers(d.id);

    for (const Change* c : mirrorChanges) {
        Work& w = work[c->id];
        const Display& display = *byId[c->id];
        if (c->source) {
            const Work source = work[*c->source];
            if (!source.on) return refuse("a display cannot mirror a display that is off");
            const DisplayModeInfo* sourceMode = findMode(*byId[*c->source], source.mode);
            std::int64_t chosen = 0;
            double best = 0;
            for (const auto& m : display.modes) {
                if (!sourceMode || m.width != sourceMode->width || m.height != sourceMode->height) continue;
                const double distance = m.number == source.mode ? -1 : std::abs(m.refreshRate - sourceMode->refreshRate);
                if (!chosen || distance < best) {
                    chosen = m.number;
                    best = distance;
                }
            }
            if (!chosen && options.mirrorNeedsSameSize)
                return refuse("the display has no mode of the size of the display it would mirror");
            w.on = true;
            if (chosen) w.mode = chosen;
            else if (!findMode(display, w.mode)) return refuse("the display has no mode to mirror with");
            w.origin = source.origin;
            w.rotation = source.rotation;
            w.mirrorOf = c->source;
        } else {
            if (!w.on) continue;
            // Mirrored: it shows another's picture, another shows its picture, or another
            // stands at the same place with the same size (what a window system without
            // a mirror notion shows).
            bool mirrored = w.mirrorOf.has_value();
            for (const auto& d : now.displays) {
                Work& other = work[d.id];
                if (d.id == c->id || !other.on) continue;
                if (other.mirrorOf == c->id) {
                    mirrored = true;
                    other.mirrorOf.reset();
                }
                if (other.origin && w.origin && *other.origin == *w.origin && size(d.id) == size(c->id))
                    mirrored = true;
            }
            w.mirrorOf.reset();
            // Out of the mirror: where the transaction puts it (putting a whole arrangement
            // back), else beside the others.
            if (mirrored && !originGiven.count(c->id)) placeRightOfOthers(c->id);
        }
    }
    // A mirror whose source went off stands on its own.
    for (auto& [id, w] : work)
        if (w.mirrorOf && (!work.count(*w.mirrorOf) || !work[*w.mirrorOf].on)) w.mirrorOf.reset();

    std::vector<DisplayId> onIds;
    for (const auto& d : now.displays)
        if (work[d.id].on) onIds.push_back(d.id);
    if (onIds.empty()) return refuse("every display would be off");

    auto isOn = [&](std::optional<DisplayId> id) { return id && work.count(*id) && work[*id].on; };
    auto atOrigin = [&](DisplayId id) { return work[id].origin && work[id].origin->x == 0 && work[id].origin->y == 0; };
    std::optional<DisplayId> main;
    if (askedMain) {
        if (!isOn(askedMain)) return refuse("the main display would be off");
        main = askedMain;
    } else if (isOn(now.main) && atOrigin(*now.main)) {
        main = now.main;
    } else {
        for (auto id : onIds)
            if (atOrigin(id)) {
                main = id;
                break;
            }
        if (!main) main = isOn(now.main) ? now.main : std::optional<DisplayId>(onIds.front());
    }

    Plan result;
    result.main = *main;
    const Point corner = *work[*main].origin;
    result.shift = Point{-corner.x, -corner.y};
    for (const auto& d : now.displays) {
        const Work& w = work[d.id];
        Placement p;
        p.id = d.id;
        p.on = w.on;
        p.mode = w.mode;
        p.rotation = w.rotation;
        p.mirrorOf = w.on ? w.mirrorOf : std::nullopt;
        p.placed = w.origin.has_value();
        if (w.origin) p.origin = Point{w.origin->x - corner.x, w.origin->y - corner.y};
        if (w.on) p.size = sizeOf(d, w.mode, w.rotation);
        result.displays.push_back(p);
    }

    for (const auto& d : now.displays)
        if (d.on && !work[d.id].on) result.steps.push_back(Step{Step::Kind::switchOff, d.id});
    for (const auto& d : now.displays) {
        const Placement& p = *result.find(d.id);
        if (!p.on) continue;
        const bool same = d.on && d.mode == p.mode && d.origin && *d.origin == p.origin && d.rotation == p.rotation &&
                          d.mirrorOf == p.mirrorOf;
        if (!same) result.steps.push_back(Step{Step::Kind::place, d.id});
    }
    if (now.main != result.main) result.steps.push_back(Step{Step::Kind::setMain, result.main});
    return Result{std::move(result), {}};
}

} // namespace vistrel::LayoutPlanner
