#pragma once
// Rows the picture pages share.

class QLabel;
class QWidget;

namespace vistrel {

// A warning symbol and a wrapping text in the warning tone; `text` is the label made.
QWidget* warningRow(QWidget* parent, QLabel*& text);

} // namespace vistrel
