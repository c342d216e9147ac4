/*
 * Builds the backend the program runs on and fits it with the parts that are made outside it.
 * chooseBackend() decides between X11 and the simulated machine, and whether a machine came back
 * selects which completion step runs. The simulated side gets keys, DDC ports, grants, appearance
 * and a control server, the X11 side gets I2C ports, open grants and the desktop appearance. When
 * neither could start, the result is an empty backend rather than null.
 */
#include "os/backend/factory.hpp"

#include <cstdlib>
#include <string>

#include "core/common/log.hpp"
#include "os/appearance/desktop_appearance.hpp"
#include "os/appearance/sim_appearance.hpp"
#include "os/bus/bus_link.hpp"
#include "os/backend.hpp"
#include "os/choice/backend_choice.hpp"
#include "os/ddc/linux_i2c_ports.hpp"
#include "os/ddc/sim_machine_ports.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "os/keys/sim_key_commands.hpp"
#include "os/permissions/open_privacy_grants.hpp"
#include "os/permissions/sim_grant_commands.hpp"
#include "os/permissions/sim_privacy_grants.hpp"
#include "os/sim/control.hpp"
#include "os/sim/machine.hpp"
#include "os/x11/x11_backend.hpp"

namespace vistrel::os {

// Defined here because the header only forward-declares sim::ControlServer, and the unique_ptr to
// it needs the complete type to delete it.
RunningBackend::RunningBackend() = default;
RunningBackend::~RunningBackend() = default;

namespace {

// The sim sides kept outside os/sim, each with its control-socket commands.
void completeSim(RunningBackend& running) {
    auto& commands = sim::ControlCommands::shared();
    auto keys = std::make_shared<sim::SimGlobalKeys>();
    sim::addKeyCommands(commands, keys);
    running.backend->keys = keys;
    auto ports = sim::makeSimI2CPorts(running.machine);
    sim::addSimDDCCommands(ports, commands);
    running.backend->i2c = ports;
    auto grants = std::make_shared<sim::SimPrivacyGrants>();
    sim::addGrantCommands(commands, grants);
    running.grants = grants;
    auto appearance = sim::makeSimAppearance(running.machine, commands);
    // These slots keep the two objects alive; their commands hold only weak references.
    running.backend->appearance = appearance.appearance;
    running.backend->colorProfiles = appearance.profiles;
    // Started last, after the commands above are registered, so a client that connects at once
    // finds them in place.
    running.controlServer = sim::ControlServer::startFromEnvironment(running.machine);
}

void completeX11(RunningBackend& running) {
    running.backend->i2c = std::make_shared<LinuxI2CPorts>();
    // X11 has no privacy grants: everything is allowed.
    running.grants = std::make_shared<OpenPrivacyGrants>();
    DesktopAppearance::Options appearance;
    // Left unset, the options would name no session bus, and the portal would not be used.
    appearance.sessionBus = &BusLink::session();
    running.backend->appearance = std::make_shared<DesktopAppearance>(appearance);
}

std::unique_ptr<RunningBackend> startForApplication() {
    auto running = std::make_unique<RunningBackend>();
    const char* requested = std::getenv("VISTREL_BACKEND");
    // getenv() gives null for an unset variable, which a std::string must not be built from; unset
    // and empty are then treated alike.
    const std::string requestedName = requested ? requested : "";
    // An unknown name is only logged; the choice below still goes ahead.
    if (!requestedName.empty() && requestedName != "sim" && requestedName != "x11") {
        log::error("VISTREL_BACKEND=%s is neither sim nor x11; choosing by the machine", requestedName);
    }
    // The makers are passed as functions, so building either machine is left to chooseBackend().
    const BackendMakers makers{[] { return x11::makeBackend(BusLink::system()); },
                               [](const std::shared_ptr<sim::Machine>& machine) { return machine->backend(); }};
    auto chosen = chooseBackend(WhenX11Fails::runOnSim, makers);
    running->backend = std::move(chosen.backend);
    running->machine = std::move(chosen.machine);
    // A problem together with a backend means the fallback worked and is an error; without a
    // backend nothing could start, which is logged as a fault.
    if (!chosen.problem.empty()) {
        if (running->backend) log::error("%s; running on sim", chosen.problem);
        else log::fault("%s", chosen.problem);
    }
    // Only a simulated run has a machine, so its presence tells the two kinds apart. In the last
    // branch no completion runs, so grants and controlServer stay null as well.
    if (running->backend && running->machine) completeSim(*running);
    else if (running->backend) completeX11(*running);
    else {
        // A broken rig: every concern is unavailable.
        running->backend = std::make_shared<Backend>();
        running->backend->name = "none";
    }
    log::notice("running on the %s backend", running->backend->name);
    return running;
}

} // namespace

std::unique_ptr<RunningBackend> startBackend(BackendUse) { return startForApplication(); }

} // namespace vistrel::os
