/*
 * Turns the outcome of reading an owner's file into a record with a reason fit for the log, and
 * gets a bad record out of the way. Reading moves nothing: setRecordAside is a separate call, to
 * which the caller can pass the reason.
 */
#include "os/common/runtime_record.hpp"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "core/common/log.hpp"
#include "os/common/private_file.hpp"

namespace vistrel::os {

RuntimeRecord readRuntimeRecord(const std::string& path, std::size_t maxBytes) {
    RuntimeRecord record;
    // The write rule lets others read the record: mode 0644 is accepted, 0664 is not.
    OwnFile file = readOwnFile(path, OthersMayNot::write, maxBytes);
    switch (file.status) {
    case OwnFile::Status::found:
        record.status = RuntimeRecord::Status::found;
        record.bytes = std::move(file.bytes);
        break;
    case OwnFile::Status::notFound: record.status = RuntimeRecord::Status::missing; break;
    case OwnFile::Status::notPrivate:
        record.status = RuntimeRecord::Status::unreadable;
        record.why = "not a regular file of this user that only it may write, or larger than " +
                     std::to_string(maxBytes) + " bytes";
        break;
    case OwnFile::Status::failed:
        record.status = RuntimeRecord::Status::unreadable;
        record.why = "it could not be read";
        break;
    }
    return record;
}

bool setRecordAside(const std::string& path, const std::string& why) {
    const std::string aside = path + ".unreadable";
    // rename() moves a link itself, never what it points at.
    if (::rename(path.c_str(), aside.c_str()) == 0) {
        log::error("runtime record %s set aside as %s: %s", path, aside, why);
        return true;
    }
    if (errno == ENOENT) return true;
    // A second try after a rename that failed for some reason other than a missing file; a record
    // that has vanished by now counts as removed.
    const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    log::error("runtime record %s %s: %s", path, removed ? "removed" : "could not be moved aside", why);
    return removed;
}

} // namespace vistrel::os
