#pragma once
// A slider row of a form: the title, whose mnemonic reaches the slider, and the slider with
// its value at its right in fixed-width digits.

class QBoxLayout;
class QLabel;
class QSlider;
class QWidget;

namespace vistrel {

struct SliderRow {
    QLabel* title = nullptr;
    QSlider* slider = nullptr;
    QLabel* value = nullptr;
};

// Puts a horizontal slider named `objectName` and its value label, at least `valueWidth`
// wide, into `line`; the caller adds the title and the line (or the widget holding it) to
// its form.
SliderRow makeSliderRow(QWidget* parent, QBoxLayout* line, const char* objectName, int valueWidth);

} // namespace vistrel
