/*
 * Connects to an X server and builds the display slots of a backend on top of it. The connection
 * comes first, since the screen and the event pump are made from it and nothing is filled in when
 * it fails. The four slots share one RandrScreen, and each holds the shared core.
 */
#include "os/x11/display_backend.hpp"

#include "os/x11/display_core.hpp"
#include "os/x11/x11_displays.hpp"

namespace vistrel::os::x11 {

std::shared_ptr<DisplayCore> openDisplays(Backend& backend, const char* displayName) {
    auto connection = Connection::open(displayName);
    if (!connection) return nullptr;
    auto core = std::make_shared<DisplayCore>();
    core->connection = connection;
    core->screen = std::make_shared<RandrScreen>(connection);
    core->pump = std::make_unique<EventPump>(connection);
    backend.name = "x11";
    backend.displays = kept<os::Displays>(core, std::make_shared<X11Displays>(core->screen));
    backend.modes = kept<os::Modes>(core, std::make_shared<X11Modes>(core->screen));
    backend.configuration = kept<os::Configuration>(core, std::make_shared<X11Configuration>(core->screen));
    backend.gamma = kept<os::Gamma>(core, std::make_shared<X11Gamma>(core->screen));
    return core;
}

std::shared_ptr<Backend> makeDisplayBackend(const char* displayName) {
    auto backend = std::make_shared<Backend>();
    // The returned core is dropped here; the slots keep it alive, and with it the connection.
    if (!openDisplays(*backend, displayName)) return nullptr;
    return backend;
}

bool available(const char* displayName) { return Connection::open(displayName) != nullptr; }

} // namespace vistrel::os::x11
