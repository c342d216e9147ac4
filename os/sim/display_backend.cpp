/*
 * Builds a Backend that offers just the display side of a simulated machine, by filling a
 * temporary one and copying four slots out of it.
 */
#include "os/sim/display_backend.hpp"

#include "os/sim/backend_parts.hpp"

namespace vistrel::os::sim {

std::shared_ptr<Backend> displayBackend(const std::shared_ptr<Machine>& machine) {
    Backend every;
    addDisplayConfiguration(every, machine);
    addPictureControls(every, machine);
    auto b = std::make_shared<Backend>();
    b->name = "sim";
    b->displays = every.displays;
    b->modes = every.modes;
    b->configuration = every.configuration;
    b->gamma = every.gamma;
    return b;
}

} // namespace vistrel::os::sim
