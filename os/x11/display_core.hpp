#pragma once
// What the x11 backend's slots share (the connection, the screen as last read, the event
// pump), made once with the display slots; inside os/x11 only.

#include <memory>
#include <utility>

#include "os/backend.hpp"
#include "os/x11/connection.hpp"
#include "os/x11/event_pump.hpp"
#include "os/x11/randr_screen.hpp"

namespace vistrel::os::x11 {

struct DisplayCore {
    std::shared_ptr<Connection> connection;
    std::unique_ptr<EventPump> pump;
    std::shared_ptr<RandrScreen> screen;
};

// `object` as a slot that keeps `core` alive as long as it lives (aliasing).
template <typename T>
std::shared_ptr<T> kept(const std::shared_ptr<DisplayCore>& core, std::shared_ptr<T> object) {
    auto holder = std::make_shared<std::pair<std::shared_ptr<DisplayCore>, std::shared_ptr<T>>>(core, std::move(object));
    return std::shared_ptr<T>(holder, holder->second.get());
}

// Opens `displayName` (nullptr: $DISPLAY) and fills `backend`'s name and its displays,
// modes, configuration and gamma slots. Nothing (and `backend` untouched) when no X server
// with RandR 1.2 answers.
std::shared_ptr<DisplayCore> openDisplays(Backend& backend, const char* displayName);

} // namespace vistrel::os::x11
