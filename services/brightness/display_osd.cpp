#include "services/brightness/display_osd.hpp"

#include <cmath>

#include <fmt/format.h>

#include "services/displays/display_manager.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

DisplayOSD::DisplayOSD(DisplayManager& manager, SettingsViewModel& settings, QObject* parent)
    : QObject(parent), manager_(manager), settings_(settings) {
    hide_.setSingleShot(true);
    hide_.setInterval(kHideDelay);
    connect(&hide_, &QTimer::timeout, this, [this] {
        if (host_) host_->fadeOut();
    });
}

std::string DisplayOSD::percent(double value) {
    return fmt::format("{}%", std::lround(value * 100)); // lround rounds halves away from zero
}

void DisplayOSD::show(OSDKind kind, double value, const std::optional<std::string>& detail, const DisplayInfo& display) {
    if (!settings_.settings().displaysOSD) return;
    auto now = manager_.display(display.id);
    if (!now || now->bounds.isEmpty() || !std::isfinite(value)) return;
    Model next{kind, value, detail ? *detail : percent(value)};
    if (next != model_) {
        model_ = std::move(next);
        emit modelChanged();
    }
    display_ = display.id;
    if (host_) {
        const auto& apis = manager_.features();
        const Point origin = apis && apis->backend().displays ? apis->backend().displays->windowSystemOrigin() : Point{};
        Rect frame = now->bounds;
        frame.x += origin.x;
        frame.y += origin.y;
        host_->present(frame);
    }
    hide_.start(); // restarts the wait
}

} // namespace vistrel
