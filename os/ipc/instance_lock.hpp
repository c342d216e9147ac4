#pragma once
// A per-user lock file that makes one process the instance: whoever holds it runs, every
// other start hands over to it. Taken before anything else, so two starts at the same
// instant cannot both find "nobody there" and both run. Plain POSIX (flock): the lock goes
// with the process however it ends, and a program it starts does not inherit it.

#include <optional>
#include <string>
#include <string_view>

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
    // Writes `text` into the held file, in place of what it held: who holds the lock and
    // where it answers, for the starts that find it taken. False when not held or not written.
    bool publish(std::string_view text);
    // What the holder of the lock at `path` published; nothing when there is no such file,
    // it is not a regular file of this user, or it cannot be read. At most 4 KiB.
    static std::optional<std::string> published(const std::string& path);
    // Lets it go (the process's end does too).
    void release() { fd_.reset(); }

private:
    Descriptor fd_;
};

} // namespace vistrel::os::ipc
