#pragma once
// Records the program leaves in the runtime folder for a later process: the reconnect
// watcher, or the next start after a crash (the places of displays switched off, the colour
// tables a run changed). A crash leaves them as they were, so the reader takes nothing on
// trust: only a regular file of this user that nobody else may write, of bounded size, is
// read; one that is anything else, or whose text turns out to be no record, is moved aside
// once (with a log line) so that no later start reads it again.

#include <cstddef>
#include <string>

namespace vistrel::os {

struct RuntimeRecord {
    enum class Status {
        found,      // `bytes` holds the text
        missing,
        unreadable, // a link, not a regular file, another user's, open to others, too large, a read error
    };
    Status status = Status::missing;
    std::string bytes;
    std::string why; // for unreadable: what is wrong with it, for the log
};

// Reads the record without following a link, checking owner, rights and size before reading.
RuntimeRecord readRuntimeRecord(const std::string& path, std::size_t maxBytes);

// Moves an unreadable record to "<path>.unreadable" (replacing an earlier one of that name)
// and logs it with `why`; removes it where it cannot be moved. True when `path` is gone.
bool setRecordAside(const std::string& path, const std::string& why);

} // namespace vistrel::os
