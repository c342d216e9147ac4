#pragma once
// The brightness, volume and mute keys. For now it only takes its place among the change
// handlers and follows the settings; the key tap comes with the brightness subsystem.

#include <QObject>

#include "services/displays/display_manager.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

class MediaKeyTap : public QObject {
    Q_OBJECT
public:
    static MediaKeyTap& shared();
    MediaKeyTap(DisplayManager& manager, SettingsViewModel& settings, QObject* parent = nullptr);

    // Once: joins the change handlers (the twelfth), which call update(); follows the settings.
    void start();
    bool isStarted() const { return started_; }
    void update();
    // Whether the keys are taken: the setting "displays_keys_enabled".
    bool isActive() const { return active_; }

private:
    DisplayManager& manager_;
    SettingsViewModel& settings_;
    bool active_ = false;
    bool started_ = false;
};

} // namespace vistrel
