// The vistrel executable: the reconnect watcher, the command-line client or the
// menu-bar application, decided from the arguments before anything else exists.
//
// The client is built in and needs nothing else: in a release build the executable is
// linked statically (no dynamic loader, no shared library to map or relocate), so
// `vistrel display get` costs less than a small dynamically linked tool. The application
// is the program `vistrel-app` (Qt, X11, …) and the watcher `vistrel-watcher` (Qt Core and
// the display backends), which this process becomes (exec) for those modes.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_program.hpp"
#include "app/entry.hpp"
#include "services/automation/automation_client.hpp"

namespace {

// The program's place: beside the executable (the build tree), else in ../lib/vistrel
// (installed). By full path from the executable's own, never through a search path or
// the current folder.
int runProgram(const char* file, char** argv) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        std::fprintf(stderr, "vistrel: cannot start %s: the executable's own path is unknown: %s\n",
                     file, std::strerror(errno));
        return 1;
    }
    const std::string self(buffer, static_cast<std::size_t>(n));
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    const std::string candidates[] = {folder + file, folder + "../lib/vistrel/" + file};
    // The first that exists; when none does, the first, so the error names a place.
    const std::string* path = &candidates[0];
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) == 0) {
            path = &candidate;
            break;
        }
    }
    ::setenv(vistrel::kLauncherVariable, self.c_str(), 1);
    ::execv(path->c_str(), argv);
    std::fprintf(stderr, "vistrel: cannot start %s: %s\n", path->c_str(), std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    switch (vistrel::decideProcessMode(arguments)) {
    case vistrel::ProcessMode::commandLineClient: return vistrel::runAutomationClient(argc, argv);
    case vistrel::ProcessMode::reconnectWatcher: return runProgram(vistrel::kWatcherProgramFile, argv);
    case vistrel::ProcessMode::application: break;
    }
    return runProgram(vistrel::kAppProgramFile, argv);
}
