#include "services/connection/watcher_process.hpp"

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "core/common/log.hpp"
#include "os/choice/backend_choice.hpp"
#include "services/connection/reconnect_watcher.hpp"

namespace vistrel {
namespace {

std::shared_ptr<os::Backend> watcherBackend() {
    // The simulated machine lived inside the application and ended with it. Only with a
    // session file (VISTREL_SIM_SESSION) does its state outlive it; without one a new
    // machine is the rig as described and the watcher has nothing real to switch on.
    static os::ChosenBackend chosen;
    chosen = os::chooseBackend(os::WhenX11Fails::giveUp);
    return chosen.backend;
}

} // namespace

int runReconnectWatcherProcess(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (!ReconnectWatcher::parse(arguments)) return -1;
    // The watcher logs nothing; its standard streams lead nowhere anyway.
    log::Store::shared().setMirrorToStderr(false);
    // The x11 backend reads its events through a Qt event dispatcher.
    QCoreApplication app(argc, argv);
    return ReconnectWatcher::run(arguments, watcherBackend);
}

} // namespace vistrel
