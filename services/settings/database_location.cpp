#include "services/settings/database_location.hpp"

#include "core/common/log.hpp"
#include "os/common/paths.hpp"

namespace vistrel {

std::string AppDatabaseLocation::productionPath() {
    const std::string folder = os::dataDirectory();
    os::makeDirectories(folder);
    return folder + "/" + kFileName;
}

OpenedDatabase openDatabase(const std::string& path) {
    OpenedDatabase outcome;
    outcome.path = path;
    // Made 0600 before SQLite opens it (its journals take the file's mode); an older
    // file readable by others is narrowed.
    if (!os::makePrivateFile(outcome.path)) log::error("settings database file could not be made private");
    try {
        outcome.database = AppDatabase::open(outcome.path);
    } catch (const std::exception& e) {
        outcome.error = e.what();
        log::error("settings database unavailable, running without persistence: %s", outcome.error);
    }
    return outcome;
}

} // namespace vistrel
