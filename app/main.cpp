// The vistrel executable: the reconnect watcher, the command-line client or the
// menu-bar application, decided from the arguments before anything else exists.
//
// The client is built in and needs nothing but the C++ runtime, so `vistrel display get`
// costs about what a small command-line tool does. The application and the watcher sit
// in libvistrel-app.so (Qt, X11, …), opened only when one of them runs.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_module.hpp"
#include "app/entry.hpp"
#include "services/automation/automation_client.hpp"

namespace {

// The library's place: beside the executable (the build tree), else in ../lib/vistrel
// (installed). By full path from the executable's own, not through a search path: the
// sanitizers' dlopen wrapper would search on behalf of their runtime, not of us.
std::vector<std::string> appModuleCandidates() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {vistrel::kAppModuleFile};
    const std::string self(buffer, static_cast<std::size_t>(n));
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    return {folder + vistrel::kAppModuleFile, folder + "../lib/vistrel/" + vistrel::kAppModuleFile};
}

int runAppModule(int argc, char** argv, int mode) {
    const std::vector<std::string> candidates = appModuleCandidates();
    // The first that exists; when none does, the first, so the error names a place.
    std::string path = candidates.front();
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) == 0) {
            path = candidate;
            break;
        }
    }
    // Lazily: the library's own calls into Qt and the rest are bound when first made, so
    // a start binds only what it runs (the system libraries bind theirs as they are built).
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "vistrel: cannot load %s: %s\n", vistrel::kAppModuleFile, why ? why : "unknown error");
        return 1;
    }
    auto entry = reinterpret_cast<vistrel::AppModuleMain>(::dlsym(module, vistrel::kAppModuleEntry));
    if (!entry) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "vistrel: %s has no %s: %s\n", path.c_str(), vistrel::kAppModuleEntry,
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
