/*
 * Records how live displays stand to each other and works out the steps that bring them back to a
 * recorded layout. capture picks a root and ties the other non-mirroring displays to ones already
 * captured, by edge and fractional offset. origins follows those anchors back to coordinates with
 * the root at (0, 0), and operations compares the layout with the live set, using origins for the
 * final placement. Keys link items, anchors, mirrors and live displays throughout. The JSON
 * readers refuse an element outright when a required member is missing or a present one cannot be
 * read.
 */
#include "core/layout/display_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace vistrel {

namespace {

// Edges closer than this count as one edge.
constexpr double kTouchTolerance = 1.0;
// A live origin this far or closer to the computed one needs no move.
constexpr double kArrangeTolerance = 1.0;

// Strictly less: a gap or overlap of 0.4 counts as touching, one of exactly 1 does not.
bool coincide(double a, double b) { return std::abs(a - b) < kTouchTolerance; }

// Strict comparisons, so displays that meet only at a corner share no span and do not count as
// touching.
bool overlapVertically(const Rect& r, const Rect& p) { return r.minY() < p.maxY() && r.maxY() > p.minY(); }
bool overlapHorizontally(const Rect& r, const Rect& p) { return r.minX() < p.maxX() && r.maxX() > p.minX(); }

// A fraction of a reference length; a reference without size gives 0 rather than a
// number that could never be stored.
double fraction(double distance, double length) {
    if (!(length > 0)) return 0;
    const double f = distance / length;
    return std::isfinite(f) ? f : 0;
}

// Negative when r starts above p: with p at y 0 and 1080 high, r at y -270 gives -0.25. origins
// multiplies by the same reference height again.
double verticalOffset(const Rect& r, const Rect& p) { return fraction(r.minY() - p.minY(), p.height); }
double horizontalOffset(const Rect& r, const Rect& p) { return fraction(r.minX() - p.minX(), p.width); }

// The side of `p` that `r` touches, tested right, left, below, above.
std::optional<DisplayLayout::Anchor> touchingAnchor(const Rect& r, const Rect& p, const std::string& key) {
    using Edge = DisplayLayout::Edge;
    if (coincide(r.minX(), p.maxX()) && overlapVertically(r, p)) return DisplayLayout::Anchor{key, Edge::right, verticalOffset(r, p)};
    if (coincide(r.maxX(), p.minX()) && overlapVertically(r, p)) return DisplayLayout::Anchor{key, Edge::left, verticalOffset(r, p)};
    if (coincide(r.minY(), p.maxY()) && overlapHorizontally(r, p)) return DisplayLayout::Anchor{key, Edge::below, horizontalOffset(r, p)};
    if (coincide(r.maxY(), p.minY()) && overlapHorizontally(r, p)) return DisplayLayout::Anchor{key, Edge::above, horizontalOffset(r, p)};
    return std::nullopt;
}

DisplayLayout::Item itemOf(const DisplayLayout::Placed& p, std::optional<DisplayLayout::Anchor> anchor) {
    return DisplayLayout::Item{p.key, std::move(anchor), p.rotation, std::nullopt, p.resolution, p.refreshRate,
                               p.colorProfile, p.hdr};
}

// Halves away from zero; nothing when the result is no 32-bit coordinate.
std::optional<double> wholeCoordinate(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value);
    // The range is tested after rounding, since rounding can carry a value past the limit:
    // 2147483647.5 becomes 2147483648 and is refused.
    if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return r;
}

// True for 90, 270 and -90, false for 0, 180 and 360.
bool quarterTurn(std::int64_t degrees) { return degrees % 180 != 0; }

// ---- JSON helpers: a missing or null member is absent; a present one must read.

template <typename T, typename Read>
bool readOptional(const json::Json& object, const char* name, std::optional<T>& out, Read read) {
    const json::Json* m = json::member(object, name);
    if (!m || m->is_null()) {
        out.reset();
        return true;
    }
    auto value = read(*m);
    if (!value) return false;
    out = std::move(*value);
    return true;
}

} // namespace

std::string_view rawValue(DisplayLayout::Edge edge) { return json::nameOf(edge, kDisplayLayoutEdgeNames); }

// ---- signature

std::string DisplayLayout::signature(std::vector<std::string> keys) {
    // Sorting makes the result independent of display order: "b", "a" gives "a|b" too. Repeated
    // keys are kept, so they change the signature.
    std::sort(keys.begin(), keys.end());
    std::string joined;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) joined += '|';
        joined += keys[i];
    }
    return joined;
}

std::string DisplayLayout::signature() const {
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const auto& item : items) keys.push_back(item.key);
    return signature(std::move(keys));
}

std::optional<std::string> DisplayLayout::mainKey() const {
    // The main item has neither anchor nor mirror target. capture writes exactly one such item
    // whenever some display is not mirroring.
    for (const auto& item : items)
        if (!item.anchor && !item.mirrorOf) return item.key;
    return std::nullopt;
}

// ---- capture

std::optional<DisplayLayout::Anchor> DisplayLayout::anchor(const Rect& frame, const Rect& reference,
                                                           const std::string& key, bool touching) {
    if (auto found = touchingAnchor(frame, reference, key)) return found;
    if (touching) return std::nullopt;
    // Gaps along each axis, negative where the spans overlap; the larger one names the axis of
    // separation. For a 1920×1080 reference at (0, 0) and an equal frame at (2000, 540), gx is 80
    // and gy is -540, so the frame counts as right with offset 0.5. The 80-point gap is not
    // stored: origins would place the frame at (1920, 540).
    const double gx = std::max(reference.minX() - frame.maxX(), frame.minX() - reference.maxX());
    const double gy = std::max(reference.minY() - frame.maxY(), frame.minY() - reference.maxY());
    const double midX = frame.minX() + frame.width / 2, refMidX = reference.minX() + reference.width / 2;
    const double midY = frame.minY() + frame.height / 2, refMidY = reference.minY() + reference.height / 2;
    // A tie goes to the horizontal sides: an equal frame at (1920, 1080), corner to corner, has
    // both gaps 0 and becomes right with offset 1.
    if (gx >= gy)
        return Anchor{key, midX >= refMidX ? Edge::right : Edge::left, verticalOffset(frame, reference)};
    return Anchor{key, midY >= refMidY ? Edge::below : Edge::above, horizontalOffset(frame, reference)};
}

DisplayLayout DisplayLayout::capture(const std::vector<Placed>& placed) {
    DisplayLayout layout;
    if (placed.empty()) return layout;

    // The root is the main display; without one the first display. Either way a mirroring
    // display is never the root: it would come again with the mirrors below, and a layout
    // holding one key twice never matches the connected set.
    const Placed* root = nullptr;
    for (const auto& p : placed)
        if (p.isMain && !p.mirrorOf) {
            root = &p;
            break;
        }
    if (!root)
        for (const auto& p : placed)
            if (!p.mirrorOf) {
                root = &p;
                break;
            }

    std::vector<const Placed*> done;
    if (root) {
        layout.items.push_back(itemOf(*root, std::nullopt));
        done.push_back(root);

        std::vector<const Placed*> remaining;
        for (const auto& p : placed)
            if (p.key != root->key && !p.mirrorOf) remaining.push_back(&p);

        auto firstTouch = [&](const Placed& p) -> std::optional<Anchor> {
            for (const Placed* q : done)
                if (auto a = touchingAnchor(p.frame, q->frame, q->key)) return a;
            return std::nullopt;
        };
        while (!remaining.empty()) {
            // Displays touching something already captured go first. With A as root, B touching
            // only C and C touching A, C is taken before B, so B anchors to C instead of being
            // treated as detached from A.
            auto pick = std::find_if(remaining.begin(), remaining.end(),
                                     [&](const Placed* p) { return firstTouch(*p).has_value(); });
            // Nothing left touches the captured displays. The first one is anchored to the root
            // without contact, and its own neighbours can then touch it in later rounds.
            if (pick == remaining.end()) pick = remaining.begin();
            const Placed* next = *pick;
            remaining.erase(pick);
            std::optional<Anchor> a = firstTouch(*next);
            if (!a) a = anchor(next->frame, root->frame, root->key, false);
            layout.items.push_back(itemOf(*next, std::move(a)));
            done.push_back(next);
        }
    }

    // Mirrors come last and keep only key, rotation and target, so operations asks for no mode
    // change and computes no origin for them.
    for (const auto& p : placed)
        if (p.mirrorOf) layout.items.push_back(Item{p.key, std::nullopt, p.rotation, p.mirrorOf, {}, {}, {}, {}});
    return layout;
}

// ---- origins and operations

std::map<std::string, Point> DisplayLayout::origins(const std::map<std::string, Size>& sizes) const {
    std::map<std::string, Point> result;
    const auto main = mainKey();
    if (!main || !sizes.count(*main)) return result;
    result[*main] = Point{0, 0};

    std::vector<const Item*> pending;
    for (const auto& item : items)
        if (item.anchor && !item.mirrorOf && sizes.count(item.key)) pending.push_back(&item);

    while (!pending.empty()) {
        // A copy to iterate over, because `pending` shrinks during the pass. Items listed after
        // their references resolve in the same pass; others wait for the next one.
        const std::vector<const Item*> pass = pending;
        bool placedAny = false;
        for (const Item* item : pass) {
            if (std::find(pending.begin(), pending.end(), item) == pending.end()) continue; // dropped this pass
            const Anchor& a = *item->anchor;
            auto reference = result.find(a.to);
            auto refSize = sizes.find(a.to);
            if (reference == result.end() || refSize == sizes.end()) continue;
            const Size own = sizes.at(item->key);
            const Point r = reference->second;
            const Size rs = refSize->second;
            double x = 0, y = 0;
            // Origins are top-left corners, so right and below add the reference's size while left
            // and above subtract the item's own. Beside a 1920×1080 reference at (0, 0), a
            // 1280×720 item with offset 0.5 goes to (1920, 540) on the right and (-1280, 540) on
            // the left.
            switch (a.edge) {
            case Edge::right: x = r.x + rs.width; y = r.y + a.offset * rs.height; break;
            case Edge::left: x = r.x - own.width; y = r.y + a.offset * rs.height; break;
            case Edge::below: x = r.x + a.offset * rs.width; y = r.y + rs.height; break;
            case Edge::above: x = r.x + a.offset * rs.width; y = r.y - own.height; break;
            }
            // A damaged layout can ask for a place no display can have: leave the item out
            // (and every item anchored through it) rather than hand the system such a number.
            const auto wx = wholeCoordinate(x);
            const auto wy = wholeCoordinate(y);
            // Removal is by key, so the first resolved item of a repeated key decides for all. It
            // comes before the coordinate test so that a refused item is not tried again.
            std::erase_if(pending, [&](const Item* p) { return p->key == item->key; });
            if (!wx || !wy) continue;
            result[item->key] = Point{*wx, *wy};
            placedAny = true;
        }
        // A pass that placed nothing adds no reference, so another would do the same. This ends
        // the loop for anchors to unknown keys and for cycles such as A to B and B to A; those
        // items get no origin.
        if (!placedAny) break;
    }
    return result;
}

std::vector<DisplayLayout::Operation> DisplayLayout::operations(const std::vector<Placed>& live) const {
    std::vector<Operation> steps;
    {
        std::vector<std::string> keys;
        for (const auto& p : live) keys.push_back(p.key);
        // The steps assume exactly the displays the layout names; with any key added or gone the
        // result is empty, the same as when nothing needs changing.
        if (signature(std::move(keys)) != signature()) return steps;
    }
    std::map<std::string, const Placed*> index;
    for (const auto& p : live) index.emplace(p.key, &p); // the first of a repeated key wins
    auto liveOf = [&](const std::string& key) -> const Placed* {
        auto it = index.find(key);
        return it == index.end() ? nullptr : it->second;
    };

    for (const auto& item : items) {
        const Placed* p = liveOf(item.key);
        // A display mirroring the wrong target is released here and mirrored anew below: live A,
        // stored B gives StopMirroring and then Mirror to B.
        if (p && p->mirrorOf && !(item.mirrorOf && *item.mirrorOf == *p->mirrorOf)) steps.push_back(StopMirroring{item.key});
    }
    for (const auto& item : items) {
        const Placed* p = liveOf(item.key);
        if (!item.mirrorOf && p && p->rotation != item.rotation) steps.push_back(Rotate{item.key, item.rotation});
    }
    for (const auto& item : items) {
        const Placed* p = liveOf(item.key);
        if (item.mirrorOf || !item.resolution || !p) continue;
        const bool sameSize = p->resolution && *p->resolution == *item.resolution;
        const bool sameRate = !item.refreshRate || p->refreshRate == item.refreshRate;
        if (!(sameSize && sameRate)) steps.push_back(SetMode{item.key, *item.resolution, item.refreshRate});
    }
    for (const auto& item : items) {
        const Placed* p = liveOf(item.key);
        if (item.mirrorOf && p && p->mirrorOf != item.mirrorOf) steps.push_back(Mirror{item.key, *item.mirrorOf});
    }

    // Origins are computed from the sizes the displays will have after the rotation and mode
    // steps, not from their current frames.
    std::map<std::string, Size> sizes;
    for (const auto& item : items) {
        const Placed* p = liveOf(item.key);
        if (item.mirrorOf || !p) continue;
        if (item.resolution) {
            sizes[item.key] = Size{double(item.resolution->width), double(item.resolution->height)};
        } else {
            // Only a change between upright and sideways swaps the sides: live 0 and stored 90
            // turn 1920×1080 into 1080×1920, while 0 to 180 keeps them.
            const bool swap = quarterTurn(item.rotation) != quarterTurn(p->rotation);
            sizes[item.key] = swap ? Size{p->frame.height, p->frame.width} : Size{p->frame.width, p->frame.height};
        }
    }
    const auto places = origins(sizes);
    if (!places.empty()) {
        // Any earlier step forces an Arrange, as a new mode, rotation or mirror can shift displays
        // after `live` was read. The step carries every computed origin, not just those of
        // displays that are off.
        bool moved = !steps.empty();
        for (const auto& [key, origin] : places) {
            const Placed* p = liveOf(key);
            if (p && (std::abs(p->frame.x - origin.x) > kArrangeTolerance ||
                      std::abs(p->frame.y - origin.y) > kArrangeTolerance))
                moved = true;
        }
        if (moved) steps.push_back(Arrange{places});
    }

    for (const auto& item : items) {
        const Placed* p = liveOf(item.key);
        if (!p) continue;
        // A missing stored profile is a difference too and yields a step carrying none, whereas
        // HDR is compared only when both sides have a value.
        if (item.colorProfile != p->colorProfile) steps.push_back(SetColorProfile{item.key, item.colorProfile});
        if (item.hdr && p->hdr && *item.hdr != *p->hdr) steps.push_back(SetHDR{item.key, *item.hdr});
    }
    return steps;
}

// ---- JSON

json::Json DisplayLayout::Anchor::toJson() const {
    return json::Json{{"to", to}, {"edge", std::string(rawValue(edge))}, {"offset", offset}};
}

std::optional<DisplayLayout::Anchor> DisplayLayout::Anchor::fromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    const json::Json* to = json::member(value, "to");
    const json::Json* edge = json::member(value, "edge");
    const json::Json* offset = json::member(value, "offset");
    if (!to || !edge || !offset) return std::nullopt;
    auto toText = json::readString(*to);
    auto edgeCase = json::readEnum(*edge, kDisplayLayoutEdgeNames);
    auto fractionValue = json::readDouble(*offset);
    if (!toText || !edgeCase || !fractionValue) return std::nullopt;
    return Anchor{*toText, *edgeCase, *fractionValue};
}

json::Json DisplayLayout::Item::toJson() const {
    json::Json o = json::Json::object();
    o["key"] = key;
    if (anchor) o["anchor"] = anchor->toJson();
    o["rotation"] = rotation;
    if (mirrorOf) o["mirrorOf"] = *mirrorOf;
    if (resolution) o["resolution"] = resolution->toJson();
    if (refreshRate) o["refreshRate"] = *refreshRate;
    if (colorProfile) o["colorProfile"] = *colorProfile;
    if (hdr) o["hdr"] = *hdr;
    return o;
}

std::optional<DisplayLayout::Item> DisplayLayout::Item::fromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    Item item;
    const json::Json* key = json::member(value, "key");
    const json::Json* rotation = json::member(value, "rotation");
    if (!key || !rotation) return std::nullopt;
    auto keyText = json::readString(*key);
    auto degrees = json::readInteger<std::int64_t>(*rotation);
    if (!keyText || !degrees) return std::nullopt;
    item.key = *keyText;
    item.rotation = *degrees;
    if (!readOptional(value, "anchor", item.anchor, [](const json::Json& v) { return Anchor::fromJson(v); }) ||
        !readOptional(value, "mirrorOf", item.mirrorOf, [](const json::Json& v) { return json::readString(v); }) ||
        !readOptional(value, "resolution", item.resolution,
                      [](const json::Json& v) { return DisplayResolution::fromJson(v); }) ||
        !readOptional(value, "refreshRate", item.refreshRate,
                      [](const json::Json& v) { return json::readInteger<std::int64_t>(v); }) ||
        !readOptional(value, "colorProfile", item.colorProfile, [](const json::Json& v) { return json::readString(v); }) ||
        !readOptional(value, "hdr", item.hdr, [](const json::Json& v) { return json::readBool(v); }))
        return std::nullopt;
    return item;
}

json::Json DisplayLayout::toJson() const {
    json::Json list = json::Json::array();
    for (const auto& item : items) list.push_back(item.toJson());
    return json::Json{{"items", std::move(list)}};
}

std::optional<DisplayLayout> DisplayLayout::fromJson(const json::Json& value) {
    const json::Json* list = json::member(value, "items");
    if (!list || !list->is_array()) return std::nullopt;
    DisplayLayout layout;
    for (const auto& element : *list) {
        auto item = Item::fromJson(element);
        // One bad item refuses the whole layout: skipping it would change signature(), and items
        // anchored to it would lose their reference. An empty array still gives an empty layout.
        if (!item) return std::nullopt;
        layout.items.push_back(std::move(*item));
    }
    return layout;
}

} // namespace vistrel
