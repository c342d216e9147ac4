/*
 * Works out the data, configuration and runtime folders from environment variables with fallbacks,
 * and creates or checks files and folders that must stay closed to other users. The data and
 * configuration paths are only computed, so a caller has to create them, whereas runtimeDirectory
 * returns a folder that exists.
 */
#include "os/common/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <pwd.h>

#include "core/common/log.hpp"

namespace vistrel::os {
namespace {

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// A relative value is ignored, as the XDG rules ask: with HOME=/home/u and XDG_CONFIG_HOME=conf,
// the base is /home/u/.config.
std::string xdg(const char* variable, const char* fallback) {
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    return homeDirectory() + "/" + fallback;
}

} // namespace

std::string dataDirectory() { return xdg("XDG_DATA_HOME", ".local/share") + "/" + kAppFolder; }

std::string configDirectory() { return xdg("XDG_CONFIG_HOME", ".config") + "/" + kAppFolder; }

bool makePrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    // Mode 0644 has 044 among the tested bits and becomes 0600; the owner's own bits stay as they
    // were.
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 0700) == 0;
    ::close(fd);
    return ok;
}

bool makeDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    // For /a/b the passes make /a, then /a/b. EEXIST also comes back for a plain file in the way,
    // hence the stat at the end.
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isPrivateDirectory(const std::string& path) {
    struct stat st {};
    // With lstat a link is refused even when it leads to a private folder.
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::optional<std::string> runtimeDirectory() {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/') {
        if (isPrivateDirectory(v)) return std::string(v);
        log::error("runtime folder %s is not private to this user", v);
    }
    // No session runtime folder: a per-user folder under /tmp, created 0700 and checked.
    std::string fallback = "/tmp/" + std::string(kAppFolder) + "-" + std::to_string(::getuid());
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // EEXIST was accepted above, so the folder may be another user's or open to others.
    if (!isPrivateDirectory(fallback)) {
        log::error("runtime folder %s is not private to this user", fallback);
        return std::nullopt;
    }
    return fallback;
}

} // namespace vistrel::os
