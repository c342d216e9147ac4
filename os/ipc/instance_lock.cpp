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

} // namespace vistrel::os::ipc
