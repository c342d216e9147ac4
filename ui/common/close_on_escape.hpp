#pragma once
// Escape closes a window of its own (About, the log, the licences), as dialogs do on every
// desktop, also when a control inside it has the keyboard focus.

class QWidget;

namespace vistrel {

void closeOnEscape(QWidget* window);

} // namespace vistrel
