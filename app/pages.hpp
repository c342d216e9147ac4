#pragma once
// The main window's pages that exist so far: a display's page, the arrangement page and
// the automation page, with the sections built for them; and the notices above every page.

class QWidget;

namespace vistrel {

class AppServices;
struct SidebarSection;

// A page for `section` over the root's services, or nothing when that page is not built yet.
QWidget* makeMainWindowPage(AppServices& services, const SidebarSection& section);
// The notices that stand above every page.
QWidget* makeMainWindowNotices(AppServices& services);

} // namespace vistrel
