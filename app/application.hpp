#pragma once
// The two modes of the executable that need the application's libraries (the third, the
// command-line client, is built into the executable: app/main.cpp).

namespace vistrel {

// The reconnect watcher: waits for the given process, switches the given displays back
// on, exits with 0.
int runReconnectWatcher(int argc, char** argv);
// The menu-bar application; returns when it quits.
int runApplication(int argc, char** argv);

} // namespace vistrel
