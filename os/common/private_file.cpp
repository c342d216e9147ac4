/*
 * Reads and replaces small files of this user. Reading checks the open descriptor, not the path,
 * so that the file checked is the file read. Writing fills a sibling named with ".new" and renames
 * it, which leaves the old content in place until the new one is complete.
 */
#include "os/common/private_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel::os {

OwnFile readOwnFile(const std::string& path, OthersMayNot rule, std::size_t maxBytes) {
    OwnFile result;
    // Not blocking: opening a FIFO for reading would wait for a writer (it is refused below,
    // as anything but a regular file is); a regular file reads the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link, so that
        // case is told apart from a plain error.
        result.status = errno == ENOENT ? OwnFile::Status::notFound
                        : errno == ELOOP ? OwnFile::Status::notPrivate
                                         : OwnFile::Status::failed;
        return result;
    }
    struct stat st {};
    // Mode 0644 passes under write (0644 & 022 is 0) but not under any (0644 & 077 is 044).
    const mode_t forbidden = rule == OthersMayNot::any ? 077 : 022;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & forbidden) != 0 ||
        static_cast<std::size_t>(st.st_size) > maxBytes) {
        ::close(fd);
        result.status = OwnFile::Status::notPrivate;
        return result;
    }
    result.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    bool ok = true;
    while (got < result.bytes.size()) {
        const ssize_t n = ::read(fd, result.bytes.data() + got, result.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The file may have shrunk since fstat: the bytes that came are kept and still count as found.
    result.bytes.resize(got);
    result.status = ok ? OwnFile::Status::found : OwnFile::Status::failed;
    if (!ok) result.bytes.clear();
    return result;
}

bool writePrivateFile(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The umask may have cut the mode given to open; this makes it exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else written += static_cast<std::size_t>(n);
    }
    // The calls stand before "&& ok" so that they run after a failed write too; otherwise the
    // descriptor would stay open.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

} // namespace vistrel::os
