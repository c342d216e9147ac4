#include "services/brightness/color_pause.hpp"

#include "services/common/root_instance.hpp"
#include "services/displays/change_handler.hpp"

namespace vistrel {

ColorPause::Instructions ColorPause::update(bool hdrShown, bool nightShiftOn, bool trueToneOn) {
    Instructions out;
    if (!hdrShown) {
        if (pausedNightShift) out.nightShift = true;
        if (pausedTrueTone) out.trueTone = true;
        pausedNightShift = pausedTrueTone = false;
        return out;
    }
    if (nightShiftOn && !pausedNightShift) {
        pausedNightShift = true;
        out.nightShift = false;
    }
    if (trueToneOn && !pausedTrueTone) {
        pausedTrueTone = true;
        out.trueTone = false;
    }
    return out;
}

ColorPauseController& ColorPauseController::shared() { return RootInstance<ColorPauseController>::get(); }

ColorPauseController::ColorPauseController(DisplayManager& manager, SettingsViewModel& settings, QObject* parent)
    : QObject(parent), manager_(manager), settings_(settings) {}

void ColorPauseController::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](ColorPauseController& self, bool) { self.update(); });
    connect(&settings_, &SettingsViewModel::settingsChanged, this, &ColorPauseController::update);
}

void ColorPauseController::update() {
    const auto& apis = *manager_.features();
    bool hdrShown = false; // the HDR detector comes with the brightness subsystem
    auto todo = pause_.update(hdrShown, apis.nightShiftIsOn().value_or(false), apis.trueToneIsOn().value_or(false));
    if (todo.nightShift) apis.setNightShift(*todo.nightShift);
    if (todo.trueTone) apis.setTrueTone(*todo.trueTone);
}

} // namespace vistrel
