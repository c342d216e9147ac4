#pragma once
// A per-user lock file that makes one process the instance: whoever holds it runs, every
// other start hands over to it. Taken before anything else, so two starts at the same
// instant cannot both find "nobody there" and both run. Plain POSIX (flock): the lock goes
// with the process however it ends, and a program it starts does not inherit it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "os/ipc/local_socket.hpp"

namespace vistrel::os::ipc {

// The instance lock beside the instance socket in the runtime folder, and the one in the
// data folder beside the database.
inline constexpr const char* kInstanceLockName = "com.qelvora.vistrel.instance.lock";
inline constexpr const char* kDataLockName = "vistrel.lock";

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
    // The same where an unusable entry may stand at `path` (a link, another user's file, a
    // socket…): it is removed and a fresh file made. Only for a caller that holds the lock of
    // the folder (takeFolder): no other start can be replacing it at the same time. A folder
    // at `path` is left alone.
    Taken takeReplacing(const std::string& path);
    // Locks the folder itself (a folder of this user, not a link): whatever stands at the
    // name of a lock file in it, that lock cannot be had twice. publish() has no file then.
    Taken takeFolder(const std::string& folder);
    bool held() const { return fd_.valid(); }
    // Writes `text` into the held file, in place of what it held: who holds the lock and
    // where it answers, for the starts that find it taken. False when not held or not written.
    bool publish(std::string_view text);
    // What the holder of the lock at `path` published; nothing when there is no such file,
    // it is not a regular file of this user, or it cannot be read. At most 4 KiB.
    static std::optional<std::string> published(const std::string& path);
    // The process that holds the lock on the file or folder at `path` now, as the system's
    // table of locks (`procRoot`/locks) tells; nothing when nobody holds it. Unlike what
    // was published, never a process that has ended: the file outlives its holder.
    static std::optional<pid_t> holder(const std::string& path, const std::string& procRoot = "/proc");
    // Lets it go (the process's end does too).
    void release() { fd_.reset(); }

private:
    Descriptor fd_;
};

} // namespace vistrel::os::ipc
