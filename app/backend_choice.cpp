/*
 * Builds the backend the program runs on and makes it reachable for the rest of the process.
 * os::chooseBackend picks it, and a machine returned beside it marks the simulated one, which
 * decides whether the simulated or the X11 ports, grants and appearance are added. Only after that
 * are the backend and the grants installed globally, while the returned RunningBackend shares
 * ownership of the parts.
 */
#include "app/backend_choice.hpp"

#include <cstdlib>

#include "core/common/log.hpp"
#include "os/appearance/desktop_appearance.hpp"
#include "os/appearance/sim_appearance.hpp"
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
#include "services/permissions/permissions.hpp"

namespace vistrel {

// Defined here because deleting the unique_ptr member needs the complete ControlServer, which the
// header only declares.
RunningBackend::~RunningBackend() = default;

namespace {

void completeSim(RunningBackend& running) {
    // The sim sides kept outside os/sim, each with its control-socket commands.
    auto& commands = os::sim::ControlCommands::shared();
    auto keys = std::make_shared<os::sim::SimGlobalKeys>();
    os::sim::addKeyCommands(commands, keys);
    running.backend->keys = keys;
    auto ports = os::sim::makeSimI2CPorts(running.machine);
    os::sim::addSimDDCCommands(ports, commands);
    running.backend->i2c = ports;
    auto grants = std::make_shared<os::sim::SimPrivacyGrants>();
    os::sim::addGrantCommands(commands, grants);
    running.grants = grants;
    os::sim::installSimAppearance(running.machine);
    // Started last, so the key, DDC and grant commands are registered before a client can send
    // one.
    running.controlServer = os::sim::ControlServer::startFromEnvironment(running.machine);
}

void completeX11(RunningBackend& running) {
    running.backend->i2c = std::make_shared<os::LinuxI2CPorts>();
    // X11 has no privacy grants: everything is allowed.
    running.grants = std::make_shared<os::OpenPrivacyGrants>();
    os::Appearance::install(std::make_shared<os::DesktopAppearance>());
}

} // namespace

std::unique_ptr<RunningBackend> installBackend() {
    auto running = std::make_unique<RunningBackend>();
    const char* requested = std::getenv("VISTREL_BACKEND");
    const std::string requestedName = requested ? requested : "";
    // This only logs: a name in other letter case, such as X11, counts as unknown, and an empty
    // value counts as unset.
    if (!requestedName.empty() && requestedName != "sim" && requestedName != "x11") {
        log::error("VISTREL_BACKEND=%s is neither sim nor x11; choosing by the machine", requestedName);
    }
    auto chosen = os::chooseBackend(os::WhenX11Fails::runOnSim);
    running->backend = chosen.backend;
    running->machine = chosen.machine;
    if (!chosen.problem.empty()) {
        if (chosen.backend) log::error("%s; running on sim", chosen.problem);
        else log::fault("%s", chosen.problem);
    }
    if (running->backend && running->machine) completeSim(*running);
    else if (running->backend) completeX11(*running);
    if (running->backend) os::Backend::install(running->backend);
    Permissions::shared().setGrants(running->grants);
    const auto installed = os::Backend::installed();
    // With no backend chosen, nothing was installed above, so this takes whatever installed()
    // answers, and the name logged below comes from that.
    running->backend = installed;
    log::notice("running on the %s backend", installed->name);
    return running;
}

} // namespace vistrel
