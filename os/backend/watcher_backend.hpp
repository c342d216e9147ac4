#pragma once
// The reconnect watcher's machine: chosen as the application's is (os/choice/backend_choice.hpp:
// VISTREL_BACKEND=sim|x11, else x11 when an X display with RandR 1.2 or later answers, else
// the simulated machine), holding only what switching displays back on and putting colour
// tables back needs: the displays, their modes, the configuration and the gamma tables.
// Nothing of the keys, capture, DDC, grants, appearance, bus or control socket is made or
// linked, so the watcher, started at every switch-off and every dimming, loads little.

#include <memory>

namespace vistrel::os {

struct Backend;
namespace sim {
class Machine;
} // namespace sim

struct WatcherBackend {
    // Only displays, modes, configuration and gamma are filled. Null when x11 was asked
    // for by name and no X server answers, or the rig does not load.
    std::shared_ptr<Backend> backend;
    std::shared_ptr<sim::Machine> machine; // on sim only
};

// Logs nothing. Call on the main thread once the Qt application exists (x11 reads its
// change notices on the event loop).
WatcherBackend startWatcherBackend();

} // namespace vistrel::os
