// vistrel-watcher: the reconnect watcher alone (app/app_program.hpp). The application starts
// it whenever it dims a display or switches one off, so it carries only what switching
// displays back on and putting colour tables back needs: Qt Core and the display backends,
// none of the widgets, the bus or the services of the application.

#include "core/common/log.hpp"
#include "services/connection/watcher_process.hpp"

int main(int argc, char** argv) {
    const int status = vistrel::runReconnectWatcherProcess(argc, argv, vistrel::log::Store::shared());
    // Arguments the watcher cannot read end it as a watcher with nothing to do would.
    return status < 0 ? 0 : status;
}
