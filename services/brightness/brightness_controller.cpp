#include "services/configuration/brightness_controller.hpp"

namespace vistrel {

BrightnessController& BrightnessController::shared() {
    static BrightnessController* controller = new BrightnessController();
    return *controller;
}

void BrightnessController::setLocked(bool locked, std::uint32_t display) {
    if (locked) {
        locked_.insert(display);
    } else {
        locked_.erase(display);
    }
    emit lockedChanged();
}

} // namespace vistrel
