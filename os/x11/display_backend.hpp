#pragma once
// The displays of an X server with RandR 1.2 or later and nothing else: what a program that
// only switches displays on and puts colour tables back needs (the reconnect watcher). It
// links Xlib, RandR and Qt Core, none of the libraries the other concerns of the x11
// backend (x11_backend.hpp) need. X11 types stay inside os/x11/; this header has none.

#include <memory>

#include "os/backend.hpp"

namespace vistrel::os::x11 {

// Opens `displayName` (nullptr: $DISPLAY) and fills the displays, modes, configuration and
// gamma slots; every other slot stays null. Nothing when no X server with RandR 1.2
// answers. Making it takes up the colour tables a program that is gone left on this X
// display (os/x11/gamma.hpp). Call on the main thread after the Qt application exists:
// change notices are read on its event loop.
std::shared_ptr<Backend> makeDisplayBackend(const char* displayName = nullptr);

// True when an X server with RandR 1.2 or later answers at `displayName` (nullptr: $DISPLAY).
bool available(const char* displayName = nullptr);

} // namespace vistrel::os::x11
