#include "services/brightness/xdr_controller.hpp"

#include "services/common/root_instance.hpp"
#include "services/displays/change_handler.hpp"

namespace vistrel {

XDRController& XDRController::shared() { return RootInstance<XDRController>::get(); }

XDRController::XDRController(DisplayManager& manager, QObject* parent) : QObject(parent), manager_(manager) {}

void XDRController::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](XDRController& self, bool) { self.displaysChanged(); });
}

void XDRController::displaysChanged() {
    auto before = sliders_.size();
    std::erase_if(sliders_, [this](const auto& entry) { return !manager_.display(entry.first); });
    if (sliders_.size() != before) emit slidersChanged();
}

void XDRController::stopAll() {
    if (sliders_.empty()) return;
    sliders_.clear();
    emit slidersChanged();
}

} // namespace vistrel
