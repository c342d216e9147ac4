#include "services/connection/watcher_process.hpp"

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/common/log.hpp"
#include "os/sim/machine.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/connection/reconnect_watcher.hpp"

namespace vistrel {
namespace {

std::shared_ptr<os::Backend> watcherBackend() {
    const char* requested = std::getenv("VISTREL_BACKEND");
    const std::string choice = requested ? requested : "";
    if (choice == "x11" || (choice != "sim" && os::x11::available())) {
        if (auto backend = os::x11::makeBackend()) return backend;
        if (choice == "x11") return nullptr;
    }
    // The simulated machine lives inside the application and ended with it; a new one is
    // the rig as described, so on sim the watcher has nothing real to switch on.
    static std::shared_ptr<os::sim::Machine> machine;
    machine = os::sim::Machine::fromEnvironment();
    return machine->backend();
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
