/*
 * Draws the small level panel, puts it on a display and fades it away. The host turns a global
 * frame into Qt's logical coordinates, creates the panel on first use and passes both calls on to
 * it. The panel keeps no copy of the level: each paint reads the service's model, so a model
 * change needs only a repaint. Window opacity is the state that present() and fadeOut() share, and
 * whether windows blend decides both the mask and the way the background is filled.
 */
#include "ui/brightness/osd_panel.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "ui/common/section_style.hpp"
#include "core/common/clamp01.hpp"

namespace vistrel {

namespace {

constexpr int kFadeMillis = 250;
constexpr int kInset = 14;
constexpr int kSpacing = 10;
constexpr int kIconWidth = 22;
constexpr int kBarHeight = 6;
constexpr int kDetailWidth = 44;
constexpr qreal kCorner = 16;

// A filled sun, for themes without a brightness icon.
void paintSun(QPainter& painter, const QRect& box, const QColor& color) {
    painter.save();
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(color);
    const QPointF c = QRectF(box).center();
    // With the 22-pixel icon box r is 4.4: the disc reaches 4.4 from the centre and the eight rays
    // run from 7.04 to 10.12, which leaves a gap around the disc and ends them just inside the
    // half width of 11.
    const double r = box.width() * 0.2;
    painter.drawEllipse(c, r, r);
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        painter.drawLine(QPointF(c.x() + std::cos(a) * r * 1.6, c.y() + std::sin(a) * r * 1.6),
                         QPointF(c.x() + std::cos(a) * r * 2.3, c.y() + std::sin(a) * r * 2.3));
    }
    painter.restore();
}

// Brightness has no fallback from the widget's style, so a theme without that icon gives a null
// icon here, and paintEvent() takes that as the sign to draw the sun itself.
QIcon iconFor(OSDKind kind, const QWidget* widget) {
    switch (kind) {
    case OSDKind::brightness:
        return QIcon::fromTheme(QStringLiteral("brightness-high"));
    case OSDKind::volume:
        return QIcon::fromTheme(QStringLiteral("audio-volume-high"), widget->style()->standardIcon(QStyle::SP_MediaVolume));
    case OSDKind::muted:
        return QIcon::fromTheme(QStringLiteral("audio-volume-muted"),
                                widget->style()->standardIcon(QStyle::SP_MediaVolumeMuted));
    }
    return {};
}

} // namespace

// Keeps a reference to the service and reads it at every paint, so the service must outlive the
// panel.
OSDPanel::OSDPanel(const DisplayOSD& osd)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                           Qt::Tool | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
      osd_(osd) {
    setObjectName(QStringLiteral("onScreenDisplay"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kWidth, kHeight);
    fade_ = new QPropertyAnimation(this, "windowOpacity", this);
    fade_->setDuration(kFadeMillis);
    // Only the end is fixed here; fadeOut() sets the start each time from the opacity the window
    // then has.
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        // A present() during the fade set the opacity back to 1: the panel stays.
        if (windowOpacity() == 0.0) hide();
    });
    connect(&osd_, &DisplayOSD::modelChanged, this, qOverload<>(&QWidget::update));
}

// The right edge needs the + 1 because QRect::right() is the last column inside. On a 1920 × 1080
// display at the origin with a 30-high bar on top, x is 1919 + 1 - 260 - 16 = 1644 and y is 30 +
// 12 = 42. An available area that misses the display gives an empty intersection, and the whole
// frame is used.
QRect OSDPanel::placement(const QRect& displayFrame, const QRect& available) {
    QRect area = displayFrame.intersected(available);
    if (area.isEmpty()) area = displayFrame;
    return {area.right() + 1 - kWidth - kRightMargin, area.top() + kTopMargin, kWidth, kHeight};
}

QPainterPath OSDPanel::outline(const QSize& size) {
    QPainterPath shape;
    // The half-pixel inset puts the one-pixel edge line on pixel centres, so it is drawn sharp and
    // stays wholly within the window.
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);
    return shape;
}

void OSDPanel::setTranslucent(bool translucent) {
    // The early return holds from the start, since a new panel has no mask and translucent_ begins
    // as true.
    if (translucent == translucent_) return;
    translucent_ = translucent;
    if (translucent) {
        clearMask();
    } else {
        // Without blending the window is cut to its outline instead.
        QPainterPath whole;
        // The mask follows the full rectangle, not the inset outline(), so that it leaves room for
        // the edge line.
        whole.addRoundedRect(QRectF(rect()), kCorner, kCorner);
        setMask(QRegion(whole.toFillPolygon().toPolygon()));
    }
    update();
}

void OSDPanel::present(const QRect& display, bool translucent) {
    // The work area is that of the screen under the display's centre (panels and docks
    // left out); without one the display's whole frame.
    QRect available = display;
    if (QScreen* screen = QGuiApplication::screenAt(display.center())) available = screen->availableGeometry();
    // A fade still running would lower the opacity again at its next step, so it stops before the
    // opacity goes back to 1.
    fade_->stop();
    setTranslucent(translucent);
    ScreenMap::placeLogical(*this, placement(display, available));
    setWindowOpacity(1.0);
    show();
    raise();
    update();
}

void OSDPanel::fadeOut() {
    fade_->stop();
    // Starting from the present opacity avoids a jump: a second call at 0.4 goes on from 0.4 to 0,
    // over the full duration again.
    fade_->setStartValue(windowOpacity());
    fade_->start();
}

bool OSDPanel::isFading() const { return fade_->state() == QAbstractAnimation::Running; }

void OSDPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    QColor material = pal.color(QPalette::Window);
    // Without blending, what lies beneath cannot show through: solid, inside the mask.
    if (translucent_) material.setAlphaF(0.94);
    const QPainterPath shape = outline(size());
    if (translucent_) painter.fillPath(shape, material);
    else painter.fillRect(rect(), material);
    QColor edge = pal.color(QPalette::WindowText);
    edge.setAlphaF(0.12);
    painter.setPen(edge);
    painter.drawPath(shape);

    const auto& model = osd_.model();
    const int mid = height() / 2;
    const QRect icon(kInset, mid - kIconWidth / 2, kIconWidth, kIconWidth);
    const QIcon symbol = iconFor(model.kind, this);
    // In the text's colour, as the bar and the figure are: a theme draws its symbols in
    // its own colour, which may be as dark as the panel.
    if (symbol.isNull()) paintSun(painter, icon, pal.color(QPalette::WindowText));
    else tintedIcon(symbol, pal.color(QPalette::WindowText)).paint(&painter, icon);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QString detail = QString::fromStdString(model.detail);
    // The minimum width keeps the bar equally long for all short texts; a wider text takes its
    // extra width from the bar.
    const int detailWidth = std::max(kDetailWidth, painter.fontMetrics().horizontalAdvance(detail));
    const QRect text(width() - kInset - detailWidth, 0, detailWidth, height());

    const int barLeft = icon.right() + 1 + kSpacing;
    // With the minimum text width the bar starts at 36 + 10 = 46 and the text at 260 - 14 - 44 =
    // 202, so the bar is 202 - 10 - 46 = 146 wide. A text too long for the panel leaves a width of
    // 0, not a negative one.
    const int barWidth = std::max(0, text.left() - kSpacing - barLeft);
    const QRectF track(barLeft, mid - kBarHeight / 2.0, barWidth, kBarHeight);
    QColor primary = pal.color(QPalette::WindowText);
    QColor faint = primary;
    faint.setAlphaF(0.18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint);
    painter.drawRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
    // A value that is not finite counts as 0 and shows an empty track; 0.5 fills 73 of 146 pixels.
    const double level = clamp01(std::isfinite(model.value) ? model.value : 0.0);
    if (level > 0) {
        painter.setBrush(primary);
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * level, track.height()), kBarHeight / 2.0,
                                kBarHeight / 2.0);
    }
    painter.setPen(primary);
    painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, detail);
}

void OSDPanelHost::present(const Rect& displayFrame) {
    if (!panel_) panel_ = std::make_unique<OSDPanel>(osd_);
    // The query is tested before it is called, since calling an empty std::function throws.
    panel_->present(map_.logical(displayFrame), !translucent_ || translucent_());
}

void OSDPanelHost::fadeOut() {
    // Before the first present() there is no panel, and nothing to fade.
    if (panel_) panel_->fadeOut();
}

} // namespace vistrel
