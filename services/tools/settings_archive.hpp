#pragma once
// The settings archive: the display settings rows and the four per-key tables of the
// display store in one JSON document, to move to another machine or keep as a backup;
// and reading such a document back into the database. The HTTP token and the undo
// journal are not part of it. Main thread; the database calls are synchronous.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/store/database.hpp"

namespace vistrel {

class SettingsViewModel;

namespace DisplaySettingsArchive {

inline constexpr std::string_view kFormat = "vistrel-displays";
inline constexpr int kVersion = 1;
// The name the save panel suggests.
inline constexpr std::string_view kFileName = "Vistrel Displays.json";

// A settings key the archive carries: "displays_…", "display_…" or "keep_awake_displays…".
bool carries(std::string_view key);

// The archive as UTF-8 text: format word, version, settings, profiles, layouts, virtual
// screens and pictures, pretty-printed with every object's members sorted. Rows that do not
// decode are left out. Throws DatabaseError, also when there is no database.
std::string exportArchive(const std::optional<AppDatabase>& database);

// Writes the archive into the database, adding to what is stored (a key it holds replaces
// the stored row of that key). Everything is written in one transaction: a document that
// does not read completely, a wrong format word or a failing row leaves the database as it
// was and answers false. Afterwards the settings are read again into `settings` (when
// given), so the running program follows them at once; the rest is read at the next start.
bool importArchive(std::string_view bytes, const std::optional<AppDatabase>& database, SettingsViewModel* settings);

// Two-space indentation, one member per line, " : " between name and value, members of
// every object sorted by name.
std::string prettyPrinted(const nlohmann::json& value);

} // namespace DisplaySettingsArchive

} // namespace vistrel
