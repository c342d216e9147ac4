/*
 * Works out the placement, orientation and capture size of a picture from plain numbers, keeping
 * no state between calls. The ratio from aspect is what frame and floatingFrame size a picture by,
 * and cascadeFrame then shifts such a corner frame. In aspect and frame, sizes that are zero,
 * negative or NaN lead to fallback values, which is why the tests read !(x > 0) and not x <= 0.
 */
#include "core/pictures/stream_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vistrel::StreamGeometry {

bool isHalfTurnMultiple(int rotation) { return rotation % 180 == 0; }

// The crop's lower edge becomes the origin: y0 = 0.1, y1 = 0.4 gives y = 0.6 and height 0.3.
Rect contentsRect(const UnitRect& c) { return {c.x0, 1 - c.y1, c.x1 - c.x0, c.y1 - c.y0}; }

double aspect(Size source, const UnitRect& crop, int rotation) {
    const double w = source.width * (crop.x1 - crop.x0);
    if (!(w > 0)) return 1;
    const double h = source.height * (crop.y1 - crop.y0);
    if (!(h > 0)) return 1;
    return isHalfTurnMultiple(rotation) ? w / h : h / w;
}

Rect frame(double a, Size container, StreamConfig::Scaling scaling) {
    const double W = container.width, H = container.height;
    if (!(a > 0 && W > 0 && H > 0)) return {0, 0, W, H};
    const double r = W / H;
    double w = W, h = H;
    switch (scaling) {
    case StreamConfig::Scaling::fit:
        // A 16:9 picture in 1000 × 1000 keeps the full width and gets height 562.5, so y becomes
        // 218.75.
        if (a > r) h = W / a;
        else w = a * H;
        break;
    case StreamConfig::Scaling::fill:
        if (a > r) w = a * H;
        else h = W / a;
        break;
    case StreamConfig::Scaling::stretch: break;
    }
    return {(W - w) * 0.5, (H - h) * 0.5, w, h};
}

AffineTransform transform(int rotation, bool flipHorizontal, bool flipVertical) {
    const double angle = -static_cast<double>(rotation) * std::numbers::pi / 180.0;
    double cs = std::cos(angle), sn = std::sin(angle);
    // Exact quarter turns: keep the matrix free of 6e-17 residues.
    if (rotation % 90 == 0) {
        cs = std::round(cs);
        sn = std::round(sn);
    }
    // At 90 degrees cs = 0 and sn = −1, so (1, 0) goes to (0, −1), which is downward.
    const double sx = flipHorizontal ? -1 : 1, sy = flipVertical ? -1 : 1;
    // R · S: a point is scaled first, then rotated.
    return {sx * cs, sx * sn, -sy * sn, sy * cs, 0, 0};
}

// 800 × 450 shown at scale 2 with a half-size crop needs 1600 / 0.5 = 3200 pixels; a 3840 × 2160
// source then gets f = 0.833 and 3200 × 1800.
Size captureSize(Size shown, double scale, const UnitRect& crop, Size source) {
    const double shownMax = std::max(shown.width, shown.height) * scale;
    // The floor equals the smallest side isUsable accepts and keeps the division finite for an
    // empty crop.
    const double cropMin = std::max(std::min(crop.x1 - crop.x0, crop.y1 - crop.y0), 0.02);
    double f = shownMax / cropMin;
    const double sourceMax = std::max(source.width, source.height);
    if (sourceMax >= 1) f /= sourceMax;
    f = std::min(f, 1.0);
    auto side = [&](double v) {
        double r = std::round(f * v); // half away from zero
        if (!(r >= 2)) r = 2;
        return r;
    };
    return {side(source.width), side(source.height)};
}

bool isUsable(const UnitRect& c) {
    return c.x0 >= 0 && c.y0 >= 0 && c.x1 <= 1 && c.y1 <= 1 && c.x1 - c.x0 >= 0.02 && c.y1 - c.y0 >= 0.02;
}

Rect floatingFrame(const Rect& v, double a) {
    const double w = std::min(v.width / 3, 480.0);
    const double h = a > 0 ? w / a : w;
    return {v.maxX() - w - 24, v.maxY() - 24 - h, w, h};
}

Rect cascadeFrame(const Rect& first, const std::vector<Rect>& others, const Rect& visible) {
    // Corners are compared, not origins, so pictures of different sizes still collide; with a step
    // of 32, a corner 16 away is already free.
    const auto taken = [&](const Rect& candidate) {
        return std::any_of(others.begin(), others.end(), [&](const Rect& o) {
            return std::abs(o.maxX() - candidate.maxX()) < kCascadeStep / 2 &&
                   std::abs(o.maxY() - candidate.maxY()) < kCascadeStep / 2;
        });
    };
    Rect candidate = first;
    // Each step leaves one place behind, so there are never more steps than pictures.
    for (std::size_t step = 0; step <= others.size() && taken(candidate); ++step) {
        candidate.x -= kCascadeStep;
        candidate.y -= kCascadeStep;
        if (candidate.x < visible.x || candidate.y < visible.y) return first;
    }
    return candidate;
}

bool needsRestart(double capturedWidth, double neededWidth) {
    // At 1000 captured, a need of 1250 keeps the capture running and 1251 restarts it.
    return std::abs(neededWidth - capturedWidth) > capturedWidth * 0.25;
}

} // namespace vistrel::StreamGeometry
