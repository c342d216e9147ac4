#include "services/brightness/brightness_sync_controller.hpp"

#include "services/common/root_instance.hpp"
#include "services/displays/change_handler.hpp"

namespace vistrel {

BrightnessSyncController& BrightnessSyncController::shared() { return RootInstance<BrightnessSyncController>::get(); }

BrightnessSyncController::BrightnessSyncController(DisplayManager& manager, SettingsViewModel& settings, QObject* parent)
    : QObject(parent), manager_(manager), settings_(settings) {
    sampler_.setInterval(1000);
    sampler_.setTimerType(Qt::CoarseTimer); // a loose tolerance is fine for light sampling
    connect(&sampler_, &QTimer::timeout, this, &BrightnessSyncController::sample);
}

void BrightnessSyncController::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](BrightnessSyncController& self, bool) { self.sourceChanged(); });
    connect(&settings_, &SettingsViewModel::settingsChanged, this, &BrightnessSyncController::sourceChanged);
    sourceChanged();
}

void BrightnessSyncController::sourceChanged() {
    bool ambient = settings_.settings().displaysSyncSource == BrightnessSyncSource::ambientLight;
    if (ambient && !sampler_.isActive()) sampler_.start();
    if (!ambient && sampler_.isActive()) sampler_.stop();
}

void BrightnessSyncController::sample() { lastLux_ = manager_.features()->ambientLux(); }

} // namespace vistrel
