#include "tests/support/widget_application.hpp"

#include <QApplication>
#include <QIcon>
#include <QLayout>
#include <QWidget>

#include "ui/shell/appearance.hpp"

namespace vistrel::test {

QCoreApplication& widgetApplication(const char* name) {
    if (auto* app = QCoreApplication::instance()) return *app;
    // Qt keeps argc and argv for the life of the application.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    // No session bus unless the test brings its own: Qt's platform code (the tray, menus,
    // accessibility) would otherwise start one when no address is set.
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    static QApplication* app = new QApplication(argc, argv);
    applyScreenshotLook();
    return *app;
}

void applyScreenshotLook() {
    const QByteArray theme = qgetenv("VISTREL_SCREENSHOT_THEME");
    const QByteArray icons = qgetenv("VISTREL_SCREENSHOT_ICONS");
    if (!icons.isEmpty()) QIcon::setThemeName(QString::fromLocal8Bit(icons));
    if (theme == "light" || theme == "dark")
        applyThemePreference(theme == "dark" ? ThemePreference::dark : ThemePreference::light);
}

void letLayoutsRun() {
    // A layout that runs may resize a child whose own layout then asks again: a few rounds
    // settle any nesting the pages have.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        bool pending = false;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !window->layout()) continue;
            const QSize before = window->size();
            window->layout()->activate();
            pending = pending || window->size() != before;
        }
        QCoreApplication::processEvents();
        if (!pending) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return;
        }
    }
}

} // namespace vistrel::test
