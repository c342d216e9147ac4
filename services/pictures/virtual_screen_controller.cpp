#include "services/pictures/virtual_screen_controller.hpp"

#include "services/common/root_instance.hpp"
#include "services/displays/change_handler.hpp"
#include "services/layout/layout_guard.hpp"

namespace vistrel {

VirtualScreenController& VirtualScreenController::shared() { return RootInstance<VirtualScreenController>::get(); }

VirtualScreenController::VirtualScreenController(DisplayManager& manager, QObject* parent)
    : QObject(parent), manager_(manager) {}

void VirtualScreenController::start() {
    if (started_) return;
    started_ = true;
    screens_ = loadDocuments(manager_.store(), DisplayStore::Table::virtualScreen);
    appendWeakChangeHandler(manager_, this, [](VirtualScreenController& self, bool) { self.checkHeadless(); });
    checkHeadless();
}

std::map<std::string, std::uint32_t> VirtualScreenController::connected() const {
    std::map<std::string, std::uint32_t> ids;
    for (const auto& [screen, display] : displays_) ids.emplace(screen, display->id());
    return ids;
}

void VirtualScreenController::adopt(const std::string& screen, std::unique_ptr<os::VirtualDisplay> display) {
    if (!display) return;
    displays_[screen] = std::move(display);
    emit connectedChanged();
}

void VirtualScreenController::disconnectAll() {
    if (displays_.empty()) return;
    displays_.clear(); // destroying the objects removes the displays
    emit connectedChanged();
}

void VirtualScreenController::checkHeadless() {
    // The headless screen ("displays_headless_screen") comes with its subsystem.
}

} // namespace vistrel
