#pragma once
// The `x11` backend: the real machine through an X server with RandR 1.2 or later.
// X11 types stay inside os/x11/; this header has none.

#include <memory>

#include "os/backend.hpp"
#include "os/x11/display_backend.hpp"

namespace vistrel::os {
class BusLink;
} // namespace vistrel::os

namespace vistrel::os::x11 {

// Opens `displayName` (nullptr: $DISPLAY) and fills every slot X11 can serve: those of
// makeDisplayBackend (displays, modes, configuration, gamma; display_backend.hpp), then
// backlight (sysfs), pointer, power (battery from sysfs, keeping displays awake through the
// screen saver), light sensor (iio), system events, global keys, capture and the rest.
// The concerns X11 lacks stay null. Nothing when no X server with RandR 1.2 answers.
// `systemBus` carries logind's backlight writes and sleep notices; it outlives the backend.
// Call on the main thread after the Qt application exists: change notices are read on
// its event loop.
std::shared_ptr<Backend> makeBackend(BusLink& systemBus, const char* displayName = nullptr);

} // namespace vistrel::os::x11
