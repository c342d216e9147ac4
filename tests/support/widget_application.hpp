#pragma once
// The QApplication of a widget test binary, made on first use.

#include <QCoreApplication>

namespace vistrel::test {

// The running application, or a new QApplication called `name` when there is none yet
// (`name` must outlive the program, as a string literal does).
QCoreApplication& widgetApplication(const char* name);

} // namespace vistrel::test
