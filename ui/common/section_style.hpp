#pragma once
// What the sections of the pages share in how they look: secondary text in the palette's
// placeholder colour, the desktop theme's icons with the style's own as fallback, a symbol
// before a text, and emptying a layout that is rebuilt when its display changes.

#include <QIcon>
#include <QString>
#include <QStyle>

#include <functional>

#include "core/model/display_identity.hpp"

class QLabel;
class QLayout;
class QWidget;

namespace vistrel {

// Word-wrapped, in the secondary tone (ui/common/tones.hpp); captions a little smaller.
void makeSecondary(QLabel* label, bool caption);
QLabel* secondaryLabel(const QString& text, bool caption, QWidget* parent);

// The desktop theme's icon `name`, else the widget's style's standard one.
QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback, const QWidget* widget);

// The icon drawn in one colour, whatever colours it came in (themes draw symbols in a
// colour of their own that may not suit the palette in use).
QIcon tintedIcon(const QIcon& icon, const QColor& ink);

// Runs `redraw` now, and again (one turn later) whenever the widget's palette or style
// changes: whatever it draws from the palette or the theme's icons once, it draws anew when
// the theme is switched while the program runs. A later call for the same widget takes the
// place of the earlier one; an empty `redraw` stops following.
void followPalette(QWidget* widget, std::function<void()> redraw);

// Shows `make(label)`'s icon at `size` pixels in `label`, made again after every palette or
// style change (another theme, other icons, other inks: `make` reads the label's palette
// then). An empty `make` clears the label.
void setSymbol(QLabel* label, std::function<QIcon(const QWidget*)> make, int size = 16);
// The same for a theme icon, which Qt loads anew from the icon theme in use.
void setSymbol(QLabel* label, const QIcon& icon, int size = 16);
// `label` shows the symbol `from` was given with setSymbol, and follows the palette with
// it; false (nothing changed) when `from` has none.
bool takeSymbolOf(QLabel* label, const QLabel* from);

// The theme icon `name` (else the style's `fallback`) in the secondary tone of `widget`'s
// palette (ui/common/tones.hpp), so it reads on the window in either theme.
QIcon secondaryIcon(const char* name, QStyle::StandardPixmap fallback, const QWidget* widget);

// The desktop theme's icon name for a kind of display (the sidebar's rows, the panel's blocks).
const char* displayKindIconName(DisplayKind kind);

// A row of `icon` (16 pixels) before `text`, which the row takes in and gives the rest of
// the width. The symbol stands at the top of a text that wraps, unless told otherwise.
QWidget* symbolRow(QWidget* parent, const QIcon& icon, QLabel* text, Qt::Alignment symbolAlignment = Qt::AlignTop,
                   Qt::Alignment textAlignment = {});

// Takes every item out of the layout: widgets are hidden and deleted later, inner
// layouts emptied the same way.
void clearLayout(QLayout* layout);

} // namespace vistrel
