#pragma once
// The DDC ports of the simulated machine: every connected display of the machine whose
// rig entry has a "ddc" member gets a sim monitor on its connector. Fills the `i2c`
// slot of the machine's backend, and adds the sim control commands of os/ddc.

#include <memory>

#include "os/ddc/sim_monitor.hpp"

namespace vistrel::os::sim {

class Machine;
class ControlCommands;

// Ports over `machine` (held weakly: no ports once it is gone). Main thread.
std::shared_ptr<SimI2CPorts> makeSimI2CPorts(const std::shared_ptr<Machine>& machine,
                                             SimClock clock = steadySimClock());

// Control commands (docs/sim-ddc.md): "ddcMonitor" (state and bus record of one monitor),
// "ddcFaults" (replace its faults), "ddcSetValue" (the user presses the monitor's buttons),
// "ddcClearTransfers".
void addSimDDCCommands(const std::shared_ptr<SimI2CPorts>& ports, ControlCommands& commands);

} // namespace vistrel::os::sim
