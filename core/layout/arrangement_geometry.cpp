#include "core/layout/arrangement_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vistrel::ArrangementGeometry {

namespace {

constexpr double kMarginX = 400;
constexpr double kMarginY = 300;
constexpr double kFreeInset = 0.5;

struct Nearest {
    double shift = 0;
    double line = 0;
    double offset = 0; // the own line's distance from the frame's minimum
};

// The first pair within tolerance wins unless a later one is strictly nearer. `minimum`
// and `size` give the frame's three lines: minimum, centre and maximum.
std::optional<Nearest> nearest(double minimum, double size, const std::vector<double>& lines, double tolerance) {
    std::optional<Nearest> best;
    for (double offset : {0.0, size / 2, size})
        for (double l : lines) {
            const double d = l - (minimum + offset);
            if (!(std::abs(d) <= tolerance)) continue;
            if (!best || std::abs(d) < std::abs(best->shift)) best = Nearest{d, l, offset};
        }
    return best;
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// `frame` overlaps none of `others` and meets one of them corner to corner.
bool freeAtACorner(const Rect& frame, const std::vector<Rect>& others) {
    const Rect inner{frame.x + kFreeInset, frame.y + kFreeInset, frame.width - 2 * kFreeInset, frame.height - 2 * kFreeInset};
    if (std::any_of(others.begin(), others.end(), [&](const Rect& r) { return overlaps(inner, r); })) return false;
    return std::any_of(others.begin(), others.end(), [&](const Rect& o) {
        const bool sideBySide = frame.minX() == o.maxX() || frame.maxX() == o.minX();
        const bool aboveOrBelow = frame.minY() == o.maxY() || frame.maxY() == o.minY();
        return sideBySide && aboveOrBelow;
    });
}

} // namespace

Rect unionOf(const std::vector<Rect>& frames) {
    if (frames.empty()) return Rect{};
    double minX = frames.front().minX(), minY = frames.front().minY();
    double maxX = frames.front().maxX(), maxY = frames.front().maxY();
    for (const auto& f : frames) {
        minX = std::min(minX, f.minX());
        minY = std::min(minY, f.minY());
        maxX = std::max(maxX, f.maxX());
        maxY = std::max(maxY, f.maxY());
    }
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

Snapped snap(const Rect& frame, const std::vector<Rect>& others, double tolerance) {
    std::vector<double> xs, ys;
    for (const auto& o : others) {
        xs.insert(xs.end(), {o.minX(), o.minX() + o.width / 2, o.maxX()});
        ys.insert(ys.end(), {o.minY(), o.minY() + o.height / 2, o.maxY()});
    }
    Snapped result{frame.origin(), {}};
    // The origin is taken from the line itself, not from the shift added to where the frame
    // stood: rounding in that sum would put the frame a hair before the line it snapped to.
    if (auto x = nearest(frame.minX(), frame.width, xs, tolerance)) {
        result.origin.x = x->line - x->offset;
        result.guides.push_back(Guide{true, x->line});
    }
    if (auto y = nearest(frame.minY(), frame.height, ys, tolerance)) {
        result.origin.y = y->line - y->offset;
        result.guides.push_back(Guide{false, y->line});
    }
    return result;
}

Rect attach(const Rect& frame, const std::vector<Rect>& others) {
    if (others.empty()) return frame;
    const double w = frame.width, h = frame.height;
    std::optional<Rect> best;
    double bestDistance = 0;
    for (const auto& o : others) {
        const double y = std::min(std::max(frame.minY(), o.minY() - h + 1), o.maxY() - 1);
        const double x = std::min(std::max(frame.minX(), o.minX() - w + 1), o.maxX() - 1);
        const std::array<Rect, 4> candidates{
            Rect{o.maxX(), y, w, h}, Rect{o.minX() - w, y, w, h}, Rect{x, o.maxY(), w, h}, Rect{x, o.minY() - h, w, h}};
        for (const auto& c : candidates) {
            const Rect inner{c.x + kFreeInset, c.y + kFreeInset, c.width - 2 * kFreeInset, c.height - 2 * kFreeInset};
            const bool free = std::none_of(others.begin(), others.end(), [&](const Rect& r) { return overlaps(inner, r); });
            if (!free) continue;
            const double distance = std::hypot(c.x - frame.x, c.y - frame.y);
            if (!std::isfinite(distance)) continue;
            if (!best || distance < bestDistance) {
                best = c;
                bestDistance = distance;
            }
        }
    }
    return best ? *best : frame;
}

CanvasMapping mapping(const std::vector<Rect>& frames, Size canvas) {
    const Rect u = unionOf(frames);
    const Rect bounds{u.x - kMarginX, u.y - kMarginY, u.width + 2 * kMarginX, u.height + 2 * kMarginY};
    const double scale = std::min(canvas.width / bounds.width, canvas.height / bounds.height);
    CanvasMapping m;
    m.bounds = bounds;
    m.scale = std::isfinite(scale) && scale > 0 ? scale : 0;
    m.offset = Point{(canvas.width - bounds.width * m.scale) / 2 - bounds.minX() * m.scale,
                     (canvas.height - bounds.height * m.scale) / 2 - bounds.minY() * m.scale};
    return m;
}

std::optional<std::map<std::uint32_t, Point>> dropOrigins(const std::vector<Tile>& tiles, std::uint32_t dragged,
                                                          Point droppedOrigin) {
    auto self = std::find_if(tiles.begin(), tiles.end(), [&](const Tile& t) { return t.id == dragged; });
    if (self == tiles.end()) return std::nullopt;
    std::vector<Rect> others;
    std::map<std::uint32_t, Point> origins;
    for (const auto& t : tiles) {
        if (t.id == dragged) continue;
        others.push_back(t.bounds);
        origins[t.id] = t.bounds.origin();
    }
    if (others.empty()) return std::nullopt;
    // Displays stand on whole points: the drop goes to the nearest one, as the tile showed
    // it, rather than being cut down to the one below later.
    const Point whole{std::round(droppedOrigin.x), std::round(droppedOrigin.y)};
    const Rect dropped{whole.x, whole.y, self->bounds.width, self->bounds.height};
    // Dropped on a diagonal corner (both guides of a corner): it stays there, where the
    // guides showed it, rather than being slid along a side by a point to share an edge.
    const Rect placed = freeAtACorner(dropped, others) ? dropped : attach(dropped, others);
    origins[dragged] = placed.origin();

    auto main = std::find_if(tiles.begin(), tiles.end(), [](const Tile& t) { return t.isMain; });
    if (main == tiles.end()) return std::nullopt;
    const Point m = origins.at(main->id);
    for (auto& [id, origin] : origins) origin = Point{origin.x - m.x, origin.y - m.y};
    if (origins.at(dragged) == self->bounds.origin()) return std::nullopt;
    return origins;
}

} // namespace vistrel::ArrangementGeometry
