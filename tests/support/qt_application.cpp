#include "tests/support/qt_application.hpp"

#include <QTemporaryDir>

namespace vistrel::test {

QCoreApplication& coreApplication(const char* name) {
    if (auto* app = QCoreApplication::instance()) return *app;
    // Qt keeps argc and argv for the life of the application.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

void useThrowAwayXdgFolders() {
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
}

} // namespace vistrel::test
