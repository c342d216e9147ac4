#pragma once
// The simulated machine's displays alone: what the reconnect watcher uses, without linking
// the machine's other concerns (capture and its picture filters among them).

#include <memory>

#include "os/backend.hpp"
#include "os/sim/machine.hpp"

namespace vistrel::os::sim {

// Only the displays, their modes, the configuration and the gamma tables over `machine`, as
// Machine::backend() makes them; name "sim".
std::shared_ptr<Backend> displayBackend(const std::shared_ptr<Machine>& machine);

} // namespace vistrel::os::sim
