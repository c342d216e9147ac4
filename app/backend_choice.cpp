#include "app/backend_choice.hpp"

#include <cstdlib>

#include "core/common/log.hpp"
#include "os/appearance/desktop_appearance.hpp"
#include "os/appearance/sim_appearance.hpp"
#include "os/backend.hpp"
#include "os/ddc/linux_i2c_ports.hpp"
#include "os/ddc/sim_machine_ports.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "os/keys/sim_key_commands.hpp"
#include "os/permissions/open_privacy_grants.hpp"
#include "os/permissions/sim_grant_commands.hpp"
#include "os/permissions/sim_privacy_grants.hpp"
#include "os/sim/control.hpp"
#include "os/sim/machine.hpp"
#include "os/simsession/sim_session.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/permissions/permissions.hpp"

namespace vistrel {

RunningBackend::~RunningBackend() = default;

namespace {

std::string requestedBackend() {
    const char* value = std::getenv("VISTREL_BACKEND");
    return value ? std::string(value) : std::string();
}

void startSim(RunningBackend& running) {
    // With a session file the switched-off displays outlive the process (the reconnect watcher's view).
    const auto session = os::sim::sessionFileFromEnvironment();
    try {
        running.machine = session ? os::sim::machineWithSession(*session) : os::sim::Machine::fromEnvironment();
    } catch (const std::exception& error) {
        log::fault("the simulated machine can't start: %s", error.what());
        return;
    }
    running.backend = running.machine->backend();
    if (session) os::sim::recordSession(*running.backend, running.machine, *session);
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
    const std::string requested = requestedBackend();
    if (!requested.empty() && requested != "sim" && requested != "x11") {
        log::error("VISTREL_BACKEND=%s is neither sim nor x11; choosing by the machine", requested);
    }
    // x11 when asked for, or without a choice when an X display with RandR 1.2 or later
    // opens; otherwise the simulated machine.
    if (requested == "x11" || (requested != "sim" && os::x11::available())) {
        running->backend = os::x11::makeBackend();
        if (running->backend) {
            completeX11(*running);
        } else {
            log::error("no X server with RandR 1.2 or later answers; running on sim");
        }
    }
    if (!running->backend) startSim(*running);
    if (running->backend) os::Backend::install(running->backend);
    Permissions::shared().setGrants(running->grants);
    const auto installed = os::Backend::installed();
    running->backend = installed;
    log::notice("running on the %s backend", installed->name);
    return running;
}

} // namespace vistrel
