#pragma once
// Reading a small data file named by stored or imported settings (a lookup table): only a
// regular file, never a path that could block the reader (a FIFO, a device, a socket), and
// never more than a size cap.

#include <cstdint>
#include <optional>
#include <string>

namespace vistrel::os {

// What identifies one version of a file: its modification time and size.
struct FileStamp {
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file at `path` (links followed); nothing for anything else or
// when it cannot be read. Never opens the file.
std::optional<FileStamp> regularFileStamp(const std::string& path);

struct FileRead {
    std::optional<std::string> bytes; // nothing: not read (missing, not regular, too big, error)
    std::optional<FileStamp> stamp;   // the stamp seen, when there was a file to stamp
};

// The whole file when it is a regular file of at most `maxBytes` bytes.
FileRead readRegularFile(const std::string& path, std::int64_t maxBytes);

} // namespace vistrel::os
