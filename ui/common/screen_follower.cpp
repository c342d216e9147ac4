#include "ui/common/screen_follower.hpp"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace vistrel {

namespace {

// The display holding most of `frame`; none when it touches none.
QScreen* screenHolding(const QRect& frame) {
    QScreen* best = nullptr;
    long long most = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->geometry().intersected(frame);
        const long long area = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
        if (area > most) {
            most = area;
            best = s;
        }
    }
    return best;
}

// The display nearest to a point.
QScreen* screenNearest(const QPoint& p) {
    QScreen* best = QGuiApplication::primaryScreen();
    long long nearest = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const long long dx = std::max({g.left() - p.x(), 0, p.x() - g.right()});
        const long long dy = std::max({g.top() - p.y(), 0, p.y() - g.bottom()});
        const long long d = dx * dx + dy * dy;
        if (nearest < 0 || d < nearest) {
            nearest = d;
            best = s;
        }
    }
    return best;
}

} // namespace

ScreenFollower::ScreenFollower(QObject* parent) : QObject(parent) {
    for (QScreen* s : QGuiApplication::screens()) watch(s);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) { watch(s); });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen* s) { screenGone(s); });
    qApp->installEventFilter(this);
}

ScreenFollower::~ScreenFollower() {
    if (qApp) qApp->removeEventFilter(this);
}

QRect ScreenFollower::fitted(const QRect& frame, const QRect& area) {
    QRect r = frame;
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
}

void ScreenFollower::watch(QScreen* screen) {
    known_[screen] = screen->geometry();
    connect(screen, &QScreen::geometryChanged, this, [this, screen] { screenChanged(screen); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this, screen] { screenChanged(screen); });
}

bool ScreenFollower::follows(const QWidget* window) {
    if (!window->isWindow() || !window->isVisible() || window->property(kFollowsItsDisplay).toBool() ||
        window->windowType() == Qt::Desktop)
        return false;
    // The status item's icon lives inside the tray's own window: Qt keeps its place in
    // screen coordinates, but a move would place it that far inside the tray.
    if (window->inherits("QSystemTrayIconSys")) return false;
    // Windows past the window manager are placed by their own code (or embedded by a tray),
    // and a maximized or full-screen window is the window manager's to fit.
    if (window->windowFlags().testFlag(Qt::BypassWindowManagerHint) ||
        window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint))
        return false;
    return !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

void ScreenFollower::screenChanged(QScreen* screen) {
    const QRect before = known_.count(screen) ? known_[screen] : screen->geometry();
    const QRect now = screen->geometry();
    known_[screen] = now;
    const QPoint shift = now.topLeft() - before.topLeft();
    // The work area comes from the window manager, which may not have caught up with a new
    // layout yet: one that misses the display says nothing, and the display's frame counts.
    QRect area = screen->availableGeometry();
    if (!area.isValid() || !now.contains(area)) area = now;
    if (mirroredBy(screen, before)) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!follows(window)) continue;
        const QRect frame = window->frameGeometry();
        if (!before.contains(frame.center())) continue;
        const QRect placed = fitted(frame.translated(shift), area);
        if (placed.topLeft() != frame.topLeft()) window->move(placed.topLeft());
    }
}

bool ScreenFollower::mirroredBy(QScreen* changed, const QRect& before) const {
    // Another display showed the same place (a mirror and its source) and stays there: the
    // windows are on that one, and ending the mirror does not take them along.
    for (QScreen* other : QGuiApplication::screens()) {
        if (other == changed || other->geometry() != before) continue;
        const auto it = known_.find(other);
        if (it == known_.end() || it->second == before) return true;
    }
    return false;
}

void ScreenFollower::screenGone(QScreen* screen) {
    const auto it = known_.find(screen);
    if (it == known_.end()) return;
    const QRect before = it->second;
    known_.erase(it);
    QScreen* main = QGuiApplication::primaryScreen();
    if (!main || main == screen) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!follows(window) || !before.contains(window->frameGeometry().center())) continue;
        const QRect frame = window->frameGeometry();
        const QRect area = main->availableGeometry();
        // Where it stood on the display gone, as far as the main display reaches.
        const QRect placed = fitted(frame.translated(area.topLeft() - before.topLeft()), area);
        window->move(placed.topLeft());
    }
}

void ScreenFollower::keepOnScreens(QWidget* window) {
    const QRect frame = window->frameGeometry();
    QScreen* on = screenHolding(frame);
    if (on && on->geometry().contains(frame)) return;
    if (!on) on = screenNearest(frame.center());
    if (!on) return;
    const QRect placed = fitted(frame, on->availableGeometry());
    if (placed.topLeft() != frame.topLeft()) window->move(placed.topLeft());
}

bool ScreenFollower::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || !follows(window)) return QObject::eventFilter(watched, event);
        // A dialog nobody placed centres itself over its parent in its own show handling,
        // which comes after this filter: moved here, it would count as placed and stay at
        // the nearest display's corner. It is looked at once it has found its place.
        if (qobject_cast<QDialog*>(window) && !window->testAttribute(Qt::WA_Moved)) {
            QMetaObject::invokeMethod(
                this,
                [dialog = QPointer<QWidget>(window)] {
                    if (dialog && follows(dialog)) keepOnScreens(dialog);
                },
                Qt::QueuedConnection);
        } else {
            keepOnScreens(window);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vistrel
