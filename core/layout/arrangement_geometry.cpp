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
};

// The first pair within tolerance wins unless a later one is strictly nearer.
std::optional<Nearest> nearest(const std::array<double, 3>& own, const std::vector<double>& lines, double tolerance) {
    std::optional<Nearest> best;
    for (double v : own)
        for (double l : lines) {
            const double d = l - v;
            if (!(std::abs(d) <= tolerance)) continue;
            if (!best || std::abs(d) < std::abs(best->shift)) best = Nearest{d, l};
        }
    return best;
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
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
    if (auto x = nearest({frame.minX(), frame.minX() + frame.width / 2, frame.maxX()}, xs, tolerance)) {
        result.origin.x = frame.minX() + x->shift;
        result.guides.push_back(Guide{true, x->line});
    }
    if (auto y = nearest({frame.minY(), frame.minY() + frame.height / 2, frame.maxY()}, ys, tolerance)) {
        result.origin.y = frame.minY() + y->shift;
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
    const Rect placed = attach(Rect{droppedOrigin.x, droppedOrigin.y, self->bounds.width, self->bounds.height}, others);
    origins[dragged] = placed.origin();

    auto main = std::find_if(tiles.begin(), tiles.end(), [](const Tile& t) { return t.isMain; });
    if (main == tiles.end()) return std::nullopt;
    const Point m = origins.at(main->id);
    for (auto& [id, origin] : origins) origin = Point{origin.x - m.x, origin.y - m.y};
    if (origins.at(dragged) == self->bounds.origin()) return std::nullopt;
    return origins;
}

} // namespace vistrel::ArrangementGeometry
