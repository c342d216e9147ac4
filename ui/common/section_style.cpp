#include "ui/common/section_style.hpp"

#include "ui/common/tones.hpp"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPalette>
#include <QWidget>

namespace vistrel {

void makeSecondary(QLabel* label, bool caption) {
    label->setWordWrap(true);
    setTone(label, Tone::secondary);
    if (caption) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
}

QLabel* secondaryLabel(const QString& text, bool caption, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    makeSecondary(label, caption);
    return label;
}

QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback, const QWidget* widget) {
    return QIcon::fromTheme(QString::fromLatin1(name), widget->style()->standardIcon(fallback));
}

QIcon tintedIcon(const QIcon& icon, const QColor& ink) {
    QIcon out;
    for (int size : {16, 32}) {
        QPixmap pixmap = icon.pixmap(QSize(size, size));
        if (pixmap.isNull()) continue;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), ink);
        painter.end();
        out.addPixmap(pixmap);
    }
    return out.isNull() ? icon : out;
}

QWidget* symbolRow(QWidget* parent, const QIcon& icon, QLabel* text, Qt::Alignment symbolAlignment,
                   Qt::Alignment textAlignment) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(icon.pixmap(16, 16));
    line->addWidget(symbol, 0, symbolAlignment);
    line->addWidget(text, 1, textAlignment);
    return row;
}

void clearLayout(QLayout* layout) {
    // count() first: some layouts (QFormLayout) warn when asked for an item they lack.
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (!item) break;
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout()) {
            clearLayout(inner);
            inner->deleteLater();
        }
        delete item;
    }
}

} // namespace vistrel
