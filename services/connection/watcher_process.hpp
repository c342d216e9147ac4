#pragma once
// The executable's watcher mode: "--reconnect-displays-after <pid> <ids>".

namespace vistrel {

namespace log {
class Store;
}

// Runs the reconnect watcher when the arguments ask for it and returns its exit status
// (0); -1 when they do not. The backend is chosen as the application chooses it
// (VISTREL_BACKEND, else x11 when an X display answers, else sim) but only after the owner
// has ended. Creates a QCoreApplication of its own; call before any other exists. `logStore` is
// the process's log, which the watcher keeps off its standard error.
int runReconnectWatcherProcess(int argc, char** argv, log::Store& logStore);

} // namespace vistrel
