#include "os/backend/watcher_backend.hpp"

#include "os/backend.hpp"
#include "os/choice/backend_choice.hpp"
#include "os/sim/machine.hpp"
#include "os/x11/display_backend.hpp"

namespace vistrel::os {

WatcherBackend startWatcherBackend() {
    auto chosen = chooseBackend(WhenX11Fails::giveUp, [] { return x11::makeDisplayBackend(); });
    WatcherBackend running;
    running.machine = std::move(chosen.machine);
    if (!chosen.backend) return running;
    // The simulated machine fills every concern: the watcher keeps only its own.
    auto backend = std::make_shared<Backend>();
    backend->name = chosen.backend->name;
    backend->displays = chosen.backend->displays;
    backend->modes = chosen.backend->modes;
    backend->configuration = chosen.backend->configuration;
    backend->gamma = chosen.backend->gamma;
    running.backend = std::move(backend);
    return running;
}

} // namespace vistrel::os
