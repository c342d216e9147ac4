#pragma once
// Which machine the program runs on: VISTREL_BACKEND=sim|x11; without it x11 when an X
// display answers, else the simulated machine (VISTREL_RIG or the default rig).

#include <memory>
#include <string>

namespace vistrel {

namespace os {
struct Backend;
class PrivacyGrants;
namespace sim {
class Machine;
class ControlServer;
} // namespace sim
} // namespace os

struct RunningBackend {
    std::shared_ptr<os::Backend> backend;
    std::shared_ptr<os::PrivacyGrants> grants;             // nothing: both read as missing
    std::shared_ptr<os::sim::Machine> machine;             // on sim only
    std::unique_ptr<os::sim::ControlServer> controlServer; // on sim with VISTREL_SIM_CONTROL
    ~RunningBackend();
};

// Chooses, builds and installs the backend (os::Backend::install) and logs which one.
// A broken rig leaves the empty backend, on which every concern is unavailable.
std::unique_ptr<RunningBackend> installBackend();

} // namespace vistrel
