#pragma once
// The three modes of the executable and the application's own start.

namespace vistrel {

// The reconnect watcher: waits for the given process, switches the given displays back
// on, exits with 0.
int runReconnectWatcher(int argc, char** argv);
// The command-line client: sends the words after "display" to the running instance.
int runCommandLineClient(int argc, char** argv);
// The menu-bar application; returns when it quits.
int runApplication(int argc, char** argv);

} // namespace vistrel
