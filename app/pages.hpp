#pragma once
// The main window's pages that exist so far: a display's page, the arrangement page and
// the automation page, with the sections built for them. Every other section gets the "not available yet" page.

class QWidget;

namespace vistrel {

struct SidebarSection;

// A page for `section`, or nothing when that page is not built yet.
QWidget* makeMainWindowPage(const SidebarSection& section);

} // namespace vistrel
