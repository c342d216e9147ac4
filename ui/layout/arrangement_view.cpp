/*
 * Paints the displays as scaled tiles and turns pointer or arrow-key movement into a proposed new
 * origin for one of them. Both inputs meet in dragBy, which takes the total translation in view
 * points, converts it to global points, snaps it and keeps the result in dragging_ and guides_.
 * Painting and hit testing read that state through currentFrames, mapping and tileRect, so the
 * canvas shows the proposal while the registry still holds the real bounds. The proposal goes to
 * LayoutGuard in drop, and cancelDrag puts pointer and keyboard back to idle together. The picked
 * tile is separate state that outlives a drag and is checked against the registry whenever it is
 * read.
 */
#include "ui/layout/arrangement_view.hpp"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/layout/layout_guard.hpp"
#include "ui/common/tones.hpp"

namespace vistrel {

namespace {

// A kind that sets only a theme name keeps the desktop icon as its fallback, so a case without a
// fallback of its own still yields a drawing where the theme lacks the name.
QIcon kindIcon(DisplayKind kind, const QStyle* style) {
    const char* name = "video-display";
    QStyle::StandardPixmap fallback = QStyle::SP_DesktopIcon;
    switch (kind) {
    case DisplayKind::builtIn: name = "computer-laptop"; fallback = QStyle::SP_ComputerIcon; break;
    case DisplayKind::external: break;
    case DisplayKind::tv: name = "video-television"; break;
    case DisplayKind::airPlay: name = "network-wireless"; fallback = QStyle::SP_DriveNetIcon; break;
    case DisplayKind::sidecar: name = "input-tablet"; break;
    case DisplayKind::virtualDisplay: name = "preferences-desktop-display"; fallback = QStyle::SP_TitleBarNormalButton; break;
    }
    return QIcon::fromTheme(QString::fromLatin1(name), style->standardIcon(fallback));
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// Registry changes merely ask for a repaint, because frames, selection and tab order are worked
// out from the live list on each use and nothing here has to be brought up to date. qOverload
// picks the update slot without arguments, which the signals can call.
ArrangementView::ArrangementView(DisplayManager& manager, LayoutGuard& layout, QWidget* parent)
    : QWidget(parent), manager_(manager), layout_(layout) {
    setObjectName(QStringLiteral("arrangementView"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kCanvasHeight);
    setAccessibleName(AppLocale::localized("Arrangement"));
    connect(&manager_, &DisplayManager::displaysChanged, this, qOverload<>(&QWidget::update));
    connect(&manager_, &DisplayManager::profilesChanged, this, qOverload<>(&QWidget::update));
}

QSize ArrangementView::sizeHint() const { return {480, kCanvasHeight}; }
QSize ArrangementView::minimumSizeHint() const { return {200, kCanvasHeight}; }

std::vector<DisplayInfo> ArrangementView::displays() const {
    std::vector<DisplayInfo> shown;
    for (const auto& d : manager_.displays())
        if (!d.mirrorOf) shown.push_back(d);
    return shown;
}

// Keyed by id, so walking the map goes in id order, not in the registry's order. The drag replaces
// the origin alone and the size stays live. A dragged display that has left the registry is not
// found here and simply has no effect.
std::map<std::uint32_t, Rect> ArrangementView::currentFrames() const {
    std::map<std::uint32_t, Rect> frames;
    for (const auto& d : displays()) frames[d.id] = d.bounds;
    if (dragging_) {
        if (auto it = frames.find(dragging_->id); it != frames.end()) {
            it->second.x = dragging_->origin.x;
            it->second.y = dragging_->origin.y;
        }
    }
    return frames;
}

// The frames include the dragged one at its dragged place, so scale and offset may differ between
// two steps of one drag. Read the mapping afresh instead of keeping it across steps.
ArrangementGeometry::CanvasMapping ArrangementView::mapping() const {
    std::vector<Rect> frames;
    for (const auto& [id, frame] : currentFrames()) frames.push_back(frame);
    return ArrangementGeometry::mapping(frames, Size{double(width()), double(height())});
}

// The tile is inset by one point on every side, which leaves a gap of two between touching
// displays. With scale 0.1 and offset (20, 10), a 1920 x 1080 display at (1920, 0) gives x = 192 +
// 20 + 1 = 213, y = 11, width 190 and height 106. A very small display can come out with no width
// or height, which the painting code checks for.
std::optional<QRectF> ArrangementView::tileRect(DisplayId id) const {
    const auto frames = currentFrames();
    auto it = frames.find(id);
    if (it == frames.end()) return std::nullopt;
    const auto m = mapping();
    const Rect& f = it->second;
    return QRectF(f.minX() * m.scale + m.offset.x + 1, f.minY() * m.scale + m.offset.y + 1, f.width * m.scale - 2,
                  f.height * m.scale - 2);
}

// Sorts by the live bounds, not the dragged ones, so the order holds still during a drag. Displays
// at (0, 0), (1920, 0) and (0, 1080) are taken as first, third, second; equal corners keep the
// registry's order.
std::vector<DisplayId> ArrangementView::tabOrder() const {
    auto shown = displays();
    std::stable_sort(shown.begin(), shown.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
        if (a.bounds.x != b.bounds.x) return a.bounds.x < b.bounds.x;
        return a.bounds.y < b.bounds.y;
    });
    std::vector<DisplayId> order;
    for (const auto& d : shown) order.push_back(d.id);
    return order;
}

// A pick that is no longer shown gives way to the first tile, but selectedId_ itself is left
// alone, so the same id coming back is picked again unless another pick was made meanwhile. Empty
// only when no display is shown.
std::optional<std::uint32_t> ArrangementView::selected() const {
    const auto order = tabOrder();
    if (order.empty()) return std::nullopt;
    if (selectedId_ && std::find(order.begin(), order.end(), *selectedId_) != order.end()) return *selectedId_;
    return order.front();
}

// An empty name in the profile counts as none, so a tile falls back to the system's name instead
// of going blank.
QString ArrangementView::nameOf(const DisplayInfo& display) const {
    const DisplayProfile profile = manager_.profile(display);
    return QString::fromStdString(profile.name && !profile.name->empty() ? *profile.name : display.systemName);
}

// ---- drawing

void ArrangementView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor accent = pal.color(QPalette::Highlight);
    const QColor secondary = pal.color(QPalette::PlaceholderText);

    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(background, withAlpha(pal.color(QPalette::Mid), 0.4));

    const auto m = mapping();
    QPen guidePen(accent, 1);
    guidePen.setDashPattern({4, 3});
    p.setPen(guidePen);
    // Guide positions are in global points and go through the same mapping as the tiles, so the
    // lines meet the tile edges. They are drawn before the tiles and run across the whole canvas
    // behind them.
    for (const auto& g : guides_) {
        if (g.vertical) {
            const double x = g.position * m.scale + m.offset.x;
            p.drawLine(QPointF(x, 0), QPointF(x, height()));
        } else {
            const double y = g.position * m.scale + m.offset.y;
            p.drawLine(QPointF(0, y), QPointF(width(), y));
        }
    }

    QFont caption = font();
    // The floor of 6 also covers a font set in pixels, whose point size Qt reports as -1. A 10
    // point font gives 8, and a 7 point font would give 5.6 and is held at 6.
    caption.setPointSizeF(std::max(6.0, caption.pointSizeF() * 0.8));
    const auto selection = selected();
    for (const auto& d : displays()) {
        const auto r = tileRect(d.id);
        if (!r || r->width() <= 0 || r->height() <= 0) continue;
        QPainterPath tile;
        tile.addRoundedRect(*r, 5, 5);
        p.fillPath(tile, d.isMain ? withAlpha(accent, 0.35) : withAlpha(secondary, 0.3));
        const bool isDragged = dragging_ && dragging_->id == d.id;
        p.setPen(QPen(isDragged ? accent : secondary, 1));
        p.drawPath(tile);
        if (d.isMain) {
            // The white strip by which the page's hint names the main display.
            QPainterPath strip;
            strip.addRoundedRect(QRectF(r->left() + 2, r->top() + 2, std::max(0.0, r->width() - 4), 4), 2, 2);
            p.fillPath(strip, withAlpha(Qt::white, 0.8));
        }

        // Symbol and name, centred, padded 4 points.
        const QRectF inner = r->adjusted(4, 4, -4, -4);
        // Fill, outline and strip are already drawn here, so a tile too small for its padding
        // still shows, just without symbol and name.
        if (inner.width() <= 0 || inner.height() <= 0) continue;
        p.setFont(caption);
        const QFontMetricsF metrics(caption);
        const QString name = metrics.elidedText(nameOf(d), Qt::ElideRight, inner.width());
        // The symbol gets what the name's line and a gap of 2 leave over, up to 16. With an inner
        // height of 60 and a line of 14 it is 16 and the pair takes 16 + 2 + 14 = 32; with an
        // inner height of 30 it is 14 and the pair fills the 30 exactly.
        const double iconSize = std::min(16.0, std::max(0.0, inner.height() - metrics.height() - 2));
        const double total = iconSize + (iconSize > 0 ? 2 : 0) + metrics.height();
        double y = inner.center().y() - total / 2;
        if (iconSize >= 8) {
            const QPixmap icon = kindIcon(d.kind, style()).pixmap(QSize(int(iconSize), int(iconSize)));
            p.drawPixmap(QPointF(inner.center().x() - iconSize / 2, y), icon);
            y += iconSize + 2;
        }
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(QRectF(inner.left(), y, inner.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, name);
    }

    // The tile the keyboard picked: a ring in the focus colour, above the neighbours.
    if (hasFocus() && selection) {
        if (const auto r = tileRect(*selection); r && r->width() > 0 && r->height() > 0) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(focusColour(pal), 2));
            p.drawRoundedRect(r->adjusted(-2, -2, 2, 2), 6, 6);
        }
    }
}

// ---- dragging

void ArrangementView::dragBy(DisplayId id, QPointF translation) {
    // A display that left the registry during the drag ends the step here, before dragging_ and
    // guides_ are touched.
    const auto shown = displays();
    auto self = std::find_if(shown.begin(), shown.end(), [&](const DisplayInfo& d) { return d.id == id; });
    if (self == shown.end()) return;
    const auto m = mapping();
    // Written as a negation so that a scale that is not a number is turned away along with zero
    // and below; the scale is a divisor in the lines that follow.
    if (!(m.scale > 0)) return;
    // From the display's live place, not from the previous step's.
    const Rect base = self->bounds;
    // At scale 0.1 a movement of 10 view points is 100 global points. The translation has to be
    // the total since the drag began, as it is added to the registry's bounds and not to
    // dragging_.
    const Rect proposed{base.x + translation.x() / m.scale, base.y + translation.y() / m.scale, base.width, base.height};
    std::vector<Rect> others;
    for (const auto& d : shown)
        if (d.id != id) others.push_back(d.bounds);
    // Dividing by the scale keeps the reach the same on screen however far the canvas is zoomed
    // out: 14 view points are 140 global points at scale 0.1.
    const auto snapped = ArrangementGeometry::snap(proposed, others, kSnapReach / m.scale);
    // Only the snapped origin is stored. The callers keep their own unsnapped total, so a tile
    // held by an edge can come loose once the total has gone far enough.
    dragging_ = Dragging{id, snapped.origin};
    guides_ = snapped.guides;
    update();
}

// Also the end of a plain click, where dragging_ is empty and all that remains is to clear the
// press.
void ArrangementView::drop() {
    if (dragging_) {
        std::vector<ArrangementGeometry::Tile> tiles;
        // The tiles carry the live bounds, the dragged one included; its new place is passed
        // separately as the dragged origin. No origins back means there is nothing to hand over,
        // and the tile returns to its live place.
        for (const auto& d : displays()) tiles.push_back({d.id, d.bounds, d.isMain});
        if (auto origins = ArrangementGeometry::dropOrigins(tiles, dragging_->id, dragging_->origin)) {
            // The drag is cleared before the call, so a repaint that happens during arrange draws
            // the registry's bounds and not the old proposal.
            dragging_.reset();
            guides_.clear();
            layout_.arrange(*origins);
        }
    }
    cancelDrag();
}

// Clears pointer and keyboard state in one go, so a leftover translation or press cannot leak into
// the next drag. The picked tile stays picked.
void ArrangementView::cancelDrag() {
    dragging_.reset();
    guides_.clear();
    pressed_.reset();
    keyTranslation_ = {};
    update();
}

void ArrangementView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const auto shown = displays();
    // The topmost tile under the pointer: tiles are drawn in list order.
    for (int i = int(shown.size()) - 1; i >= 0; --i) {
        const auto r = tileRect(shown[std::size_t(i)].id);
        if (r && r->contains(event->position())) {
            pressed_ = shown[std::size_t(i)].id;
            pressPosition_ = event->position();
            // The press alone picks the tile, even if no drag follows, so the arrow keys carry on
            // from the tile last clicked. A press on empty canvas keeps the earlier pick.
            selectedId_ = *pressed_;
            describeSelection();
            update();
            return;
        }
    }
}

void ArrangementView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    const QPointF translation = event->position() - pressPosition_;
    // The threshold counts only until the drag has begun: a movement of (6, 7) is about 9.2 points
    // and ignored, (6, 8) is 10 and starts it. After that small translations are followed too, so
    // the tile can be brought back to where it was.
    if (!dragging_ && std::hypot(translation.x(), translation.y()) < kDragStart) return;
    dragBy(*pressed_, translation);
}

void ArrangementView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    drop();
}

// ---- keyboard

bool ArrangementView::event(QEvent* e) {
    // Tab has to be caught here, since QWidget::event uses it to move the focus before
    // keyPressEvent would see it. When tabWithin answers false the key falls through to
    // QWidget::event and the focus leaves the canvas.
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier; both mean backwards.
        const bool backtab = key->key() == Qt::Key_Backtab ||
                             (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && tabWithin(!backtab)) return true;
    }
    if (e->type() == QEvent::LanguageChange) setAccessibleName(AppLocale::localized("Arrangement"));
    return QWidget::event(e);
}

bool ArrangementView::tabWithin(bool forward) {
    const auto order = tabOrder();
    const auto current = selected();
    if (!current) return false;
    // The search cannot miss, because selected() answers with a member of this same order.
    const auto at = std::size_t(std::find(order.begin(), order.end(), *current) - order.begin());
    // With three tiles, going forward from index 2 gives 3 >= 3 and going back from index 0 gives
    // 0 == 0; both leave the canvas. The test comes before cancelDrag, so these two exits change
    // nothing.
    if (forward ? at + 1 >= order.size() : at == 0) return false;
    cancelDrag();
    selectedId_ = order[forward ? at + 1 : at - 1];
    describeSelection();
    update();
    return true;
}

void ArrangementView::focusInEvent(QFocusEvent* event) {
    // Entering with Shift+Tab starts at the last tile, with Tab at the first.
    const auto order = tabOrder();
    // Any other reason for the focus, such as a click or the window becoming active, keeps the
    // tile picked before.
    if (!order.empty() && event->reason() == Qt::BacktabFocusReason) selectedId_ = order.back();
    else if (!order.empty() && event->reason() == Qt::TabFocusReason) selectedId_ = order.front();
    describeSelection();
    QWidget::focusInEvent(event);
    update();
}

// The canvas is one widget to assistive technology, so the picked tile's name is given as its
// description. It has to be called after each change of selectedId_.
void ArrangementView::describeSelection() {
    const auto id = selected();
    if (!id) return setAccessibleDescription(QString());
    for (const auto& d : displays())
        if (d.id == *id) setAccessibleDescription(nameOf(d));
}

void ArrangementView::keyPressEvent(QKeyEvent* event) {
    const auto id = selected();
    if (!id) return QWidget::keyPressEvent(event);
    const double step = (event->modifiers() & Qt::ShiftModifier) ? 1 : kKeyStep;
    QPointF delta;
    switch (event->key()) {
    case Qt::Key_Left: delta = {-step, 0}; break;
    case Qt::Key_Right: delta = {step, 0}; break;
    case Qt::Key_Up: delta = {0, -step}; break;
    case Qt::Key_Down: delta = {0, step}; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return and Escape are taken only during a drag. Otherwise they go on to the base class,
        // so a surrounding dialog can still use them.
        if (dragging_) {
            drop();
            return;
        }
        return QWidget::keyPressEvent(event);
    case Qt::Key_Escape:
        if (dragging_) {
            cancelDrag();
            return;
        }
        return QWidget::keyPressEvent(event);
    default: return QWidget::keyPressEvent(event);
    }
    // The picked tile can differ from the dragged one when the dragged display goes away and
    // selected() falls back to the first. The new tile then starts from zero and does not inherit
    // the other's movement.
    if (dragging_ && dragging_->id != *id) keyTranslation_ = {};
    // Key steps add up to a total because dragBy measures from the live place: three presses of
    // Right make (30, 0), which at scale 0.1 is 300 global points. Passing the single step would
    // leave the tile one step from its start however often the key is pressed.
    keyTranslation_ += delta;
    dragBy(*id, keyTranslation_);
}

} // namespace vistrel
