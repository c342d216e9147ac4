// The vistrel executable: the reconnect watcher, the command-line client or the
// menu-bar application, decided from the arguments before anything else exists.

#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/entry.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    switch (vistrel::decideProcessMode(arguments)) {
    case vistrel::ProcessMode::reconnectWatcher: return vistrel::runReconnectWatcher(argc, argv);
    case vistrel::ProcessMode::commandLineClient: return vistrel::runCommandLineClient(argc, argv);
    case vistrel::ProcessMode::application: break;
    }
    return vistrel::runApplication(argc, argv);
}
