/*
 * Copies the user-process entries out of the utmpx database, whose read position is shared by the
 * whole process, so calls must not overlap across threads.
 */
#include "os/process/login_records.hpp"

#include <utmpx.h>

namespace vistrel::os::process {
namespace {

// A field that fills its array has no closing NUL, so the scan also stops at size.
std::string fromFixed(const char* bytes, std::size_t size) {
    std::size_t n = 0;
    while (n < size && bytes[n] != '\0') ++n;
    return std::string(bytes, n);
}

} // namespace

std::vector<LoginEntry> loginRecords() {
    std::vector<LoginEntry> out;
    setutxent();
    while (const utmpx* entry = getutxent()) {
        if (entry->ut_type != USER_PROCESS) continue;
        out.push_back({fromFixed(entry->ut_line, sizeof entry->ut_line), fromFixed(entry->ut_user, sizeof entry->ut_user),
                       static_cast<std::int64_t>(entry->ut_tv.tv_sec)});
    }
    endutxent();
    return out;
}

} // namespace vistrel::os::process
