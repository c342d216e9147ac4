#pragma once
// Starts the services as the application does for a test of the hot keys: the global hot
// keys, over the display actions and the status item, start before the services start,
// and the status item is made after them. The Shift key never counts as held. `presenter`
// shows the main window for the item and outlives it.

#include <functional>
#include <memory>

#include "app/app_services.hpp"
#include "services/actions/display_action_runner.hpp"
#include "ui/shell/global_hot_keys.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel::test {

// The status item and the hot keys that reach it; the keys go first.
struct StartedShell {
    std::unique_ptr<StatusBarController> statusBar;
    std::unique_ptr<GlobalHotKeys> hotKeys;
};

inline StartedShell startWithHotKeys(AppServices& services, WindowPresenter& presenter) {
    StartedShell shell;
    shell.statusBar = std::make_unique<StatusBarController>(presenter, std::function<qint64()>{}, nullptr, nullptr,
                                                            &services.hotKeys());
    shell.hotKeys = std::make_unique<GlobalHotKeys>(&services.hotKeys(), &services.actions(), *shell.statusBar);
    shell.hotKeys->start();
    services.start();
    shell.statusBar->start();
    return shell;
}

} // namespace vistrel::test
