#pragma once
// Plain geometry in global points: the main display's top-left corner is (0, 0), y grows
// downward, other displays may have negative origins.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vistrel {

// Whether a coordinate is finite and within the 32-bit integers the display server's
// positions are.
inline bool fitsInt32(double value) {
    return std::isfinite(value) && value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Half-open: a point on the right or bottom edge belongs to the neighbour.
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    bool intersects(const Rect& o) const {
        return !isEmpty() && !o.isEmpty() && x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY();
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace vistrel
