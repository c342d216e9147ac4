/*
 * Decides whether a change is shown, and for how long. show() stores the new model and announces
 * it before the host presents the panel, then starts the timer whose end fades the panel out.
 * Without a host the model and the timer still run.
 */
#include "services/brightness/display_osd.hpp"

#include <cmath>

#include <fmt/format.h>

#include "services/displays/display_manager.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

DisplayOSD::DisplayOSD(DisplayManager& manager, SettingsViewModel& settings, std::unique_ptr<RefreshTimer> hideTimer,
                       QObject* parent)
    : QObject(parent), manager_(manager), settings_(settings),
      hide_(hideTimer ? std::move(hideTimer) : std::make_unique<QtRefreshTimer>()) {}

std::string DisplayOSD::percent(double value) {
    return fmt::format("{}%", std::lround(value * 100)); // lround rounds halves away from zero
}

void DisplayOSD::show(OSDKind kind, double value, const std::optional<std::string>& detail, const DisplayInfo& display) {
    if (!settings_.settings().displaysOSD) return;
    // The registry's present frame counts, not the one in the caller's copy, which may be out of
    // date.
    auto now = manager_.display(display.id);
    if (!now || now->bounds.isEmpty() || !std::isfinite(value)) return;
    Model next{kind, value, detail ? *detail : percent(value)};
    if (next != model_) {
        model_ = std::move(next);
        emit modelChanged();
    }
    display_ = display.id;
    if (host_) host_->present(now->bounds);
    hide_->start(kHideDelay, [this] { // restarts the wait
        if (host_) host_->fadeOut();
    });
}

} // namespace vistrel
