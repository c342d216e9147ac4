#pragma once
// Showing and hiding the one main window. The application makes one presenter and hands it
// to whatever shows the window. The window is made on first show by the presenter's factory
// and lives as long as the presenter: closing it only hides it. The window's own Settings…
// item shows it at the settings section.

#include <QObject>
#include <QPointer>

#include <functional>

#include "services/shell/sidebar_section.hpp"

namespace vistrel {

class MainWindow;

class WindowPresenter : public QObject, public MainWindowPages {
    Q_OBJECT
public:
    // Makes the main window when it is first shown; the presenter owns what it makes.
    using Factory = std::function<MainWindow*()>;

    // Without a factory showMainWindow opens nothing.
    explicit WindowPresenter(Factory factory = {});
    // Destroys the window, so the presenter goes before the application object does.
    ~WindowPresenter() override;

    // The main window when it has been made, else nothing.
    MainWindow* mainWindow() const;

    void showMainWindow();
    void hideMainWindow();
    // Shows the main window, then selects the section.
    void showMainWindowAt(const SidebarSection& section) override;

private:
    Factory factory_;
    QPointer<MainWindow> window_;
};

} // namespace vistrel
