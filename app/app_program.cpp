// vistrel-app: the application and the reconnect watcher (app/app_program.hpp). Started
// by `vistrel`; the mode is decided again from the same arguments, so the program run
// directly (the watcher started by the application is) behaves the same.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_program.hpp"
#include "app/application.hpp"
#include "app/entry.hpp"
#include "app/launcher.hpp"
#include "os/bus/bus_link.hpp"
#include "services/automation/automation_client.hpp"

int main(int argc, char** argv) {
    // Taken once and not handed on: whatever the application starts runs on its own.
    vistrel::rememberLauncher(std::getenv(vistrel::kLauncherVariable));
    ::unsetenv(vistrel::kLauncherVariable);

    const std::vector<std::string> arguments(argv, argv + argc);
    switch (vistrel::decideProcessMode(arguments)) {
    case vistrel::ProcessMode::commandLineClient: return vistrel::runAutomationClient(argc, argv);
    case vistrel::ProcessMode::reconnectWatcher: return vistrel::runReconnectWatcher(argc, argv);
    case vistrel::ProcessMode::application: break;
    }
    const int status = vistrel::runApplication(argc, argv);
    // A bus that took the connection and never answered keeps a thread inside the bus
    // library; the libraries' globals must not be destroyed under it. Everything of the
    // program's own is done by now (the clean-up has run, the database is closed).
    if (vistrel::os::BusLink::anyStillConnecting()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
