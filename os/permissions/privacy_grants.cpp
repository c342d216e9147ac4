/*
 * Filters a program's window list and picks one frame from it; neither function keeps state, and
 * the second runs the first on the list that a PrivacyGrants backend returns.
 */
#include "os/permissions/privacy_grants.hpp"

namespace vistrel::os {

std::vector<WindowDescription> visibleWindows(const std::vector<WindowDescription>& windows) {
    std::vector<WindowDescription> visible;
    for (const auto& window : windows) {
        if (window.standard.value_or(false) && !window.minimised.value_or(false) &&
            !window.fullScreen.value_or(false)) {
            visible.push_back(window);
        }
    }
    return visible;
}

std::optional<Rect> frontmostWindowFrame(const PrivacyGrants& grants) {
    const auto process = grants.frontmostProcess();
    if (!process) {
        return std::nullopt;
    }
    const auto visible = visibleWindows(grants.windows(*process));
    if (visible.empty()) {
        return std::nullopt;
    }
    // The frame may itself be nothing; later windows are not tried in its place.
    return visible.front().frame;
}

} // namespace vistrel::os
