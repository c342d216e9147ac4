/*
 * Keeps one process-wide path to the program's launcher and falls back to the running executable
 * while none is remembered.
 */
#include "app/launcher.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "os/process/process.hpp"

namespace vistrel {
namespace {

std::string& remembered() {
    static std::string path;
    return path;
}

bool isExecutableFile(const char* path) {
    struct stat info {};
    return path[0] == '/' && ::stat(path, &info) == 0 && S_ISREG(info.st_mode) && ::access(path, X_OK) == 0;
}

} // namespace

void rememberLauncher(const char* path) {
    // A rejected path also clears an earlier one, so the fallback applies again.
    remembered() = (path && isExecutableFile(path)) ? std::string(path) : std::string();
}

std::string launcherExecutable() {
    if (!remembered().empty()) return remembered();
    return os::process::ownExecutable();
}

} // namespace vistrel
