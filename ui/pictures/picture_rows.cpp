#include "ui/pictures/picture_rows.hpp"

#include <QLabel>
#include <QStyle>

#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"

namespace vistrel {

QWidget* warningRow(QWidget* parent, QLabel*& text) {
    text = new QLabel(parent);
    text->setWordWrap(true);
    setTone(text, Tone::warning);
    return symbolRow(parent, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, parent), text, Qt::AlignVCenter,
                     Qt::AlignVCenter);
}

} // namespace vistrel
