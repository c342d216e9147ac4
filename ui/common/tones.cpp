#include "ui/common/tones.hpp"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& colour) {
    const QColor c = colour.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Keeps one widget's tone when the palette changes. The palette change comes after Qt
// resolved the widget's palette anew, so the background read then is the new one.
class ToneKeeper final : public QObject {
public:
    static constexpr const char* kName = "vistrelToneKeeper";

    ToneKeeper(QWidget* widget, Tone tone) : QObject(widget), widget_(widget), tone_(tone) {
        setObjectName(QString::fromLatin1(kName));
        widget->installEventFilter(this);
        apply();
    }
    void setTone(Tone tone) {
        tone_ = tone;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_) return false;
        if (event->type() == QEvent::PaletteChange) apply();
        // A widget whose own roles hide the new application palette may get no palette
        // change of its own: look again once Qt has resolved the widget's palette.
        if (event->type() == QEvent::ApplicationPaletteChange)
            QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
        return false;
    }

private:
    void apply() {
        QPalette palette = widget_->palette();
        const QColor wanted = toneColour(tone_, palette);
        // Setting the same colours again would send another change: stop there.
        if (palette.color(QPalette::WindowText) == wanted && palette.color(QPalette::ButtonText) == wanted) return;
        palette.setColor(QPalette::WindowText, wanted);
        palette.setColor(QPalette::ButtonText, wanted);
        widget_->setPalette(palette);
    }

    QWidget* widget_;
    Tone tone_;
};

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background, double ratio) {
    if (contrastRatio(wanted, background) >= ratio) return wanted;
    // Towards black on a light background, towards white on a dark one, in small steps of
    // lightness so the hue stays.
    const bool darken = luminance(background) > 0.18;
    QColor colour = wanted.toHsl();
    for (int step = 0; step < 100 && contrastRatio(colour, background) < ratio; ++step) {
        const float next = std::clamp(colour.lightnessF() + (darken ? -0.01f : 0.01f), 0.0f, 1.0f);
        colour.setHslF(colour.hslHueF(), colour.hslSaturationF(), next);
    }
    return colour.toRgb();
}

QColor focusColour(const QPalette& palette) {
    // The three backgrounds are all light or all dark in either theme, so each step moves
    // the same way and keeps what the one before reached.
    QColor colour = palette.color(QPalette::Highlight);
    for (QPalette::ColorRole background : {QPalette::Window, QPalette::Button, QPalette::Base})
        colour = readableOn(colour, palette.color(background), kFocusContrast);
    return colour;
}

QColor chosenFill(const QPalette& palette, QPalette::ColorGroup group) {
    return readableOn(palette.color(group, QPalette::Highlight), palette.color(group, QPalette::HighlightedText));
}

QColor toneColour(Tone tone, const QPalette& palette) {
    const QColor background = palette.color(QPalette::Window);
    switch (tone) {
    case Tone::secondary: return readableOn(palette.color(QPalette::PlaceholderText), background);
    case Tone::warning: return readableOn(QColor(0xf0, 0x8a, 0x00), background);
    case Tone::problem: return readableOn(QColor(0xe5, 0x35, 0x35), background);
    case Tone::fine: return readableOn(QColor(0x2e, 0xa0, 0x43), background);
    }
    return palette.color(QPalette::WindowText);
}

void setTone(QWidget* widget, Tone tone) {
    // The keeper is the widget's child of that name; it has no meta-object of its own.
    if (QObject* keeper = widget->findChild<QObject*>(QString::fromLatin1(ToneKeeper::kName), Qt::FindDirectChildrenOnly)) {
        static_cast<ToneKeeper*>(keeper)->setTone(tone);
        return;
    }
    new ToneKeeper(widget, tone);
}

void clearTone(QWidget* widget) {
    if (QObject* keeper = widget->findChild<QObject*>(QString::fromLatin1(ToneKeeper::kName), Qt::FindDirectChildrenOnly))
        delete keeper;
    // An empty palette resolves nothing of its own: every role comes from the parent again.
    if (widget->testAttribute(Qt::WA_SetPalette)) widget->setPalette(QPalette());
}

} // namespace vistrel
