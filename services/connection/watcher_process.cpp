#include "services/connection/watcher_process.hpp"

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/common/log.hpp"
#include "os/sim/machine.hpp"
#include "os/simsession/sim_session.hpp"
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
    // The simulated machine lived inside the application and ended with it. Only with a
    // session file (VISTREL_SIM_SESSION) does its state outlive it; without one a new
    // machine is the rig as described and the watcher has nothing real to switch on.
    static std::shared_ptr<os::sim::Machine> machine;
    const auto session = os::sim::sessionFileFromEnvironment();
    machine = session ? os::sim::machineWithSession(*session) : os::sim::Machine::fromEnvironment();
    auto backend = machine->backend();
    if (session) os::sim::recordSession(*backend, machine, *session);
    return backend;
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
