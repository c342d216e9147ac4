#include "app/backend_choice.hpp"

#include <cstdlib>

#include "core/common/log.hpp"
#include "os/backend.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "os/sim/control.hpp"
#include "os/sim/machine.hpp"
#include "os/x11/x11_backend.hpp"

namespace vistrel {

RunningBackend::~RunningBackend() = default;

namespace {

std::string requestedBackend() {
    const char* value = std::getenv("VISTREL_BACKEND");
    return value ? std::string(value) : std::string();
}

void startSim(RunningBackend& running) {
    try {
        running.machine = os::sim::Machine::fromEnvironment();
    } catch (const std::exception& error) {
        log::fault("the simulated machine can't start: %s", error.what());
        return;
    }
    running.backend = running.machine->backend();
    running.backend->keys = std::make_shared<os::sim::SimGlobalKeys>();
    // The simulated DDC monitors fill the i2c slot once they are part of the build.
    running.controlServer = os::sim::ControlServer::startFromEnvironment(running.machine);
}

} // namespace

std::unique_ptr<RunningBackend> installBackend() {
    auto running = std::make_unique<RunningBackend>();
    const std::string requested = requestedBackend();
    if (!requested.empty() && requested != "sim" && requested != "x11") {
        log::error("VISTREL_BACKEND=%s is neither sim nor x11; choosing by the machine", requested);
    }
    // x11 when asked for, or without a choice when an X display with RandR 1.2 or later
    // opens; otherwise the simulated machine.
    if (requested == "x11" || (requested != "sim" && os::x11::available())) {
        running->backend = os::x11::makeBackend();
        if (!running->backend) log::error("no X server with RandR 1.2 or later answers; running on sim");
    }
    if (!running->backend) startSim(*running);
    if (running->backend) os::Backend::install(running->backend);
    const auto installed = os::Backend::installed();
    running->backend = installed;
    log::notice("running on the %s backend", installed->name);
    return running;
}

} // namespace vistrel
