#include "ui/shell/app_icon.hpp"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace vistrel {
namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 192};

void paintIcon(QPainter& p, int size) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QColor ink(0xe8, 0xe8, 0xea);
    const QColor outline(0x30, 0x30, 0x34);
    QRectF screen(s * 0.06, s * 0.12, s * 0.88, s * 0.6);
    p.setPen(QPen(outline, std::max(1.0, s / 16)));
    p.setBrush(ink);
    p.drawRoundedRect(screen, s * 0.08, s * 0.08);
    p.setBrush(QColor(0x3d, 0x86, 0xf5));
    p.setPen(Qt::NoPen);
    p.drawRect(screen.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
    p.setBrush(ink);
    p.setPen(QPen(outline, std::max(1.0, s / 16)));
    p.drawRect(QRectF(s * 0.44, s * 0.72, s * 0.12, s * 0.12));
    p.drawRoundedRect(QRectF(s * 0.26, s * 0.82, s * 0.48, s * 0.1), s * 0.04, s * 0.04);
}

// Draws each size the first time it is asked for, not all of them at start (the status
// item is made before the display services, and painting nine sizes up front cost a
// few milliseconds of every start). Sizes between the drawn ones are scaled from the
// nearest larger one, as a QIcon made of the same pixmaps does.
class AppIconEngine final : public QIconEngine {
public:
    QIconEngine* clone() const override { return new AppIconEngine(*this); }

    QString key() const override { return QStringLiteral("vistrel-app-icon"); }

    QList<QSize> availableSizes(QIcon::Mode = QIcon::Normal, QIcon::State = QIcon::Off) override {
        QList<QSize> sizes;
        for (int size : kSizes) sizes.append(QSize(size, size));
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int drawn = drawnSizeFor(size);
        return QSize(drawn, drawn).scaled(size, Qt::KeepAspectRatio).boundedTo(QSize(drawn, drawn));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (size.isEmpty()) return {};
        QPixmap drawn = drawnPixmap(drawnSizeFor(size));
        const QSize actual = actualSize(size, mode, state);
        if (drawn.size() != actual) drawn = drawn.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap shown = pixmap((rect.size() * ratio), mode, state);
        shown.setDevicePixelRatio(ratio);
        const QSize logical = (QSizeF(shown.size()) / ratio).toSize();
        const QRect target(rect.x() + (rect.width() - logical.width()) / 2,
                           rect.y() + (rect.height() - logical.height()) / 2, logical.width(), logical.height());
        painter->drawPixmap(target, shown);
    }

private:
    // The smallest drawn size that covers the request, else the largest.
    static int drawnSizeFor(const QSize& size) {
        const int wanted = std::max(size.width(), size.height());
        for (int drawn : kSizes) {
            if (drawn >= wanted) return drawn;
        }
        return kSizes[std::size(kSizes) - 1];
    }

    QPixmap drawnPixmap(int size) {
        for (const QPixmap& done : drawn_) {
            if (done.width() == size) return done;
        }
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintIcon(painter, size);
        painter.end();
        drawn_.append(pixmap);
        return pixmap;
    }

    QList<QPixmap> drawn_;
};

} // namespace

QIcon appIcon() { return QIcon(new AppIconEngine); }

} // namespace vistrel
