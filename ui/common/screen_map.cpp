/*
 * Turns a rectangle from one coordinate kind into another and puts windows there. A global
 * rectangle gets the origin added and is rounded to root pixels; then one screen is chosen for it,
 * and that screen's corner and ratio give the logical rectangle. The way back takes the same steps
 * in reverse. The map stores no positions, only functions that ask the manager at each call, so
 * the manager must outlive a map made from it. place() comes first, and fitPixels() corrects the
 * result once the window is visible.
 */
#include "ui/common/screen_map.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

namespace {

// Casting a double outside int's range is undefined, so large values stop at the limits, and NaN
// or infinity gives 0. Halves round away from zero.
int whole(double v) {
    if (!std::isfinite(v)) return 0;
    const double r = std::round(v);
    if (r <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (r >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

// toLogical divides by this, so a zero, negative or non-finite ratio counts as 1.
double ratio(const QScreen& screen) {
    const double f = screen.devicePixelRatio();
    return f > 0 && std::isfinite(f) ? f : 1.0;
}

long long area(const QRect& r) { return r.isEmpty() ? 0 : static_cast<long long>(r.width()) * r.height(); }

// Squared distance, 0 for a point inside. QRect's right() is the last pixel, so for a width of
// 1920 from 0 a point at x 1929 is 10 away and gives 100.
long long distance2(const QRect& r, const QPoint& p) {
    const long long dx = std::max({r.left() - p.x(), 0, p.x() - r.right()});
    const long long dy = std::max({r.top() - p.y(), 0, p.y() - r.bottom()});
    return dx * dx + dy * dy;
}

// The screen `rect` lies on, in the coordinates `geometry` gives each screen.
template <typename Geometry> QScreen* screenFor(const QRect& rect, Geometry geometry) {
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return nullptr;
    const QPoint centre = rect.center();
    // Screens showing the same place both contain the centre; the first in Qt's list wins.
    for (QScreen* s : screens)
        if (geometry(*s).contains(centre)) return s;
    // Logical bounds can leave gaps: a screen 2560 pixels wide at ratio 2 covers 1280 points while
    // its neighbour still starts at 2560. A centre in such a gap needs the overlap, then the
    // distance.
    QScreen* best = nullptr;
    long long most = 0;
    for (QScreen* s : screens) {
        const long long common = area(geometry(*s).intersected(rect));
        if (common > most) {
            most = common;
            best = s;
        }
    }
    if (best) return best;
    // -1 means nothing measured yet, so the first screen is taken and the result is never null
    // here.
    long long nearest = -1;
    for (QScreen* s : screens) {
        const long long d = distance2(geometry(*s), centre);
        if (nearest < 0 || d < nearest) {
            nearest = d;
            best = s;
        }
    }
    return best;
}

QRect logicalGeometry(const QScreen& s) { return s.geometry(); }

// Qt's own rule: a screen's top-left corner stays where the window system has it, every
// distance from it is divided by the screen's ratio.
QPoint toLogical(const QScreen& s, const QPoint& root) {
    const QPoint o = s.geometry().topLeft();
    const double f = ratio(s);
    return {o.x() + whole((root.x() - o.x()) / f), o.y() + whole((root.y() - o.y()) / f)};
}

// Rounding makes the round trip inexact: at ratio 1.5 an offset of 100 pixels becomes 67 points,
// which come back as 101 pixels.
QPoint toRoot(const QScreen& s, const QPoint& logical) {
    const QPoint o = s.geometry().topLeft();
    const double f = ratio(s);
    return {o.x() + whole((logical.x() - o.x()) * f), o.y() + whole((logical.y() - o.y()) * f)};
}

// The backend's own windows, asked at each use: the backend may come later than the map.
os::Windows* windowsOf(const DisplayManager& manager) {
    const auto& features = manager.features();
    return features ? features->backend().windows.get() : nullptr;
}

} // namespace

ScreenMap::ScreenMap(const DisplayManager& manager)
    : origin_([&manager] {
          const auto& features = manager.features();
          const auto& displays = features ? features->backend().displays : nullptr;
          return displays ? displays->windowSystemOrigin() : Point{};
      }),
      placeOwnWindow_([&manager](std::uintptr_t window, const Rect& global) {
          os::Windows* windows = windowsOf(manager);
          return windows && windows->placeOwnWindow(window, global);
      }),
      ownWindowPlace_([&manager](std::uintptr_t window) -> std::optional<os::OwnWindowPlace> {
          os::Windows* windows = windowsOf(manager);
          return windows ? windows->ownWindowPlace(window) : std::nullopt;
      }) {}

Point ScreenMap::origin() const { return origin_ ? origin_() : Point{}; }

// Position and size round separately. With the origin at 1920, a global x of -1920 becomes root 0.
QRect ScreenMap::root(const Rect& global) const {
    const Point o = origin();
    return {whole(global.x + o.x), whole(global.y + o.y), whole(global.width), whole(global.height)};
}

Rect ScreenMap::global(const QRect& root) const {
    const Point o = origin();
    return {root.x() - o.x, root.y() - o.y, static_cast<double>(root.width()), static_cast<double>(root.height())};
}

void ScreenMap::place(QWidget& window, const Rect& global) const {
    const QRect at = root(global);
    // Both this screen and the logical rectangle below derive from `at`, so the ratio used is that
    // of the screen the window is given.
    if (QScreen* s = screenForRoot(at); s && window.screen() != s) window.setScreen(s);
    window.setGeometry(logicalFromRoot(at));
}

void ScreenMap::fitPixels(QWidget& window, const Rect& global) const {
    if (!placeOwnWindow_ || !window.isWindow() || !window.isVisible()) return;
    // At 150 %, 1600 pixels become 1067 points and return as 1601, so the backend is asked; at 125
    // % they return as 1600 and nothing is done.
    if (rootFromLogical(window.geometry()) == root(global)) return;
    placeOwnWindow_(static_cast<std::uintptr_t>(window.winId()), global);
}

std::optional<ScreenMap::Framed> ScreenMap::framedOnSystem(const QWidget& window) const {
    // A widget without a native window yet has no place to report, and asking must not create one.
    if (!ownWindowPlace_ || !window.isWindow() || !window.isVisible() || !window.testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const auto place = ownWindowPlace_(static_cast<std::uintptr_t>(window.effectiveWinId()));
    if (!place) return std::nullopt;
    return Framed{logicalFromRoot(root(place->frame)), logicalFromRoot(root(place->inside))};
}

void ScreenMap::placeLogical(QWidget& window, const QRect& logical) {
    if (QScreen* s = screenFor(logical, logicalGeometry); s && window.screen() != s) window.setScreen(s);
    window.setGeometry(logical);
}

QRect ScreenMap::rootGeometry(const QScreen& screen) {
    const QRect g = screen.geometry();
    const double f = ratio(screen);
    return {g.topLeft(), QSize(whole(g.width() * f), whole(g.height() * f))};
}

QScreen* ScreenMap::screenForRoot(const QRect& root) {
    return screenFor(root, [](const QScreen& s) { return rootGeometry(s); });
}

QPoint ScreenMap::logicalFromRoot(const QPoint& root) {
    // A rectangle of one pixel has the point itself as its centre.
    QScreen* s = screenForRoot(QRect(root, QSize(1, 1)));
    return s ? toLogical(*s, root) : root;
}

QRect ScreenMap::logicalFromRoot(const QRect& root) {
    QScreen* s = screenForRoot(root);
    if (!s) return root;
    // One screen's ratio scales the whole size, even when the rectangle reaches onto a screen with
    // another ratio.
    const double f = ratio(*s);
    return {toLogical(*s, root.topLeft()), QSize(whole(root.width() / f), whole(root.height() / f))};
}

QPoint ScreenMap::rootFromLogical(const QPoint& logical) {
    QScreen* s = screenFor(QRect(logical, QSize(1, 1)), logicalGeometry);
    return s ? toRoot(*s, logical) : logical;
}

QRect ScreenMap::rootFromLogical(const QRect& logical) {
    QScreen* s = screenFor(logical, logicalGeometry);
    if (!s) return logical;
    const double f = ratio(*s);
    return {toRoot(*s, logical.topLeft()), QSize(whole(logical.width() * f), whole(logical.height() * f))};
}

} // namespace vistrel
