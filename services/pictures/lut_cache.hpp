#pragma once
// The process's loaded lookup tables, by path. A table that loads is kept for the whole
// run (a file changed later keeps its first table until the program restarts). A path that
// fails is remembered with the file's modification time and size, so that a broken or
// missing table is not read again at every frame or slider tick; it is tried again once the
// file changes (or appears). Only regular files up to kMaxBytes are read.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/pictures/cube_lut.hpp"
#include "os/common/regular_file.hpp"

namespace vistrel {

class LutCache {
public:
    // A 64³ table is about 8 MB of text; four times that leaves room for wide formatting.
    static constexpr std::int64_t kMaxBytes = 32 * 1024 * 1024;

    static LutCache& shared();

    // The table of `path`, or null when it cannot be had. Main thread.
    std::shared_ptr<const CubeLUT> lut(const std::string& path);

    // Times a file was read from disk (for tests and the log).
    int reads() const { return reads_; }

private:
    std::map<std::string, std::shared_ptr<const CubeLUT>> loaded_;
    // Failed paths with the stamp seen then (none: there was no regular file).
    std::map<std::string, std::optional<os::FileStamp>> failed_;
    int reads_ = 0;
};

} // namespace vistrel
