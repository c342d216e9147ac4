#pragma once
// Rows the picture pages share.

class QLabel;
class QWidget;

namespace vistrel {

// A warning symbol and a wrapping text in the warning tone; `text` is the label made.
QWidget* warningRow(QWidget* parent, QLabel*& text);

// The same as a row of a form (QFormLayout) whose rows come and go. The form is told the
// note's height at its present width as a plain size hint, and a new width asks it for a new
// layout: a form that holds a row with a height for a width shares out its height wrongly
// once rows have been hidden and shown, and rows then get less than they need, down to none.
QWidget* formWarningRow(QWidget* parent, QLabel*& text);

} // namespace vistrel
