/*
 * Picks one connected display from the keep-awake list through KeepAwakePolicy and holds a single
 * inhibitor while there is a choice. start() subscribes to power, settings and display changes,
 * and each of them runs update(), which works the choice out afresh and then calls hold() or
 * release(). holdingFor_ is the display chosen and inhibitor_ the hold itself, so after a refusal
 * the first is set and the second is null.
 */
#include "services/keepawake/display_keep_awake.hpp"

#include <set>

#include "core/common/log.hpp"
#include "services/displays/display_manager.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

DisplayKeepAwake::DisplayKeepAwake(DisplayManager& manager, SettingsViewModel& settings,
                                   std::shared_ptr<os::Backend> backend, QObject* parent)
    : QObject(parent), manager_(manager), settings_(settings), backend_(std::move(backend)) {
    // Later code then has to test only the backend's members, never backend_ itself.
    if (!backend_) backend_ = std::make_shared<os::Backend>();
}

DisplayKeepAwake::~DisplayKeepAwake() = default;

std::optional<BatteryLevel> DisplayKeepAwake::battery(const os::Backend& backend) {
    if (!backend.power) return std::nullopt;
    const auto state = backend.power->battery();
    if (!state) return std::nullopt;
    // The level is scaled to percent, the unit of BatteryLevel here: 0.5 becomes 50.0. The second
    // value is true while no external power is connected.
    return BatteryLevel{state->level * 100.0, !state->onExternalPower};
}

void DisplayKeepAwake::start() {
    if (started_) return;
    started_ = true;
    if (backend_->events) {
        powerSource_ = backend_->events->observe([this](os::SystemEvent event) {
            if (event == os::SystemEvent::powerSourceChanged) update();
        });
    }
    // Any change of the settings or of the display list may change the choice.
    connect(&settings_, &SettingsViewModel::settingsChanged, this, &DisplayKeepAwake::update);
    connect(&manager_, &DisplayManager::displaysChanged, this, &DisplayKeepAwake::update);
    update();
}

void DisplayKeepAwake::update() {
    const auto& keys = settings_.settings().keepAwakeDisplays;
    std::optional<std::string> choice;
    if (!keys.empty()) {
        std::set<std::string> connected;
        for (const auto& d : manager_.displays()) connected.insert(d.key);
        choice = KeepAwakePolicy::display(connected, keys, battery(*backend_), KeepAwakePolicy::batteryMinimumPercent);
    }
    if (!choice) {
        if (holdingFor_) {
            // Cleared even when the inhibitor was refused, so the next choice counts as new and
            // hold() asks again.
            holdingFor_.reset();
            release();
        }
        return;
    }
    if (choice == holdingFor_) return;
    holdingFor_ = choice;
    // Moving from one kept display to another keeps the one inhibitor already held.
    hold();
}

void DisplayKeepAwake::hold() {
    if (inhibitor_) return;
    // A backend without power support counts as a refusal.
    inhibitor_ = backend_->power ? backend_->power->keepDisplaysAwake(kReason) : nullptr;
    if (!inhibitor_) {
        // Not retried until the choice changes or the hold is dropped and taken again.
        log::error("power assertion refused");
        return;
    }
    log::info("holding the computer awake for a connected display");
}

void DisplayKeepAwake::release() {
    if (!inhibitor_) return;
    inhibitor_.reset();
    log::info("released the display's hold on sleep");
}

} // namespace vistrel
