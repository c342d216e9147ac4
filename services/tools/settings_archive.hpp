#pragma once
// The settings archive: the display settings rows and the four per-key tables of the
// display store in one JSON document, to move to another machine or keep as a backup;
// and reading such a document back into the database. The HTTP token and the undo
// journal are not part of it. Main thread; the database calls are synchronous. The
// document itself (format, printing, what a file must hold) is core/store's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/database.hpp"
#include "core/store/settings_archive_document.hpp"

namespace vistrel {

class SettingsViewModel;

namespace DisplaySettingsArchive {

// The archive as UTF-8 text: format word, version, settings, profiles, layouts, virtual
// screens and pictures, pretty-printed with every object's members sorted. Rows that do not
// decode as their record are left out. Throws DatabaseError, also when there is no database.
std::string exportArchive(const std::optional<AppDatabase>& database);

// Writes the archive into the database, adding to what is stored (a key it holds replaces
// the stored row of that key). The whole file is read and checked first (see read()) and
// everything is written in one transaction: a file that is refused or a failing row leaves
// the database as it was and answers false. Afterwards the settings are read again into
// `settings` (when given), so the running program follows them at once; the rest is read
// at the next start.
bool importArchive(std::string_view bytes, const std::optional<AppDatabase>& database, SettingsViewModel* settings);

// What an import changed that the user should hear of at once, because it acts without
// further asking: the event rules it added (they start programs when displays change), and
// the HTTP endpoint, which follows the settings at once and so now listens on the port
// the file gave.
struct Imported {
    bool ok = false;
    std::size_t eventRulesAdded = 0;  // rules whose id was not among the stored ones
    std::optional<std::int64_t> httpPort; // HTTP was switched on, or moved to another port
};
Imported importArchiveSaying(std::string_view bytes, const std::optional<AppDatabase>& database,
                             SettingsViewModel* settings);

} // namespace DisplaySettingsArchive

} // namespace vistrel
