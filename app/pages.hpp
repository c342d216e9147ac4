#pragma once
// The main window's pages that exist so far: a display's page, the arrangement page and
// the automation page, with the sections built for them; the notices above every page; and
// the content of the menu-bar panel.

class QWidget;

namespace vistrel {

class AppServices;
class LogWindowController;
class StatusBarController;
class WindowPresenter;
struct SidebarSection;

// The shell's windows the pages reach: the status item (its hot keys feed the Shortcuts
// page) and the log window. Either may be absent; the pages that need it show less.
struct ShellParts {
    StatusBarController* statusBar = nullptr;
    LogWindowController* logWindow = nullptr;
};

// A page for `section` over the root's services, or nothing when that page is not built yet.
QWidget* makeMainWindowPage(AppServices& services, const SidebarSection& section, const ShellParts& shell = {});
// The notices that stand above every page.
QWidget* makeMainWindowNotices(AppServices& services);
// The menu-bar panel's content: a block per display and the system switches. A display's
// page button opens the main window through `presenter`, which outlives the content.
QWidget* makeMenuBarPanelContent(AppServices& services, WindowPresenter& presenter);

} // namespace vistrel
