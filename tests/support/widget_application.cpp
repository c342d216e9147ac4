#include "tests/support/widget_application.hpp"

#include <QApplication>

namespace vistrel::test {

QCoreApplication& widgetApplication(const char* name) {
    if (auto* app = QCoreApplication::instance()) return *app;
    // Qt keeps argc and argv for the life of the application.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace vistrel::test
