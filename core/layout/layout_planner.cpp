#include "core/layout/layout_planner.hpp"

#include "core/layout/arrangement_geometry.hpp"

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

// Whether two spans along one axis share a stretch; a span of no length (a display gone
// to nothing) shares it when it lies inside the other, its far end excluded.
bool spansMeet(double a0, double a1, double b0, double b1) {
    if (a1 <= a0 && b1 <= b0) return a0 == b0;
    if (a1 <= a0) return b0 <= a0 && a0 < b1;
    if (b1 <= b0) return a0 <= b0 && b0 < a1;
    return a0 < b1 && b0 < a1;
}

// One display of the arrangement as the packing sees it: where it stood, at what size,
// and at what size it stands now (zero once it is off or shows another's picture).
struct Piece {
    DisplayId id = 0;
    Rect before;
    Size after;
    bool fixed = false; // stays where it is (the main display, one the transaction placed)
    Point at;           // where it ends up; set beforehand for a fixed piece, else where it stood

    Rect rect() const { return Rect{at.x, at.y, after.width, after.height}; }
};

// Two pieces that touched: `second` stood right of (or below) `first`, `offset` along
// the edge they shared.
struct Contact {
    std::size_t first = 0;
    std::size_t second = 0;
    bool sideBySide = true; // else one above the other
    double offset = 0;
};

std::vector<Contact> contactsOf(const std::vector<Piece>& pieces) {
    // A display coming back from nothing stands at its old corner: it goes before another
    // display only from that display's starting corner line, not from the middle of its edge
    // (it stood there before the other moved over the place).
    auto midEdge = [](const Rect& a, double along, double start, double end) {
        return a.width == 0 && a.height == 0 && start < along && along < end;
    };
    std::vector<Contact> contacts;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (std::size_t j = 0; j < pieces.size(); ++j) {
            if (i == j) continue;
            const Rect& a = pieces[i].before;
            const Rect& b = pieces[j].before;
            if (a.maxX() == b.minX() && spansMeet(a.minY(), a.maxY(), b.minY(), b.maxY()) &&
                !(a.width == 0 && b.width == 0) && !midEdge(a, a.y, b.minY(), b.maxY()))
                contacts.push_back({i, j, true, b.y - a.y});
        }
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (std::size_t j = 0; j < pieces.size(); ++j) {
            if (i == j) continue;
            const Rect& a = pieces[i].before;
            const Rect& b = pieces[j].before;
            const bool known = std::any_of(contacts.begin(), contacts.end(), [&](const Contact& c) {
                return (c.first == i && c.second == j) || (c.first == j && c.second == i);
            });
            if (known || a.maxY() != b.minY() || (a.height == 0 && b.height == 0) || midEdge(a, a.x, b.minX(), b.maxX()))
                continue;
            if (spansMeet(a.minX(), a.maxX(), b.minX(), b.maxX())) contacts.push_back({i, j, false, b.x - a.x});
        }
    }
    // A display coming back from nothing between two that meet stands between them: they
    // touch through it, no longer directly.
    auto has = [&](std::size_t a, std::size_t b, bool sideBySide) {
        return std::any_of(contacts.begin(), contacts.end(), [&](const Contact& c) {
            return c.first == a && c.second == b && c.sideBySide == sideBySide;
        });
    };
    std::vector<Contact> kept;
    for (const Contact& c : contacts) {
        bool through = false;
        for (std::size_t z = 0; z < pieces.size() && !through; ++z) {
            const Rect& r = pieces[z].before;
            const bool flat = c.sideBySide ? r.width == 0 : r.height == 0;
            through = flat && z != c.first && z != c.second && has(c.first, z, c.sideBySide) && has(z, c.second, c.sideBySide);
        }
        if (!through) kept.push_back(c);
    }
    return kept;
}

enum class Way { right, left, down, up };

// A piece moved up against its neighbour that lands on a display already in place goes on
// the way it was moving until it stands clear, against the last display in its way: the
// displays stay touching and never cover one another.
void keepClear(std::vector<Piece>& pieces, const std::vector<bool>& done, std::size_t moving, Way way) {
    Piece& q = pieces[moving];
    if (q.rect().isEmpty()) return;
    for (std::size_t guard = 0; guard <= pieces.size(); ++guard) {
        const Piece* hit = nullptr;
        for (std::size_t k = 0; k < pieces.size() && !hit; ++k)
            if (k != moving && done[k] && q.rect().intersects(pieces[k].rect())) hit = &pieces[k];
        if (!hit) return;
        switch (way) {
        case Way::right: q.at.x = hit->at.x + hit->after.width; break;
        case Way::left: q.at.x = hit->at.x - q.after.width; break;
        case Way::down: q.at.y = hit->at.y + hit->after.height; break;
        case Way::up: q.at.y = hit->at.y - q.after.height; break;
        }
    }
}

// Whether two displays share a stretch of edge (a corner alone is no contact).
bool shareEdge(const Rect& a, const Rect& b) {
    const bool sideBySide = (a.maxX() == b.minX() || b.maxX() == a.minX()) && std::min(a.maxY(), b.maxY()) > std::max(a.minY(), b.minY());
    const bool stacked = (a.maxY() == b.minY() || b.maxY() == a.minY()) && std::min(a.maxX(), b.maxX()) > std::max(a.minX(), b.minX());
    return sideBySide || stacked;
}

// The pieces of `rects` (none empty) reached from the first through shared edges.
std::vector<bool> reachedFromFirst(const std::vector<Rect>& rects) {
    std::vector<bool> reached(rects.size(), false);
    if (rects.empty()) return reached;
    std::vector<std::size_t> queue{0};
    reached[0] = true;
    while (!queue.empty()) {
        const std::size_t from = queue.back();
        queue.pop_back();
        for (std::size_t k = 0; k < rects.size(); ++k)
            if (!reached[k] && shareEdge(rects[from], rects[k])) {
                reached[k] = true;
                queue.push_back(k);
            }
    }
    return reached;
}

// Displays that stood together stay together: when following the edges left displays
// apart from the others (they hung on one that went to nothing), they move together to the
// nearest free place beside those reached from the displays that stay, as a drop on the
// arrangement canvas does; where that finds no free place, one by one.
void keepJoined(std::vector<Piece>& pieces) {
    std::vector<Rect> before;
    for (const Piece& p : pieces)
        if (!p.before.isEmpty()) before.push_back(p.before);
    const auto wasJoined = reachedFromFirst(before);
    if (std::find(wasJoined.begin(), wasJoined.end(), false) != wasJoined.end()) return;
    for (std::size_t guard = 0; guard < 2 * pieces.size(); ++guard) {
        // The displays shown, those that stay first.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].fixed && !pieces[i].rect().isEmpty()) order.push_back(i);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (!pieces[i].fixed && !pieces[i].rect().isEmpty()) order.push_back(i);
        std::vector<Rect> rects;
        for (auto i : order) rects.push_back(pieces[i].rect());
        const auto reached = reachedFromFirst(rects);
        const auto apart = std::find(reached.begin(), reached.end(), false);
        if (apart == reached.end()) return;
        // A display the transaction placed stands where it was put.
        for (std::size_t k = 0; k < rects.size(); ++k)
            if (!reached[k] && pieces[order[k]].fixed) return;
        std::vector<Rect> others;
        for (std::size_t k = 0; k < rects.size(); ++k)
            if (reached[k]) others.push_back(rects[k]);
        // Those apart move together, as far as the first of them that fits needs to come
        // beside the others; else one alone.
        auto freeOf = [&](const std::vector<Rect>& moved) {
            for (const Rect& m : moved)
                for (const Rect& r : others)
                    if (m.intersects(r)) return false;
            return true;
        };
        bool moved = false;
        for (std::size_t a = 0; a < rects.size() && !moved; ++a) {
            if (reached[a]) continue;
            const Rect placed = ArrangementGeometry::attach(rects[a], others);
            const double dx = placed.x - rects[a].x, dy = placed.y - rects[a].y;
            std::vector<Rect> shifted;
            for (std::size_t k = 0; k < rects.size(); ++k)
                if (!reached[k]) shifted.push_back(Rect{rects[k].x + dx, rects[k].y + dy, rects[k].width, rects[k].height});
            if (!freeOf(shifted)) continue;
            for (std::size_t k = 0; k < rects.size(); ++k)
                if (!reached[k]) pieces[order[k]].at = Point{rects[k].x + dx, rects[k].y + dy};
            moved = true;
        }
        if (moved) continue;
        const std::size_t k = std::size_t(apart - reached.begin());
        const Rect placed = ArrangementGeometry::attach(rects[k], others);
        bool free = true;
        for (std::size_t j = 0; j < rects.size(); ++j)
            free = free && (j == k || !placed.intersects(rects[j]));
        if (!free || placed == rects[k]) return;
        pieces[order[k]].at = placed.origin();
    }
}

// Displays that touched keep touching: starting from the pieces that stay, each neighbour
// moves up against the piece it shared an edge with, keeping its place along that edge
// (where the edge got too short for that, the two line up at its start).
void keepTouching(std::vector<Piece>& pieces) {
    const auto contacts = contactsOf(pieces);
    std::vector<bool> done(pieces.size(), false);
    std::vector<std::size_t> queue;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].fixed) {
            done[i] = true;
            queue.push_back(i);
        }
    }
    // Displays that are still there lead: one that went to nothing hands on its neighbours
    // only after every display still shown has brought along those that touched it.
    std::vector<bool> expanded(pieces.size(), false);
    auto nextToExpand = [&]() -> std::optional<std::size_t> {
        std::optional<std::size_t> gone;
        for (std::size_t i : queue) {
            if (expanded[i]) continue;
            if (!pieces[i].rect().isEmpty()) return i;
            if (!gone) gone = i;
        }
        return gone;
    };
    while (const auto next = nextToExpand()) {
        const std::size_t from = *next;
        expanded[from] = true;
        for (const Contact& c : contacts) {
            const bool forward = c.first == from;
            if (!forward && c.second != from) continue;
            const std::size_t to = forward ? c.second : c.first;
            if (done[to]) continue;
            const Piece& p = pieces[from];
            Piece& q = pieces[to];
            // Along the edge: the same offset as before, or lined up when they would part.
            auto along = [](double start, double length, double otherLength, double offset) {
                if (length > 0 && otherLength > 0 && (offset >= length || offset <= -otherLength)) return start;
                return start + offset;
            };
            if (c.sideBySide) {
                q.at.x = forward ? p.at.x + p.after.width : p.at.x - q.after.width;
                q.at.y = forward ? along(p.at.y, p.after.height, q.after.height, c.offset)
                                 : along(p.at.y, p.after.height, q.after.height, -c.offset);
            } else {
                q.at.y = forward ? p.at.y + p.after.height : p.at.y - q.after.height;
                q.at.x = forward ? along(p.at.x, p.after.width, q.after.width, c.offset)
                                 : along(p.at.x, p.after.width, q.after.width, -c.offset);
            }
            keepClear(pieces, done, to, c.sideBySide ? (forward ? Way::right : Way::left) : (forward ? Way::down : Way::up));
            done[to] = true;
            queue.push_back(to);
        }
    }
    // A display no neighbour brought along stays where it stood, unless one that moved now
    // covers it: then it goes to the nearest free place beside the others, as a drop on the
    // arrangement canvas does.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (done[i]) continue;
        Piece& q = pieces[i];
        const Rect mine = q.rect();
        std::vector<Rect> others;
        bool covered = false;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (k == i || pieces[k].rect().isEmpty()) continue;
            others.push_back(pieces[k].rect());
            covered = covered || (done[k] && mine.intersects(others.back()));
        }
        if (covered) q.at = ArrangementGeometry::attach(mine, others).origin();
        done[i] = true;
    }
    keepJoined(pieces);
}

} // namespace

namespace {

// The transaction's working state: every display as the changes leave it, in the input's
// order; origins are nothing until known.
struct Work {
    bool on = false;
    std::int64_t mode = 0;
    std::optional<Point> origin;
    int rotation = 0;
    std::optional<DisplayId> mirrorOf;
};

struct Draft {
    const Layout& now;
    std::map<DisplayId, const Display*> byId;
    std::map<DisplayId, Work> work;
    std::optional<DisplayId> askedMain;
    std::vector<const Change*> mirrorChanges;
    std::set<DisplayId> placed;      // given an origin or a mirror source here
    std::set<DisplayId> originGiven; // given an origin here
    std::map<DisplayId, DisplayId> heirs; // a display gone off -> the mirror standing in its place

    explicit Draft(const Layout& layout) : now(layout) {}

    Size size(DisplayId id) {
        const Work& w = work[id];
        return sizeOf(*byId[id], w.mode, w.rotation);
    }
    bool isOn(std::optional<DisplayId> id) { return id && work.count(*id) && work[*id].on; }
    bool atOrigin(DisplayId id) { return work[id].origin && work[id].origin->x == 0 && work[id].origin->y == 0; }

    // Right of everything else, at the top of the main display: where a display goes that
    // has no place of its own (first switch-on, end of mirroring).
    void placeRightOfOthers(DisplayId id) {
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
    }
};

// Every display as it stands; one that is off comes back with the mode it had when it still
// has it, else its preferred or first mode (and then has no place).
void startFrom(Draft& draft) {
    for (const auto& d : draft.now.displays) draft.byId[d.id] = &d;
    for (const auto& d : draft.now.displays) {
        Work w;
        w.on = d.on;
        w.rotation = d.rotation;
        w.mirrorOf = d.mirrorOf;
        w.origin = d.origin;
        w.mode = d.mode;
        if (!d.on && !findMode(d, w.mode)) {
            w.mode = findMode(d, d.preferredMode) ? d.preferredMode : (d.modes.empty() ? 0 : d.modes.front().number);
            w.origin.reset();
        }
        draft.work[d.id] = w;
    }
}

// The changes asked for, in order; mirror changes are noted to be made once every display
// has its place. A refusal when one cannot be made.
std::optional<std::string> takeChanges(Draft& draft, const std::vector<Change>& changes) {
    for (const auto& c : changes) {
        if (!draft.byId.count(c.id)) return "a change names a display that is not connected";
        Work& w = draft.work[c.id];
        switch (c.kind) {
        case Change::Kind::origin:
            if (!std::isfinite(c.origin.x) || !std::isfinite(c.origin.y)) return "an origin is not a number";
            w.origin = c.origin;
            draft.placed.insert(c.id);
            draft.originGiven.insert(c.id);
            break;
        case Change::Kind::mode:
            if (!findMode(*draft.byId[c.id], c.mode)) return "a display has no such mode";
            w.mode = c.mode;
            break;
        case Change::Kind::rotation: w.rotation = c.rotation; break;
        case Change::Kind::enabled: w.on = c.on; break;
        case Change::Kind::main: draft.askedMain = c.id; break;
        case Change::Kind::mirror:
            if (c.source && (*c.source == c.id || !draft.byId.count(*c.source)))
                return "a display cannot mirror itself or a display that is not connected";
            draft.mirrorChanges.push_back(&c);
            draft.placed.insert(c.id);
            break;
        }
    }
    return std::nullopt;
}

// A mirror stands where its source stands: when the source moves, it moves along.
void followMirrorSources(Draft& draft) {
    for (const auto& d : draft.now.displays) {
        if (!d.on || !d.mirrorOf || draft.placed.count(d.id)) continue;
        auto source = draft.work.find(*d.mirrorOf);
        if (source == draft.work.end() || !source->second.on || !source->second.origin) continue;
        draft.work[d.id].origin = source->second.origin;
    }
}

// A display that is on without a place of its own goes right of the others.
void placeDisplaysWithoutPlace(Draft& draft) {
    for (const auto& d : draft.now.displays)
        if (draft.work[d.id].on && !draft.work[d.id].origin) draft.placeRightOfOthers(d.id);
}

// Into a mirror: the source's place, rotation and, when it has one, a mode of the source's
// size at the nearest refresh rate. A refusal when the mirror cannot be made.
std::optional<std::string> mirrorOnto(Draft& draft, DisplayId id, DisplayId sourceId, const Options& options) {
    Work& w = draft.work[id];
    const Display& display = *draft.byId[id];
    const Work source = draft.work[sourceId];
    if (!source.on) return "a display cannot mirror a display that is off";
    const DisplayModeInfo* sourceMode = findMode(*draft.byId[sourceId], source.mode);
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
    if (!chosen && options.mirrorNeedsSameSize) return "the display has no mode of the size of the display it would mirror";
    w.on = true;
    if (chosen) w.mode = chosen;
    else if (!findMode(display, w.mode)) return "the display has no mode to mirror with";
    w.origin = source.origin;
    w.rotation = source.rotation;
    w.mirrorOf = sourceId;
    return std::nullopt;
}

// Out of a mirror: where the transaction puts it (putting a whole arrangement back), else
// beside the others. Mirrored means it shows another's picture, another shows its picture,
// or another stands at the same place with the same size (what a window system without a
// mirror notion shows).
void unmirror(Draft& draft, DisplayId id) {
    Work& w = draft.work[id];
    if (!w.on) return;
    bool mirrored = w.mirrorOf.has_value();
    for (const auto& d : draft.now.displays) {
        Work& other = draft.work[d.id];
        if (d.id == id || !other.on) continue;
        if (other.mirrorOf == id) {
            mirrored = true;
            other.mirrorOf.reset();
        }
        if (other.origin && w.origin && *other.origin == *w.origin && draft.size(d.id) == draft.size(id)) mirrored = true;
    }
    w.mirrorOf.reset();
    if (mirrored && !draft.originGiven.count(id)) draft.placeRightOfOthers(id);
}

std::optional<std::string> makeMirrorChanges(Draft& draft, const Options& options) {
    for (const Change* c : draft.mirrorChanges) {
        if (c->source) {
            if (auto refused = mirrorOnto(draft, c->id, *c->source, options)) return refused;
        } else {
            unmirror(draft, c->id);
        }
    }
    // A display others mirror that goes off leaves its place to the first of them (in the
    // system's order), which now shows its own picture there; the others mirror that one.
    for (const auto& d : draft.now.displays) {
        if (draft.work[d.id].on) continue;
        std::optional<DisplayId> heir;
        for (const auto& m : draft.now.displays) {
            Work& w = draft.work[m.id];
            if (!w.on || w.mirrorOf != d.id) continue;
            w.mirrorOf = heir;
            if (!heir) {
                heir = m.id;
                draft.heirs[d.id] = m.id;
            }
        }
    }
    // A mirror whose source is gone otherwise stands on its own.
    for (auto& [id, w] : draft.work)
        if (w.mirrorOf && (!draft.work.count(*w.mirrorOf) || !draft.work[*w.mirrorOf].on)) w.mirrorOf.reset();
    return std::nullopt;
}

// The main display: the one asked for; else the present one while it stays at (0, 0); else
// the first display at (0, 0); else the present one while it stays on; else the first one
// on. A main display that now shows another's picture hands over to that display.
std::optional<DisplayId> chooseMain(Draft& draft, const std::vector<DisplayId>& onIds, std::string& refusal) {
    std::optional<DisplayId> main;
    if (draft.askedMain) {
        if (!draft.isOn(draft.askedMain)) {
            refusal = "the main display would be off";
            return std::nullopt;
        }
        main = draft.askedMain;
    } else if (draft.isOn(draft.now.main) && draft.atOrigin(*draft.now.main)) {
        main = draft.now.main;
    } else {
        for (auto id : onIds)
            if (draft.atOrigin(id)) {
                main = id;
                break;
            }
        if (!main) main = draft.isOn(draft.now.main) ? draft.now.main : std::optional<DisplayId>(onIds.front());
    }
    if (!draft.askedMain && draft.work[*main].mirrorOf && draft.isOn(draft.work[*main].mirrorOf))
        main = draft.work[*main].mirrorOf;
    return main;
}

// Sizes changed (a mode, a rotation, a display off or on, into or out of a mirror):
// displays that touched keep touching, around the main display, which stays.
void keepNeighboursTouching(Draft& draft, DisplayId main) {
    std::vector<Piece> pieces;
    bool resized = false;
    for (const auto& d : draft.now.displays) {
        const Work& w = draft.work[d.id];
        Piece piece;
        piece.id = d.id;
        if (d.on && !d.mirrorOf && d.origin) {
            const Size was = sizeOf(d, d.mode, d.rotation);
            piece.before = Rect{d.origin->x, d.origin->y, was.width, was.height};
        } else if (!d.on && w.on && w.origin) {
            piece.before = Rect{w.origin->x, w.origin->y, 0, 0}; // comes back from nothing
        } else {
            continue;
        }
        // A display gone off whose mirror stays in its place: that place is the mirror's now,
        // at the mirror's size.
        if (auto heir = draft.heirs.find(d.id); heir != draft.heirs.end()) piece.id = heir->second;
        const Work& now = draft.work[piece.id];
        if (now.on && !now.mirrorOf) piece.after = draft.size(piece.id);
        piece.fixed = piece.id == main || draft.originGiven.count(piece.id);
        piece.at = piece.fixed && now.origin ? *now.origin : piece.before.origin();
        resized = resized || piece.after != piece.before.size();
        pieces.push_back(piece);
    }
    if (!resized) return;
    keepTouching(pieces);
    for (const Piece& piece : pieces) {
        Work& w = draft.work[piece.id];
        // Only displays showing their own picture move: one that went off keeps where it
        // stood, one that mirrors stands with its source.
        if (!piece.fixed && w.on && !w.mirrorOf && !draft.placed.count(piece.id)) w.origin = piece.at;
    }
}

// Mirrors stand with their sources; a display coming back where another stands now goes
// right of the others instead.
void settleMirrorsAndComebacks(Draft& draft) {
    for (auto& [id, w] : draft.work)
        if (w.on && w.mirrorOf && !draft.originGiven.count(id)) w.origin = draft.work[*w.mirrorOf].origin;
    for (const auto& d : draft.now.displays) {
        const Work& w = draft.work[d.id];
        if (d.on || !w.on || w.mirrorOf || !w.origin || draft.placed.count(d.id)) continue;
        const Size s = draft.size(d.id);
        const Rect mine{w.origin->x, w.origin->y, s.width, s.height};
        const bool covered = std::any_of(draft.now.displays.begin(), draft.now.displays.end(), [&](const Display& other) {
            const Work& o = draft.work[other.id];
            if (other.id == d.id || !o.on || o.mirrorOf || !o.origin) return false;
            const Size os = draft.size(other.id);
            return mine.intersects(Rect{o.origin->x, o.origin->y, os.width, os.height});
        });
        if (covered) draft.placeRightOfOthers(d.id);
    }
}

// Where every display ends up, with origins shifted so the main display's corner is (0, 0).
Plan placements(Draft& draft, DisplayId main) {
    Plan result;
    result.main = main;
    const Point corner = *draft.work[main].origin;
    result.shift = Point{-corner.x, -corner.y};
    for (const auto& d : draft.now.displays) {
        const Work& w = draft.work[d.id];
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
    return result;
}

// Displays that go off first, then each display that changes, then the main display.
void addSteps(Plan& plan, const Layout& now) {
    for (const auto& d : now.displays)
        if (d.on && !plan.find(d.id)->on) plan.steps.push_back(Step{Step::Kind::switchOff, d.id});
    for (const auto& d : now.displays) {
        const Placement& p = *plan.find(d.id);
        if (!p.on) continue;
        const bool same = d.on && d.mode == p.mode && d.origin && *d.origin == p.origin && d.rotation == p.rotation &&
                          d.mirrorOf == p.mirrorOf;
        if (!same) plan.steps.push_back(Step{Step::Kind::place, d.id});
    }
    if (now.main != plan.main) plan.steps.push_back(Step{Step::Kind::setMain, plan.main});
}

} // namespace

Result plan(const Layout& now, const std::vector<Change>& changes, const Options& options) {
    Draft draft(now);
    startFrom(draft);
    if (auto refused = takeChanges(draft, changes)) return refuse(*refused);
    followMirrorSources(draft);
    placeDisplaysWithoutPlace(draft);
    if (auto refused = makeMirrorChanges(draft, options)) return refuse(*refused);

    std::vector<DisplayId> onIds;
    for (const auto& d : now.displays)
        if (draft.work[d.id].on) onIds.push_back(d.id);
    if (onIds.empty()) return refuse("every display would be off");
    std::string refusal;
    const auto main = chooseMain(draft, onIds, refusal);
    if (!main) return refuse(refusal);

    keepNeighboursTouching(draft, *main);
    settleMirrorsAndComebacks(draft);
    Plan result = placements(draft, *main);
    addSteps(result, now);
    return Result{std::move(result), {}};
}

} // namespace vistrel::LayoutPlanner
