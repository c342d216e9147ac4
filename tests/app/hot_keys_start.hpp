#pragma once
// Starts the services as the application does for a test of the hot keys: the status item,
// holding the display actions of the hot keys, starts the hot keys before the services
// start, and is made after them. The Shift key never counts as held. `presenter` shows the
// main window for the item and outlives it.

#include <functional>
#include <memory>

#include "app/app_services.hpp"
#include "services/actions/display_action_runner.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel::test {

inline std::unique_ptr<StatusBarController> startWithHotKeys(AppServices& services, WindowPresenter& presenter) {
    auto statusBar =
        std::make_unique<StatusBarController>(presenter, std::function<qint64()>{}, nullptr, nullptr, &services.hotKeys(),
                                              &services.actions());
    statusBar->startHotKeys();
    services.start();
    statusBar->start();
    return statusBar;
}

} // namespace vistrel::test
