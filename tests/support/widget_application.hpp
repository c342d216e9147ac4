#pragma once
// The QApplication of a widget test binary, made on first use.

#include <QCoreApplication>

namespace vistrel::test {

// The running application, or a new QApplication called `name` when there is none yet
// (`name` must outlive the program, as a string literal does).
QCoreApplication& widgetApplication(const char* name);

// For the screenshots in docs/: VISTREL_SCREENSHOT_THEME=light|dark draws in that theme,
// VISTREL_SCREENSHOT_ICONS=<theme> stands for the desktop's icon theme (hicolor: none).
// widgetApplication calls it; a test program that makes its own QApplication calls it next.
void applyScreenshotLook();

// Runs every layout that waits (a click that changed a text, a row shown or hidden asks for
// one at the next turn of the event loop) until none asks again, so that a size, a position
// or a visibility read next is the one the user sees. A test that measures a widget calls
// this first: a size read before it is what the previous layout gave, which depends on the
// machine's fonts and scale.
void letLayoutsRun();

} // namespace vistrel::test
