#pragma once
// The one place that chooses and builds the machine the program runs on:
// VISTREL_BACKEND=sim|x11; without it x11 when an X display with RandR 1.2 or later
// answers, else the simulated machine (VISTREL_RIG or the default rig; with
// VISTREL_SIM_SESSION its switched-off displays outlive the process). The application starts
// its backend here; the reconnect watcher has a smaller one of its own (watcher_backend.hpp)
// chosen the same way.

#include <memory>

namespace vistrel::os {

struct Backend;
class PrivacyGrants;
namespace sim {
class Machine;
class ControlServer;
} // namespace sim

struct RunningBackend {
    // Never null: an empty backend (every slot null, name "none") when nothing could start.
    std::shared_ptr<Backend> backend;
    std::shared_ptr<PrivacyGrants> grants;             // null: both grants read as missing
    std::shared_ptr<sim::Machine> machine;             // on sim only
    std::unique_ptr<sim::ControlServer> controlServer; // on sim with VISTREL_SIM_CONTROL
    RunningBackend();
    ~RunningBackend();
};

enum class BackendUse {
    // Every concern, the sim control socket, the desktop appearance. Falls back to sim when
    // x11 was asked for and does not answer; logs its choice. (The reconnect watcher's is
    // os/backend/watcher_backend.hpp.)
    application,
};

std::unique_ptr<RunningBackend> startBackend(BackendUse use);

} // namespace vistrel::os
