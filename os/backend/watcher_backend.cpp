/*
 * Hands the shared chooser one display backend maker for X11 and one for a simulated machine, then
 * moves the backend and machine it chose into the result.
 */
#include "os/backend/watcher_backend.hpp"

#include "os/choice/backend_choice.hpp"
#include "os/sim/display_backend.hpp"
#include "os/x11/display_backend.hpp"

namespace vistrel::os {

WatcherBackend startWatcherBackend() {
    const BackendMakers makers{[] { return x11::makeDisplayBackend(); },
                               [](const std::shared_ptr<sim::Machine>& machine) { return sim::displayBackend(machine); }};
    auto chosen = chooseBackend(WhenX11Fails::giveUp, makers);
    return {std::move(chosen.backend), std::move(chosen.machine)};
}

} // namespace vistrel::os
