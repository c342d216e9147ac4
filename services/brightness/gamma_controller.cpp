#include "services/brightness/gamma_controller.hpp"

#include "services/displays/change_handler.hpp"

namespace vistrel {

GammaController& GammaController::shared() {
    static auto* controller = new GammaController(DisplayManager::shared(), DisplayManager::shared().apis()->backendPointer());
    return *controller;
}

GammaController::GammaController(DisplayManager& manager, std::shared_ptr<os::Backend> backend, QObject* parent)
    : QObject(parent), manager_(manager), backend_(std::move(backend)) {}

void GammaController::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](GammaController& self, bool) { self.reapplyAfterReset(); });
}

bool GammaController::write(std::uint32_t display, const os::GammaRamp& ramp) {
    if (!backend_ || !backend_->gamma || !backend_->gamma->setRamp(display, ramp)) return false;
    written_[display] = ramp;
    emit writtenChanged();
    return true;
}

void GammaController::reapplyAfterReset() {
    if (!backend_ || !backend_->gamma) return;
    for (const auto& [display, ramp] : written_)
        if (manager_.display(display)) backend_->gamma->setRamp(display, ramp);
}

void GammaController::resetAll() {
    bool had = !written_.empty();
    written_.clear();
    if (backend_ && backend_->gamma) backend_->gamma->restoreAll();
    if (had) emit writtenChanged();
}

} // namespace vistrel
