#pragma once
// The simulated machine's session: which displays are switched off, kept in a file so that
// it outlives the process the machine lives in, as a display server's state outlives its
// clients. With VISTREL_SIM_SESSION=<file> the machine starts with those displays off and
// writes the file after every configuration the program completes; the reconnect watcher,
// a second process, then finds and changes the same state (docs/reconnect-watcher.md).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/backend.hpp"
#include "os/sim/machine.hpp"

namespace vistrel::os::sim {

// VISTREL_SIM_SESSION, when set and not empty.
std::optional<std::string> sessionFileFromEnvironment();

// The ids the file lists as switched off; empty when it is missing or unreadable.
std::vector<DisplayId> readSession(const std::string& path);
// Writes the ids of the machine's connected displays that are switched off.
bool writeSession(const std::string& path, const Machine& machine);

// The rig of VISTREL_RIG (else the default rig) with the session's displays switched off,
// as a machine. The main display and the last display on stay on. Throws RigError.
std::shared_ptr<Machine> machineWithSession(const std::string& path);

// Wraps the backend's configuration so that each completed transaction writes the session.
void recordSession(Backend& backend, const std::shared_ptr<Machine>& machine, const std::string& path);

} // namespace vistrel::os::sim
