#include "services/connection/watcher_process.hpp"

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/common/log.hpp"
#include "os/backend.hpp"
#include "os/backend/watcher_backend.hpp"
#include "services/connection/reconnect_watcher.hpp"

namespace vistrel {

int runReconnectWatcherProcess(int argc, char** argv, log::Store& logStore) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (!ReconnectWatcher::parse(arguments)) return -1;
    // The watcher logs nothing; its standard streams lead nowhere anyway.
    logStore.setMirrorToStderr(false);
    // The x11 backend reads its events through a Qt event dispatcher.
    QCoreApplication app(argc, argv);
    // The simulated machine lived inside the application and ended with it. Only with a
    // session file (VISTREL_SIM_SESSION) does its state outlive it; without one a new
    // machine is the rig as described and the watcher has nothing real to switch on.
    os::WatcherBackend running;
    return ReconnectWatcher::run(arguments, [&running] {
        running = os::startWatcherBackend();
        return running.backend;
    });
}

} // namespace vistrel
