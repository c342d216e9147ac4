#pragma once
// Keeps the displays from sleeping while a display on the keep-awake list
// ("keep_awake_displays") is connected, unless the machine runs on a low battery. Holds at
// most one keep-awake inhibitor (os::Power::keepDisplaysAwake) and follows the settings,
// the display list and power-source changes. One instance, made by the composition root; main thread only.

#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "core/power/keep_awake_policy.hpp"
#include "os/backend.hpp"

namespace vistrel {

class DisplayManager;
class SettingsViewModel;

class DisplayKeepAwake : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kReason = "Vistrel: a display is connected";

    DisplayKeepAwake(DisplayManager& manager, SettingsViewModel& settings, std::shared_ptr<os::Backend> backend,
                     QObject* parent = nullptr);
    ~DisplayKeepAwake() override;

    // The internal battery of this service's backend; nothing without one.
    std::optional<BatteryLevel> battery() const { return battery(*backend_); }
    static std::optional<BatteryLevel> battery(const os::Backend& backend);

    // Once: follows power-source changes, the settings and the display list, and updates.
    void start();
    bool isStarted() const { return started_; }
    // Takes, moves or gives up the hold as the settings, displays and battery say now.
    void update();

    const std::optional<std::string>& holdingFor() const { return holdingFor_; }
    bool isHolding() const { return static_cast<bool>(inhibitor_); }

private:
    void hold();
    void release();

    DisplayManager& manager_;
    SettingsViewModel& settings_;
    std::shared_ptr<os::Backend> backend_;
    std::optional<std::string> holdingFor_;
    std::unique_ptr<os::KeepAwake> inhibitor_;
    os::Subscription powerSource_;
    bool started_ = false;
};

} // namespace vistrel
