#pragma once
// Starts the services as the application does for a test of the hot keys: the status item,
// holding the display actions of the hot keys, starts the hot keys before the services
// start, and is made after them. The Shift key never counts as held.

#include <functional>
#include <memory>

#include "app/app_services.hpp"
#include "services/actions/display_action_runner.hpp"
#include "ui/shell/status_bar_controller.hpp"

namespace vistrel::test {

inline std::unique_ptr<StatusBarController> startWithHotKeys(AppServices& services) {
    services.setShiftQuery([] { return false; });
    auto statusBar = std::make_unique<StatusBarController>(std::function<qint64()>{}, nullptr, nullptr, &services.hotKeys());
    statusBar->setHotKeyActions(displayHotKeyActions(services.actions(), services.displays()));
    statusBar->startHotKeys();
    services.start();
    statusBar->start();
    return statusBar;
}

} // namespace vistrel::test
