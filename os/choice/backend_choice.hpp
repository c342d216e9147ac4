#pragma once
// Which machine the program runs on: VISTREL_BACKEND=sim|x11; without it x11 when an X
// display with RandR 1.2 or later answers, else the simulated machine (VISTREL_RIG or the
// default rig; with VISTREL_SIM_SESSION its switched-off displays outlive the process).

#include <functional>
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

// How the chosen machine's backend is made, so that a program links only the concerns it
// uses. `x11`: once an X server was chosen; nothing when it does not answer. `sim`: over
// the machine made from the rig (and the session file).
struct BackendMakers {
    std::function<std::shared_ptr<Backend>()> x11;
    std::function<std::shared_ptr<Backend>(const std::shared_ptr<sim::Machine>&)> sim;
};

// On x11 and on sim what `makers` make. The sides kept outside os/sim and os/x11 (keys, I2C
// ports, grants, appearance) are the caller's to add. A rig that does not load gives no
// backend and says why.
ChosenBackend chooseBackend(WhenX11Fails whenX11Fails, const BackendMakers& makers);

} // namespace vistrel::os
