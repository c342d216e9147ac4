#pragma once
// Where the settings database lives and the process's one attempt to open it.

#include <optional>
#include <string>

#include "core/store/database.hpp"

namespace vistrel {

namespace AppDatabaseLocation {
inline constexpr const char* kFileName = "vistrel.db";
// <data folder>/vistrel.db ($XDG_DATA_HOME/com.qelvora.vistrel/vistrel.db). Makes sure
// the folder exists; a failure to create it is not reported here, the open that
// follows fails and says so.
std::string productionPath();
} // namespace AppDatabaseLocation

// The outcome of opening the production database: the database, or the error.
struct OpenedDatabase {
    std::optional<AppDatabase> database;
    std::string path;
    std::string error; // empty on success

    bool ok() const { return database.has_value(); }
};

// Opens the database file at `path` (made 0600 first). The composition root opens the
// production database once and keeps the outcome for the rest of the run (a failed open
// is not retried); every user of the database takes `database` when present and runs
// without persistence otherwise.
OpenedDatabase openDatabase(const std::string& path);

} // namespace vistrel
