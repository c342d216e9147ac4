#pragma once
// What the sections of the pages share in how they look: secondary text in the palette's
// placeholder colour, the desktop theme's icons with the style's own as fallback, a symbol
// before a text, and emptying a layout that is rebuilt when its display changes.

#include <QIcon>
#include <QString>
#include <QStyle>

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

// A row of `icon` (16 pixels) before `text`, which the row takes in and gives the rest of
// the width. The symbol stands at the top of a text that wraps, unless told otherwise.
QWidget* symbolRow(QWidget* parent, const QIcon& icon, QLabel* text, Qt::Alignment symbolAlignment = Qt::AlignTop,
                   Qt::Alignment textAlignment = {});

// Takes every item out of the layout: widgets are hidden and deleted later, inner
// layouts emptied the same way.
void clearLayout(QLayout* layout);

} // namespace vistrel
