#include "os/common/regular_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel::os {

namespace {

FileStamp stampOf(const struct stat& st) {
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_size)};
}

} // namespace

std::optional<FileStamp> regularFileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stampOf(st);
}

FileRead readRegularFile(const std::string& path, std::int64_t maxBytes) {
    FileRead result;
    struct stat st {};
    // Checked before opening: opening a FIFO for reading would wait for a writer.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return result;
    result.stamp = stampOf(st);
    if (st.st_size > maxBytes) return result;
    // Non-blocking in case the path was swapped for a FIFO since the check; checked again
    // on the open file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return result;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > maxBytes) {
        ::close(fd);
        return result;
    }
    result.stamp = stampOf(opened);
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(opened.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // The file may have grown since fstat: read on, within the cap.
            if (static_cast<std::int64_t>(bytes.size()) >= maxBytes) {
                char extra;
                const ssize_t more = ::read(fd, &extra, 1);
                if (more > 0) { // over the cap
                    ::close(fd);
                    return result;
                }
                break;
            }
            bytes.resize(std::min<std::size_t>(bytes.size() * 2 + 4096, static_cast<std::size_t>(maxBytes)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    result.bytes = std::move(bytes);
    return result;
}

} // namespace vistrel::os
