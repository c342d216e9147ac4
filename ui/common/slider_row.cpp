/*
 * Makes the three widgets under `parent` but lays out only the slider and its value; the title
 * comes back in no layout and with no text.
 */
#include "ui/common/slider_row.hpp"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QSlider>

namespace vistrel {

SliderRow makeSliderRow(QWidget* parent, QBoxLayout* line, const char* objectName, int valueWidth) {
    SliderRow row;
    row.slider = new QSlider(Qt::Horizontal, parent);
    row.slider->setObjectName(QString::fromLatin1(objectName));
    row.value = new QLabel(parent);
    row.value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row.value->setMinimumWidth(valueWidth);
    row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(row.slider, 1);
    line->addWidget(row.value);
    row.title = new QLabel(parent);
    // The mnemonic works once the caller's title text marks a letter with an ampersand.
    row.title->setBuddy(row.slider);
    return row;
}

} // namespace vistrel
