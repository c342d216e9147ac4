#pragma once
// The main window's pages that exist so far: a display's page, the arrangement page and
// the automation page, with the sections built for them; the notices above every page; and
// the content of the menu-bar panel.

class QWidget;

namespace vistrel {

class AppServices;
struct SidebarSection;

// A page for `section` over the root's services, or nothing when that page is not built yet.
QWidget* makeMainWindowPage(AppServices& services, const SidebarSection& section);
// The notices that stand above every page.
QWidget* makeMainWindowNotices(AppServices& services);
// The menu-bar panel's content: a block per display and the system switches.
QWidget* makeMenuBarPanelContent(AppServices& services);

} // namespace vistrel
