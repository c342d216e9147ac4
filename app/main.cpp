// The vistrel executable: the reconnect watcher, the command-line client or the
// menu-bar application, decided from the arguments before anything else exists.
//
// The client is built in and needs nothing but the C++ runtime, so `vistrel display get`
// costs about what a small command-line tool does. The application and the watcher sit
// in libvistrel-app.so (Qt, X11, …), opened only when one of them runs.

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_module.hpp"
#include "app/entry.hpp"
#include "services/automation/automation_client.hpp"

namespace {

int runAppModule(int argc, char** argv, int mode) {
    void* module = ::dlopen(vistrel::kAppModuleFile, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "vistrel: cannot load %s: %s\n", vistrel::kAppModuleFile, why ? why : "unknown error");
        return 1;
    }
    auto entry = reinterpret_cast<vistrel::AppModuleMain>(::dlsym(module, vistrel::kAppModuleEntry));
    if (!entry) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "vistrel: %s has no %s: %s\n", vistrel::kAppModuleFile, vistrel::kAppModuleEntry,
                     why ? why : "unknown error");
        return 1;
    }
    // Never closed: the application's objects and its exit handlers live in it.
    return entry(argc, argv, mode);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    switch (vistrel::decideProcessMode(arguments)) {
    case vistrel::ProcessMode::commandLineClient: return vistrel::runAutomationClient(argc, argv);
    case vistrel::ProcessMode::reconnectWatcher: return runAppModule(argc, argv, vistrel::kAppModeReconnectWatcher);
    case vistrel::ProcessMode::application: break;
    }
    return runAppModule(argc, argv, vistrel::kAppModeApplication);
}
