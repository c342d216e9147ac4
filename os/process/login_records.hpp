#pragma once
// The system's login records (utmp): who is logged in on which line, since when.

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel::os::process {

// One user-process entry.
struct LoginEntry {
    std::string line;
    std::string user;
    std::int64_t loginSeconds = 0; // since 1970, whole seconds
};

// The user-process entries, in the records' order; empty when they cannot be read.
std::vector<LoginEntry> loginRecords();

} // namespace vistrel::os::process
