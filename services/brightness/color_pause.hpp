#pragma once
// Pausing night light and true tone while HDR content is shown, and giving them back after.

#include <optional>

#include <QObject>

#include "services/displays/display_manager.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

// What the program holds paused. update() says what to switch; nothing = leave it.
struct ColorPause {
    bool pausedNightShift = false;
    bool pausedTrueTone = false;

    struct Instructions {
        std::optional<bool> nightShift; // the state to switch night light to
        std::optional<bool> trueTone;
        friend bool operator==(const Instructions&, const Instructions&) = default;
    };

    // With HDR shown: pause each feature that is on and not yet paused (switch it off).
    // Without: switch back on what was paused, and clear both flags.
    Instructions update(bool hdrShown, bool nightShiftOn, bool trueToneOn);

    friend bool operator==(const ColorPause&, const ColorPause&) = default;
};

class ColorPauseController : public QObject {
    Q_OBJECT
public:
    static ColorPauseController& shared();
    ColorPauseController(DisplayManager& manager, SettingsViewModel& settings, QObject* parent = nullptr);

    // Once: joins the change handlers (the thirteenth), which call update(); follows the settings.
    void start();
    bool isStarted() const { return started_; }

    const ColorPause& pause() const { return pause_; }
    // Without an HDR detector yet no HDR content is ever shown, so this only gives back
    // what a pause held.
    void update();

private:
    DisplayManager& manager_;
    SettingsViewModel& settings_;
    ColorPause pause_;
    bool started_ = false;
};

} // namespace vistrel
