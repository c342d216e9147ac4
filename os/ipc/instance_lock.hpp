#pragma once
// A per-user lock file that makes one process the instance: whoever holds it runs, every
// other start hands over to it. Taken before anything else, so two starts at the same
// instant cannot both find "nobody there" and both run. Plain POSIX (flock): the lock goes
// with the process however it ends, and a program it starts does not inherit it.

#include <string>

#include "os/ipc/local_socket.hpp"

namespace vistrel::os::ipc {

class InstanceLock {
public:
    enum class Taken {
        taken,      // this process holds it now
        heldByPeer, // another process holds it
        failed,     // no lock can be had there (no file, no locking)
    };

    InstanceLock() = default;
    InstanceLock(InstanceLock&&) = default;
    InstanceLock& operator=(InstanceLock&&) = default;

    // Without waiting. The file is made 0600 when missing; a symbolic link is not followed.
    // Once taken, later calls answer taken again.
    Taken take(const std::string& path);
    bool held() const { return fd_.valid(); }
    // Lets it go (the process's end does too).
    void release() { fd_.reset(); }

private:
    Descriptor fd_;
};

} // namespace vistrel::os::ipc
