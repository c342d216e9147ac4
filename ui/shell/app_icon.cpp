#include "ui/shell/app_icon.hpp"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace vistrel {

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 96, 128, 192}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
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
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace vistrel
