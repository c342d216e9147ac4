#pragma once
// How long the user waited: logs, at debug level, when a window's next frame has been
// drawn after something the user did (a click on the tray icon, a theme switch, a page
// chosen), counted from `since`. The figure is the one the first-paint benchmark keeps,
// read here on a running program (VISTREL_LOG_DEBUG=1 shows it on stderr). Main thread only.

#include <QElapsedTimer>
#include <QString>

class QWidget;

namespace vistrel {

// Logs "<what> drawn N ms after <after>" once the next paint of `window` (or of anything in
// it) has been drawn and handed to the display server. Nothing is logged when the window
// goes first, or is not drawn within a few seconds.
void logNextFrame(QWidget* window, QString what, QString after, QElapsedTimer since);

} // namespace vistrel
