#include "os/ipc/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vistrel::os::ipc {

InstanceLock::Taken InstanceLock::take(const std::string& path) {
    if (held()) return Taken::taken;
    if (path.empty()) return Taken::failed;
    // The file stays when the lock goes: removing it would let a third start lock a new
    // file while a second still waits on the old one.
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!fd.valid()) return Taken::failed;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return Taken::failed;
    int result = 0;
    do {
        result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return errno == EWOULDBLOCK ? Taken::heldByPeer : Taken::failed;
    fd_ = std::move(fd);
    return Taken::taken;
}

bool InstanceLock::publish(std::string_view text) {
    if (!held() || ::ftruncate(fd_.get(), 0) != 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::pwrite(fd_.get(), text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> InstanceLock::published(const std::string& path) {
    if (path.empty()) return std::nullopt;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (text.size() < sizeof buffer) {
        const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer - text.size(), static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace vistrel::os::ipc
