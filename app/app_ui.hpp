#pragma once
// The UI's composition root, beside the services' (app/app_services.hpp): the windows of
// the shell and the hosts through which services show something are made here, once, over
// the services, in the order below. Together the two files are the whole wiring of the
// program.
//
// The services are made first, before any window can be, so what they show goes to them
// afterwards: a host (an interface the service declares in its own header, implemented by
// a window of ui/) or a factory, each handed over through the service's setter here and
// nowhere else.
//
// Adding a host or a window:
//  1. A service that shows something declares the host it calls in its own header and
//     takes it through a setter (setHost(), setPanelHost(), setWindowFactory()); it works,
//     showing nothing, until one is set.
//  2. Make the host in handHostsToServices() and hand it over there.
//  3. A window or page of the shell takes what it uses in its constructor; make it in the
//     constructor below after everything it uses, and own it here.
// Main thread only; made after the application object and gone before it.

#include <memory>

#include "app/pages.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel {

namespace os {
struct Backend;
} // namespace os

class AppServices;
class LogWindowController;
class MainWindow;
class ScreenFollower;
class StatusBarController;

class AppUI {
public:
    // Over the running backend (what the display server offers: compositing, capture).
    AppUI(AppServices& services, const os::Backend& backend);
    ~AppUI();
    AppUI(const AppUI&) = delete;
    AppUI& operator=(const AppUI&) = delete;

    WindowPresenter& presenter() { return presenter_; }
    StatusBarController& statusBar() { return *statusBar_; }

private:
    // The one main window, made on first show.
    MainWindow* makeMainWindow();
    // The countdown panels, dimming overlays, on-screen display and picture windows.
    void handHostsToServices(const os::Backend& backend);
    // The main window's sidebar follows the displays and their names.
    void publishDisplays();

    AppServices& services_;
    // The status item and the log window, which the window's pages reach; filled in the
    // constructor before anything can show the window.
    ShellParts shell_;
    // Owns the main window; goes last, after what refers to it.
    WindowPresenter presenter_;
    std::unique_ptr<StatusBarController> statusBar_;
    // Windows stay on a display that shows them, whatever the displays do.
    std::unique_ptr<ScreenFollower> screenFollower_;
    std::unique_ptr<LogWindowController> logWindow_;
};

} // namespace vistrel
