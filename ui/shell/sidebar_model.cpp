/*
 * Stateless lookups: the selection falls back through the main-display rule when its display is
 * gone, and the icon depends on the row's kind alone.
 */
#include "ui/shell/sidebar_model.hpp"

namespace vistrel {

SidebarSection mainDisplayPage(const std::vector<SidebarDisplay>& displays) {
    // List order matters: if several entries are flagged main, the first one wins.
    for (const auto& display : displays)
        if (display.isMain) return SidebarSection::display(display.key);
    if (!displays.empty()) return SidebarSection::display(displays.front().key);
    return SidebarSection::of(SidebarSection::Kind::arrangement);
}

SidebarSection effectiveSelection(const std::optional<SidebarSection>& stored,
                                  const std::vector<SidebarDisplay>& displays) {
    if (!stored) return mainDisplayPage(displays);
    if (stored->kind != SidebarSection::Kind::display) return *stored;
    // Displays are matched by key alone, so a new name or main flag keeps the selection. With A
    // and B (main) listed, a stored C gives B's page.
    for (const auto& display : displays)
        if (display.key == stored->displayKey) return *stored;
    return mainDisplayPage(displays);
}

const char* sidebarIconName(SidebarSection::Kind kind) {
    switch (kind) {
    case SidebarSection::Kind::display: return "video-display";
    case SidebarSection::Kind::arrangement: return "view-grid";
    case SidebarSection::Kind::virtualScreens: return "view-restore";
    case SidebarSection::Kind::pictureInPicture: return "view-dual-symbolic";
    case SidebarSection::Kind::shortcuts: return "input-keyboard";
    case SidebarSection::Kind::automation: return "system-run";
    case SidebarSection::Kind::settings: return "preferences-system";
    }
    // Reached only by a value outside the cases above; without it the function would end with no
    // pointer to return.
    return "preferences-system";
}

} // namespace vistrel
