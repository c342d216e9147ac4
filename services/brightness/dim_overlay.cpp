/*
 * Keeps the model of the overlay windows: levels_ holds the dimming asked for, and layout()
 * derives windows_ from it and the displays' current frames, passing each window on to the host.
 * After start() a display change runs layout() again. The host can be set, replaced or removed
 * later, since windows_ is kept without it.
 */
#include "services/brightness/dim_overlay.hpp"

#include "services/displays/change_handler.hpp"

namespace vistrel {

DimOverlay::DimOverlay(DisplayManager& manager, QObject* parent) : QObject(parent), manager_(manager) {}

void DimOverlay::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](DimOverlay& self, bool) { self.layout(); });
}

void DimOverlay::setHost(std::shared_ptr<OverlayWindowHost> host) {
    // The old host gives up its windows before the new one draws the same set, so no display is
    // dimmed twice.
    if (host_)
        for (const auto& entry : windows_) host_->hide(entry.first);
    host_ = std::move(host);
    if (host_)
        for (const auto& [id, window] : windows_) host_->show(id, window.frame, window.alpha);
}

void DimOverlay::setLevel(DisplayId id, std::optional<double> level) {
    auto levels = levels_;
    if (level) levels[id] = *level;
    else levels.erase(id);
    setLevels(std::move(levels));
}

void DimOverlay::setLevels(std::map<std::uint32_t, double> levels) {
    if (levels == levels_) return;
    levels_ = std::move(levels);
}

std::optional<Rect> DimOverlay::screen(DisplayId id) const {
    auto display = manager_.display(id);
    // A display without area counts as having no screen.
    if (!display || display->bounds.width <= 0 || display->bounds.height <= 0) return std::nullopt;
    return display->bounds;
}

void DimOverlay::layout() {
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (levels_.count(it->first) && screen(it->first)) {
            ++it;
            continue;
        }
        if (host_) host_->hide(it->first);
        it = windows_.erase(it);
    }
    for (const auto& [id, level] : levels_) {
        auto frame = screen(id);
        if (!frame) continue; // shown again when a display change brings its screen back
        Window& window = windows_[id];
        window.frame = *frame;
        // Level 0.3 gives a black window of opacity 0.7.
        window.alpha = 1 - level;
        if (host_) host_->show(id, window.frame, window.alpha);
    }
}

} // namespace vistrel
