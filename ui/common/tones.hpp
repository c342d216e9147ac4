#pragma once
// Text colours taken from the palette, readable in the light and the dark theme alike:
// every text colour here keeps a contrast of at least 4.5:1 against the background it is
// drawn on. A label given a tone follows palette changes (the theme switched while it is
// shown), so no colour is baked in when it is made.

#include <QColor>
#include <QPalette>

class QWidget;

namespace vistrel {

// The contrast ratio of two colours (1 to 21), as accessibility guidelines define it.
double contrastRatio(const QColor& a, const QColor& b);

// The least the program asks of a text against its background.
inline constexpr double kTextContrast = 4.5;

// `wanted` made lighter or darker, keeping its hue, until it reaches `ratio` against
// `background`; unchanged when it already does.
QColor readableOn(const QColor& wanted, const QColor& background, double ratio = kTextContrast);

// The least the program asks of a focus indicator against the colours it is drawn beside.
inline constexpr double kFocusContrast = 3.0;

// The colour focus is drawn in: the palette's highlight, made lighter or darker until it
// reaches kFocusContrast against the window, the buttons and the fields alike.
QColor focusColour(const QPalette& palette);

// The fill of a chosen segment (a checked button in a row of them): the palette's highlight,
// made darker or lighter until the highlighted text reaches kTextContrast on it.
QColor chosenFill(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);

enum class Tone {
    secondary, // captions, hints, notes: the palette's placeholder colour
    warning,   // orange
    problem,   // red
    fine,      // green
};

// The tone's colour for text on the palette's window background.
QColor toneColour(Tone tone, const QPalette& palette);

// Draws the widget's window text (and button text) in `tone`, now and after every palette
// change.
void setTone(QWidget* widget, Tone tone);
// The widget's text goes back to the colours of its parent's palette, following it.
void clearTone(QWidget* widget);

} // namespace vistrel
