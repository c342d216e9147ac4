#pragma once
// Pausing night light and true tone while a display shows HDR, and giving back exactly what
// was paused when no display shows HDR any more, when the setting goes off, and at quit.
// A display shows HDR when it has HDR modes and prefers them. Main thread only.

#include <QObject>

#include "core/brightness/color_pause.hpp"
#include "services/displays/display_manager.hpp"

namespace vistrel {

class SettingsViewModel;

class ColorPauseController : public QObject {
    Q_OBJECT
public:
    ColorPauseController(DisplayManager& manager, SettingsViewModel& settings, QObject* parent = nullptr);

    // Once: joins the change handlers, which call update(); follows the settings (every
    // settings change runs update()) and runs update() at once.
    void start();
    bool isStarted() const { return started_; }

    const ColorPause& pause() const { return pause_; }
    // Evaluates HDR and applies the rule.
    void update();
    // At quit: switches back on whatever is still paused.
    void restore();
    // Some display shows HDR now (the setting aside).
    bool hdrShown() const;

private:
    void perform(const ColorPause::Instructions& todo);

    DisplayManager& manager_;
    SettingsViewModel& settings_;
    ColorPause pause_;
    bool started_ = false;
};

} // namespace vistrel
