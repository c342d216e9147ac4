/*
 * Takes, labels and inspects flock locks through one open descriptor, fd_. Each take function
 * opens and checks a local descriptor and moves it into fd_ only once the lock is won, so a failed
 * attempt closes it and leaves the object unheld. publish() writes through fd_, while published()
 * and holder() are static and look at a path from outside without locking it. One object holds one
 * lock: the folder lock that takeReplacing() relies on must sit in another InstanceLock, or take()
 * would answer taken at once without touching the file.
 */
#include "os/ipc/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vistrel::os::ipc {

InstanceLock::Taken InstanceLock::take(const std::string& path) {
    if (held()) return Taken::taken;
    if (path.empty()) return Taken::failed;
    // The file stays when the lock goes: removing it would let a third start lock a new
    // file while a second still waits on the old one.
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!fd.valid()) return Taken::failed;
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the file examined is the very one
    // locked below.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return Taken::failed;
    int result = 0;
    do {
        result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return errno == EWOULDBLOCK ? Taken::heldByPeer : Taken::failed;
    fd_ = std::move(fd);
    return Taken::taken;
}

namespace {

InstanceLock::Taken lockNow(int fd) {
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return InstanceLock::Taken::taken;
    return errno == EWOULDBLOCK ? InstanceLock::Taken::heldByPeer : InstanceLock::Taken::failed;
}

} // namespace

InstanceLock::Taken InstanceLock::takeReplacing(const std::string& path) {
    const Taken first = take(path);
    // heldByPeer returns here too, so a file whose lock another process holds is never unlinked.
    if (first != Taken::failed || path.empty()) return first;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return first;
    // A regular file of this user that could not be locked is not in the way: replacing it
    // would change nothing.
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) return first;
    if (::unlink(path.c_str()) != 0) return first;
    return take(path);
}

InstanceLock::Taken InstanceLock::takeFolder(const std::string& folder) {
    if (held()) return Taken::taken;
    if (folder.empty()) return Taken::failed;
    // Read-only is enough for flock, and a directory cannot be opened for writing.
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (!fd.valid()) return Taken::failed;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return Taken::failed;
    const Taken taken = lockNow(fd.get());
    if (taken == Taken::taken) fd_ = std::move(fd);
    return taken;
}

bool InstanceLock::publish(std::string_view text) {
    // The old text goes first, so a failure further down leaves the file empty or cut short.
    if (!held() || ::ftruncate(fd_.get(), 0) != 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        // Explicit offsets ignore the file position; if 4 of 10 bytes go out, the next round
        // writes 6 at offset 4.
        const ssize_t n = ::pwrite(fd_.get(), text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> InstanceLock::published(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // O_NONBLOCK keeps the open from hanging when a FIFO without a writer stands at the path.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (text.size() < sizeof buffer) {
        // Asks only for the room left under the cap: after 4000 bytes, at most 96 more.
        const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer - text.size(), static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::optional<pid_t> InstanceLock::holder(const std::string& path, const std::string& procRoot) {
    if (path.empty()) return std::nullopt;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return std::nullopt;
    char device[64];
    // Builds the table's own spelling of the file: major 0, minor 47, inode 131 gives "00:2f:131".
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", ::major(info.st_dev), ::minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    // Read with plain stdio: the command-line client, which asks this, carries no streams.
    std::FILE* table = std::fopen((procRoot + "/locks").c_str(), "re");
    if (!table) return std::nullopt;
    std::optional<pid_t> found;
    char line[512];
    // "1: FLOCK  ADVISORY  WRITE 4242 00:2f:131 0 EOF"; a line whose second word is "->"
    // is a process waiting for that lock, not holding it.
    while (!found && std::fgets(line, sizeof line, table)) {
        char kind[16], advisory[16], mode[16], file[64];
        long pid = 0;
        // On a waiting line "->" lands in kind and shifts the rest, so %ld meets "WRITE", only 3
        // fields convert and the line is skipped.
        if (std::sscanf(line, "%*s %15s %15s %15s %ld %63s", kind, advisory, mode, &pid, file) != 5) continue;
        if (std::strcmp(kind, "FLOCK") == 0 && std::strcmp(file, device) == 0 && pid > 0)
            found = static_cast<pid_t>(pid);
    }
    std::fclose(table);
    return found;
}

} // namespace vistrel::os::ipc
