/*
 * Has night light and true tone switched off while HDR is on screen and back on afterwards.
 * Changes of displays or settings run update(), which gathers the facts, feeds them to the rule in
 * pause_ and performs the switches it answers with. This class keeps no other record of what was
 * paused, so update() and restore() both go through pause_.
 */
#include "services/brightness/color_pause.hpp"

#include "services/displays/change_handler.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

ColorPauseController::ColorPauseController(DisplayManager& manager, SettingsViewModel& settings, QObject* parent)
    : QObject(parent), manager_(manager), settings_(settings) {}

void ColorPauseController::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](ColorPauseController& self, bool) { self.update(); });
    connect(&settings_, &SettingsViewModel::settingsChanged, this, &ColorPauseController::update);
    update();
}

bool ColorPauseController::hdrShown() const {
    const auto& apis = *manager_.features();
    for (const DisplayInfo& d : manager_.displays())
        if (apis.hasHDRModes(d.id) && apis.prefersHDR(d.id).value_or(false)) return true;
    return false;
}

void ColorPauseController::perform(const ColorPause::Instructions& todo) {
    // Results are not examined: a failed switch is not retried.
    const auto& apis = *manager_.features();
    if (todo.nightShift) apis.setNightShift(*todo.nightShift);
    if (todo.trueTone) apis.setTrueTone(*todo.trueTone);
}

void ColorPauseController::update() {
    const auto& apis = *manager_.features();
    const bool hdr = settings_.settings().displaysPauseColorsInHDR && hdrShown();
    // A state the system cannot report counts as off.
    perform(pause_.update(hdr, apis.nightShiftIsOn().value_or(false), apis.trueToneIsOn().value_or(false)));
}

// Reports no HDR to the same rule, whatever the displays show.
void ColorPauseController::restore() { perform(pause_.update(false, false, false)); }

} // namespace vistrel
