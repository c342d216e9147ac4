/*
 * Paints small round symbols in code and looks up theme icons with a fallback. The colours come
 * from the palette passed in and are fixed in the pixmap, so a changed palette needs a new call.
 */
#include "ui/ddc/ddc_symbols.hpp"

#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace vistrel::ddc_symbols {

QIcon drawn(Drawn kind, const QPalette& palette) {
    // Twice the pixels at a ratio of 2: 32 by 32 pixels, painted in coordinates from 0 to 16,
    // which keeps the symbols sharp on high-density screens.
    QPixmap pixmap(kSymbolSize * 2, kSymbolSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::WindowText);
    const QRectF circle(1.5, 1.5, kSymbolSize - 3, kSymbolSize - 3);
    switch (kind) {
    case Drawn::contrast:
        p.setPen(QPen(ink, 1.5));
        p.drawEllipse(circle);
        p.setBrush(ink);
        // Qt counts sixteenths of a degree anticlockwise from three o'clock: starting at the top
        // and sweeping 180 degrees fills the left half.
        p.drawPie(circle, 90 * 16, 180 * 16);
        break;
    case Drawn::red:
    case Drawn::green:
    case Drawn::blue: {
        p.setPen(QPen(ink, 1.5));
        p.drawEllipse(circle);
        QFont font = p.font();
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        const char* letter = kind == Drawn::red ? "R" : kind == Drawn::green ? "G" : "B";
        p.drawText(circle, Qt::AlignCenter, QString::fromLatin1(letter));
        break;
    }
    case Drawn::remove:
        p.setPen(Qt::NoPen);
        p.setBrush(palette.color(QPalette::PlaceholderText));
        p.drawEllipse(circle);
        p.setPen(QPen(palette.color(QPalette::Base), 2));
        p.drawLine(QPointF(5, kSymbolSize / 2.0), QPointF(kSymbolSize - 5, kSymbolSize / 2.0));
        break;
    }
    return QIcon(pixmap);
}

QIcon themed(const char* name, const QIcon& fallback) { return QIcon::fromTheme(QString::fromLatin1(name), fallback); }

} // namespace vistrel::ddc_symbols
