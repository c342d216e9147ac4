#pragma once
// What the main window's sidebar lists and which page it shows, as plain functions: the
// page shown when nothing (or a display that left) is selected, and the icon of each row.

#include <QString>

#include <optional>
#include <vector>

#include "core/model/display_identity.hpp"
#include "services/shell/sidebar_section.hpp"

namespace vistrel {

// One connected display as the sidebar lists it.
struct SidebarDisplay {
    QString key;
    QString name;
    bool isMain = false;
    DisplayKind kind = DisplayKind::external;
    bool operator==(const SidebarDisplay&) const = default;
};

// The main display's page, else the first display's, else the arrangement page.
SidebarSection mainDisplayPage(const std::vector<SidebarDisplay>& displays);
// The page shown for the stored selection: a fixed section as stored, a display's page
// while that display is connected, otherwise the main display's page. Never writes the
// stored selection, so a display that comes back gets its page back.
SidebarSection effectiveSelection(const std::optional<SidebarSection>& stored,
                                  const std::vector<SidebarDisplay>& displays);

// The desktop theme's icon names of the fixed rows (a display's: displayKindIconName).
const char* sidebarIconName(SidebarSection::Kind kind);

} // namespace vistrel
