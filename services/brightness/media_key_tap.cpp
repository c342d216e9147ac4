#include "services/brightness/media_key_tap.hpp"

#include "services/common/root_instance.hpp"
#include "services/displays/change_handler.hpp"

namespace vistrel {

MediaKeyTap& MediaKeyTap::shared() { return RootInstance<MediaKeyTap>::get(); }

MediaKeyTap::MediaKeyTap(DisplayManager& manager, SettingsViewModel& settings, QObject* parent)
    : QObject(parent), manager_(manager), settings_(settings) {}

void MediaKeyTap::start() {
    if (started_) return;
    started_ = true;
    appendWeakChangeHandler(manager_, this, [](MediaKeyTap& self, bool) { self.update(); });
    connect(&settings_, &SettingsViewModel::settingsChanged, this, &MediaKeyTap::update);
    update();
}

void MediaKeyTap::update() { active_ = settings_.settings().displaysKeysEnabled; }

} // namespace vistrel
