#include "services/brightness/dim_overlay.hpp"

#include "services/displays/change_handler.hpp"

namespace vistrel {

DimOverlay& DimOverlay::shared() {
    static auto* overlay = new DimOverlay(DisplayManager::shared());
    return *overlay;
}

DimOverlay::DimOverlay(DisplayManager& manager, QObject* parent) : QObject(parent), manager_(manager) {}

void DimOverlay::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](DimOverlay& self, bool) { self.layout(); });
}

void DimOverlay::setLevels(std::map<std::uint32_t, double> levels) {
    if (levels == levels_) return;
    levels_ = std::move(levels);
    emit levelsChanged();
}

void DimOverlay::layout() {
    auto kept = levels_;
    std::erase_if(kept, [this](const auto& entry) { return !manager_.display(entry.first); });
    setLevels(std::move(kept));
}

} // namespace vistrel
