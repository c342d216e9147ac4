#pragma once
// Which machine the program runs on: VISTREL_BACKEND=sim|x11; without it x11 when an X
// display with RandR 1.2 or later answers, else the simulated machine (VISTREL_RIG or the
// default rig; with VISTREL_SIM_SESSION its switched-off displays outlive the process).

#include <memory>
#include <string>

#include "os/backend.hpp"

namespace vistrel::os {

namespace sim {
class Machine;
}

// What happens when x11 was asked for by name and no X server answers.
enum class WhenX11Fails { runOnSim, giveUp };

struct ChosenBackend {
    std::shared_ptr<Backend> backend;      // nothing: the chosen machine could not start
    std::shared_ptr<sim::Machine> machine; // on sim only
    std::string problem;                   // why there is no backend, or why sim was taken
};

// The displays, modes, configuration and the other concerns each backend fills itself;
// the sides kept outside os/sim and os/x11 (keys, I2C ports, grants, appearance) are the
// caller's to add. A rig that does not load gives no backend and says why.
ChosenBackend chooseBackend(WhenX11Fails whenX11Fails);

} // namespace vistrel::os
