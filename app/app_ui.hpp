#pragma once
// The UI's composition root, beside the services' (app/app_services.hpp): the windows of
// the shell, the global hot keys, the main window's pages, the menu-bar panel's content and
// the hosts through which services show something are made here, over UIServices (the one
// thing the services' root hands the UI), in the order below; the shell's launch steps
// (app/launch_steps.hpp) are done here too. Together the two files are the whole wiring of
// the program: nothing here or in ui/ reaches a service but through UIServices.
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
//  3. A window of the shell takes what it uses in its constructor; make it in the
//     constructor below after everything it uses, and own it here. A page of the main
//     window is made by makeMainWindowPage() from UIServices and the shell's parts.
// Main thread only; made after the application object and gone before it.

#include <memory>

#include "app/app_services.hpp"
#include "app/launch_steps.hpp"
#include "ui/shell/window_presenter.hpp"

class QWidget;

namespace vistrel {

class GlobalHotKeys;
class LogWindowController;
class MainWindow;
class MainWindowPages;
class ScreenFollower;
class StatusBarController;
struct SidebarSection;

// The shell's parts the pages reach: the global hot keys (the Shortcuts page edits them)
// and the log window. Either may be absent; the pages that need it show less.
struct ShellParts {
    GlobalHotKeys* hotKeys = nullptr;
    LogWindowController* logWindow = nullptr;
};

// A page of the main window for `section`: a display's page, the arrangement, automation,
// shortcuts, settings, pictures and virtual screens pages; nothing for a page not built
// (a display that is gone).
QWidget* makeMainWindowPage(const UIServices& services, const SidebarSection& section, const ShellParts& shell = {});
// The notices that stand above every page.
QWidget* makeMainWindowNotices(const UIServices& services);
// The menu-bar panel's content: a block per display and the system switches. A display's
// page button opens the main window through `pages`, which outlives the content.
QWidget* makeMenuBarPanelContent(const UIServices& services, MainWindowPages& pages);

class AppUI final : public ShellSteps {
public:
    explicit AppUI(UIServices services);
    ~AppUI() override;
    AppUI(const AppUI&) = delete;
    AppUI& operator=(const AppUI&) = delete;

    WindowPresenter& presenter() { return presenter_; }
    StatusBarController& statusBar() { return *statusBar_; }
    GlobalHotKeys& hotKeys() { return *hotKeys_; }

    // The shell's launch steps.
    void applyAppearance() override;
    int presentAlert(const DatabaseAlert& alert) override;
    void revealFile(const QString& path) override;
    void startHotKeys() override;
    void startStatusItem() override;
    bool shiftHeld() const override;
    void createUpdater() override;
    bool openedAtLogin(const QDateTime& now) const override;
    void showMainWindow() override;
    void hideMainWindow() override;
    std::chrono::milliseconds firstWindowDelay() const override;

private:
    // The one main window, made on first show.
    MainWindow* makeMainWindow();
    // The countdown panels, dimming overlays, on-screen display and picture windows.
    void handHostsToServices();
    // The main window's sidebar follows the displays and their names.
    void publishDisplays();

    UIServices s_;
    // The global hot keys and the log window, which the window's pages reach; filled in
    // the constructor before anything can show the window.
    ShellParts shell_;
    // Owns the main window; goes last, after what refers to it.
    WindowPresenter presenter_;
    std::unique_ptr<StatusBarController> statusBar_;
    std::unique_ptr<GlobalHotKeys> hotKeys_;
    // Windows stay on a display that shows them, whatever the displays do.
    std::unique_ptr<ScreenFollower> screenFollower_;
    std::unique_ptr<LogWindowController> logWindow_;
};

} // namespace vistrel
