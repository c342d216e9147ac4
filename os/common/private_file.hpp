#pragma once
// Small files only their owner may touch: written whole and atomically (a temporary file of
// mode 0600, synced, then renamed over the old one), and read back only when they are
// regular files of this user that others have no rights to.

#include <cstddef>
#include <string>
#include <string_view>

namespace vistrel::os {

struct OwnFile {
    enum class Status {
        found,
        notFound,
        notPrivate, // a link, not a regular file, another user's, too open or too large
        failed,
    };
    Status status = Status::failed;
    std::string bytes;
};

// What others may not have: `write` refuses a file others can write, `any` one they can
// so much as read.
enum class OthersMayNot { write, any };

OwnFile readOwnFile(const std::string& path, OthersMayNot rule, std::size_t maxBytes);
// True when the whole text is on disk under `path`.
bool writePrivateFile(const std::string& path, std::string_view bytes);
// Removes the file; true when it is gone (or was never there).
bool removeFile(const std::string& path);

} // namespace vistrel::os
