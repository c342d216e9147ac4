/*
 * Picks x11 or sim from the environment, has the matching maker build the backend and returns it
 * with the reason for any trouble on the way. The x11 attempt comes first. When it yields nothing,
 * control falls through to startSim, unless x11 was asked for by name and the caller chose giveUp.
 */
#include "os/choice/backend_choice.hpp"

#include <cstdlib>
#include <exception>

#include "os/sim/machine.hpp"
#include "os/simsession/sim_session.hpp"
#include "os/x11/display_backend.hpp"

namespace vistrel::os {

namespace {

std::string requestedBackend() {
    const char* value = std::getenv("VISTREL_BACKEND");
    return value ? std::string(value) : std::string();
}

void startSim(ChosenBackend& chosen, const BackendMakers& makers) {
    const auto session = sim::sessionFileFromEnvironment();
    try {
        chosen.machine = session ? sim::machineWithSession(*session) : sim::Machine::fromEnvironment();
    } catch (const std::exception& error) {
        chosen.problem = std::string("the simulated machine can't start: ") + error.what();
        return;
    }
    chosen.backend = makers.sim ? makers.sim(chosen.machine) : nullptr;
    if (session && chosen.backend) sim::recordSession(*chosen.backend, chosen.machine, *session);
}

} // namespace

ChosenBackend chooseBackend(WhenX11Fails whenX11Fails, const BackendMakers& makers) {
    ChosenBackend chosen;
    const std::string requested = requestedBackend();
    // A value other than x11 or sim counts as no request, just like an unset variable, so the
    // display is probed.
    if (requested == "x11" || (requested != "sim" && x11::available())) {
        chosen.backend = makers.x11 ? makers.x11() : nullptr;
        if (chosen.backend) return chosen;
        // Stays in place when sim then starts, to explain the switch; startSim overwrites it if
        // the machine can't start either.
        chosen.problem = "no X server with RandR 1.2 or later answers";
        if (requested == "x11" && whenX11Fails == WhenX11Fails::giveUp) return chosen;
    }
    startSim(chosen, makers);
    return chosen;
}

} // namespace vistrel::os
