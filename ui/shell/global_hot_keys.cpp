#include "ui/shell/global_hot_keys.hpp"

#include "services/hotkeys/hot_key_actions.hpp"
#include "services/hotkeys/hot_key_manager.hpp"
#include "ui/shell/status_bar_controller.hpp"

namespace vistrel {

GlobalHotKeys::GlobalHotKeys(HotKeyManager* manager, HotKeyActions* actions, StatusBarController& statusBar)
    : manager_(manager), actions_(actions), statusBar_(statusBar) {}

void GlobalHotKeys::start() {
    if (!manager_ || manager_->isStarted()) return;
    manager_->setPressHandler([this](const QString& key) { handlePress(key); });
    manager_->start(hotKeyNames(actions_));
}

void GlobalHotKeys::handlePress(const QString& key) {
    if (key == QLatin1String("togglePanel")) {
        statusBar_.panelKeyPressed();
        return;
    }
    // Every other key is a display action, performed on the display under the pointer.
    if (actions_) actions_->perform(key);
}

} // namespace vistrel
