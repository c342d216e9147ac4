#include "ui/common/section_style.hpp"

#include "ui/common/tones.hpp"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace vistrel {

namespace {

// Runs a widget's redraw after each change of its palette or style, at most once a turn.
class PaletteFollower final : public QObject {
public:
    static constexpr const char* kName = "vistrelPaletteFollower";

    explicit PaletteFollower(QWidget* widget) : QObject(widget), widget_(widget) {
        setObjectName(QString::fromLatin1(kName));
        widget->installEventFilter(this);
    }
    void setRedraw(std::function<void()> redraw) {
        redraw_ = std::move(redraw);
        if (redraw_) redraw_();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_) return false;
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::StyleChange:
            // One turn later: by then Qt has resolved the widget's palette anew, whichever
            // of these events came first.
            if (!pending_ && redraw_) {
                pending_ = true;
                QMetaObject::invokeMethod(this, [this] {
                    pending_ = false;
                    if (redraw_) redraw_();
                }, Qt::QueuedConnection);
            }
            break;
        default: break;
        }
        return false;
    }

private:
    QWidget* widget_;
    std::function<void()> redraw_;
    bool pending_ = false;
};

} // namespace

namespace {

// What symbols are drawn from, kept while the program runs: rows redrawn with the same
// symbols in the same palette get the very icons and pixmaps they showed before, so a page
// that redraws its rows on every display change makes no new images. Known by what they are
// made of (theme, style, ink, pixel ratio): a switched theme or palette makes new ones.
// Main thread only; a full memo starts again.
template <typename Value>
class Memo {
public:
    template <typename Make>
    Value get(const QString& key, Make&& make) {
        if (auto it = values_.constFind(key); it != values_.constEnd()) return *it;
        if (values_.size() >= kLimit) values_.clear();
        return *values_.insert(key, make());
    }

private:
    static constexpr qsizetype kLimit = 256;
    QHash<QString, Value> values_;
};

Memo<QIcon>& tintedIcons() {
    static Memo<QIcon> memo;
    return memo;
}
Memo<QIcon>& secondaryIcons() {
    static Memo<QIcon> memo;
    return memo;
}
Memo<QPixmap>& symbolPixmaps() {
    static Memo<QPixmap> memo;
    return memo;
}

QIcon tint(const QIcon& icon, const QColor& ink);

// The icon themes in use: a theme's icon is drawn from them (its fallback theme included,
// which follows the palette), so what was drawn under others is not taken again.
QString iconThemes() { return QIcon::themeName() + QLatin1Char('+') + QIcon::fallbackThemeName(); }

// `icon` at `size`, the same pixmap for the same icon (an icon drawn at a size it does not
// hold is scaled anew at every call).
QPixmap symbolPixmap(const QIcon& icon, int size) {
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(icon.cacheKey()).arg(size).arg(qGuiApp->devicePixelRatio()).arg(iconThemes());
    return symbolPixmaps().get(key, [&] { return icon.pixmap(size, size); });
}

} // namespace

void followPalette(QWidget* widget, std::function<void()> redraw) {
    auto* follower = static_cast<PaletteFollower*>(
        widget->findChild<QObject*>(QString::fromLatin1(PaletteFollower::kName), Qt::FindDirectChildrenOnly));
    if (!follower) {
        if (!redraw) return;
        follower = new PaletteFollower(widget);
    }
    follower->setRedraw(std::move(redraw));
}

namespace {

// What a label shows through setSymbol, kept so that a label taking another's place (rows
// redrawn in place) follows the palette with the same symbol.
struct Symbol {
    std::function<QIcon(const QWidget*)> make;
    int size = 16;
};
constexpr const char* kSymbolProperty = "vistrelSymbol";

} // namespace

void setSymbol(QLabel* label, std::function<QIcon(const QWidget*)> make, int size) {
    if (!make) {
        followPalette(label, {});
        label->setProperty(kSymbolProperty, QVariant());
        label->setPixmap(QPixmap());
        return;
    }
    label->setProperty(kSymbolProperty, QVariant::fromValue(std::make_shared<Symbol>(Symbol{make, size})));
    followPalette(label, [label, make = std::move(make), size] {
        // The same symbol in the same palette is the same pixmap: nothing to do.
        const QPixmap pixmap = symbolPixmap(make(label), size);
        if (label->pixmap().cacheKey() != pixmap.cacheKey() || label->pixmap().isNull() != pixmap.isNull())
            label->setPixmap(pixmap);
    });
}

void setSymbol(QLabel* label, const QIcon& icon, int size) {
    setSymbol(label, [icon](const QWidget*) { return icon; }, size);
}

bool takeSymbolOf(QLabel* label, const QLabel* from) {
    const QVariant kept = from->property(kSymbolProperty);
    if (!kept.isValid()) return false;
    const auto symbol = kept.value<std::shared_ptr<Symbol>>();
    setSymbol(label, symbol->make, symbol->size);
    return true;
}

QIcon secondaryIcon(const char* name, QStyle::StandardPixmap fallback, const QWidget* widget) {
    const QColor ink = toneColour(Tone::secondary, widget->palette());
    // Known by what it is made of, before the style is asked for its fallback (a new icon
    // at every call).
    const QStyle* style = widget->style();
    const QString key = QStringLiteral("%1|%2|%3@%4|%5|%6|%7")
                            .arg(QLatin1String(name))
                            .arg(static_cast<int>(fallback))
                            .arg(QLatin1String(style->metaObject()->className()))
                            .arg(reinterpret_cast<quintptr>(style))
                            .arg(iconThemes(), ink.name(QColor::HexArgb))
                            .arg(qGuiApp->devicePixelRatio());
    return secondaryIcons().get(key, [&] { return tintedIcon(themedIcon(name, fallback, widget), ink); });
}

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
    if (icon.isNull()) return icon;
    // A theme's icon by its name in the theme in use, any other by the icon itself.
    const QString source = icon.name().isEmpty() ? QStringLiteral("icon:%1").arg(icon.cacheKey())
                                                 : QStringLiteral("theme:%1").arg(icon.name());
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(source, ink.name(QColor::HexArgb)).arg(qGuiApp->devicePixelRatio()).arg(iconThemes());
    return tintedIcons().get(key, [&] { return tint(icon, ink); });
}

namespace {

QIcon tint(const QIcon& icon, const QColor& ink) {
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

} // namespace

QWidget* symbolRow(QWidget* parent, const QIcon& icon, QLabel* text, Qt::Alignment symbolAlignment,
                   Qt::Alignment textAlignment) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel(row);
    setSymbol(symbol, icon);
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

const char* displayKindIconName(DisplayKind kind) {
    switch (kind) {
    case DisplayKind::builtIn: return "computer-laptop";
    case DisplayKind::external: return "video-display";
    case DisplayKind::tv: return "video-television";
    case DisplayKind::airPlay: return "network-wireless";
    case DisplayKind::sidecar: return "tablet";
    case DisplayKind::virtualDisplay: return "view-restore";
    }
    return "video-display";
}

} // namespace vistrel
