#pragma once
// Brightness synchronisation from the built-in display or the ambient light sensor. For now
// it follows the settings: a 1-second light sampling timer runs only while the source is
// the ambient light sensor. What follows the source comes with the brightness subsystem.

#include <optional>

#include <QObject>
#include <QTimer>

#include "services/displays/display_manager.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

class BrightnessSyncController : public QObject {
    Q_OBJECT
public:
    static BrightnessSyncController& shared();
    BrightnessSyncController(DisplayManager& manager, SettingsViewModel& settings, QObject* parent = nullptr);

    // Once: joins the change handlers (the seventh), which call sourceChanged(); follows the
    // settings; calls sourceChanged().
    void start();
    bool isStarted() const { return started_; }

    void sourceChanged();
    bool isSampling() const { return sampler_.isActive(); }
    // The last ambient light level read; nothing without a sensor or before the first sample.
    std::optional<double> lastLux() const { return lastLux_; }

private:
    void sample();

    DisplayManager& manager_;
    SettingsViewModel& settings_;
    QTimer sampler_;
    std::optional<double> lastLux_;
    bool started_ = false;
};

} // namespace vistrel
