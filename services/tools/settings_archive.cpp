/*
 * Turns the settings rows and the four per-key display tables into one JSON text, and puts such a
 * text back into the database. Both directions go through the database's queue: the export
 * collects the settings in one read and then loads the tables through a store, while the import
 * parses the whole text before it opens its single write. The two import functions share
 * writeDocument() and differ in what they tell the caller. The one that reports changes compares
 * the settings before and after the write, so its first copy has to be taken before anything is
 * stored.
 */
#include "services/tools/settings_archive.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "core/common/json.hpp"
#include "core/layout/display_layout.hpp"
#include "core/model/display_profile.hpp"
#include "core/pictures/stream_config.hpp"
#include "core/pictures/virtual_screen.hpp"
#include "core/store/display_store.hpp"
#include "core/store/settings_repository.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel::DisplaySettingsArchive {

using Json = nlohmann::json;
using Table = DisplayStore::Table;

namespace {

// One table's records by key, each in its own JSON; rows that do not decode are left out.
template <typename Record>
Json tableDocuments(const DisplayStore& store, Table table) {
    // Made an object at once: a default Json is null, and an empty table would then be exported as
    // null instead of {}.
    Json documents = Json::object();
    for (const auto& [key, record] : store.load<Record>(table)) documents[key] = record.toJson();
    return documents;
}

} // namespace

std::string exportArchive(const std::optional<AppDatabase>& database) {
    if (!database) throw DatabaseError("the settings database is not open");
    Json settings = Json::object();
    database->dbQueue()->read([&settings](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT key, value FROM app_settings");
        while (query.executeStep()) {
            auto key = query.getColumn(0);
            auto value = query.getColumn(1);
            // The program writes only text; anything else is no setting of this archive.
            if (!key.isText() || !carries(key.getString()) || !value.isText()) continue;
            // The stored text goes in as a JSON string without being parsed, so a value of 12 is
            // written as "12".
            settings[key.getString()] = value.getString();
        }
    });
    const DisplayStore store(database->dbQueue());
    Json archive = {
        {"format", kFormat},
        {"version", kVersion},
        {"settings", settings},
    };
    archive["profiles"] = tableDocuments<DisplayProfile>(store, Table::profile);
    archive["layouts"] = tableDocuments<DisplayLayout>(store, Table::layout);
    archive["virtualScreens"] = tableDocuments<VirtualScreen>(store, Table::virtualScreen);
    archive["streams"] = tableDocuments<StreamConfig>(store, Table::stream);
    return prettyPrinted(archive);
}

namespace {

// Every row of the document in one transaction; false when it was refused or failed.
bool writeDocument(std::string_view bytes, const AppDatabase& database) {
    const auto contents = read(bytes);
    if (!contents) return false;
    try {
        database.dbQueue()->write([&contents](SQLite::Database& db) {
            for (const auto& [key, value] : contents->settings) AppSettingsStore::set(db, key, value);
            for (const auto& [table, key, text] : contents->rows) DisplayStore::saveText(db, text, key, table);
        });
    } catch (const DatabaseError&) {
        // Only a DatabaseError becomes false here; an exception of another type goes on to the
        // caller.
        return false;
    }
    return true;
}

} // namespace

bool importArchive(std::string_view bytes, const std::optional<AppDatabase>& database, SettingsViewModel* settings) {
    if (!database || !writeDocument(bytes, *database)) return false;
    // The answer of reload() is not looked at: true says that the write went through.
    if (settings) settings->reload();
    return true;
}

Imported importArchiveSaying(std::string_view bytes, const std::optional<AppDatabase>& database,
                             SettingsViewModel* settings) {
    Imported imported;
    if (!database) return imported;
    const SettingsRepository repository(database->dbQueue());
    // What the program followed until now: the running settings, else what was stored.
    AppSettings was;
    if (settings) {
        was = settings->settings();
    } else {
        try {
            // If this load fails, `was` keeps its default values and the comparison below is made
            // against those.
            was = repository.load();
        } catch (const DatabaseError&) {
        }
    }
    if (!writeDocument(bytes, *database)) return imported;
    // Stays true even if the settings cannot be read back below; the count is then 0 and the port
    // empty.
    imported.ok = true;
    // Against what it follows from now on.
    std::optional<AppSettings> now;
    if (settings && settings->reload()) {
        now = settings->settings();
    } else {
        try {
            now = repository.load();
        } catch (const DatabaseError&) {
        }
    }
    if (!now) return imported;
    // Compared by id alone: with rules a and b before and b and c after, only c counts. A changed
    // b is not counted, nor is a rule that is gone.
    for (const DisplayEventAction& rule : now->displayEventActions) {
        const bool known = std::any_of(was.displayEventActions.begin(), was.displayEventActions.end(),
                                       [&rule](const DisplayEventAction& old) { return old.id == rule.id; });
        if (!known) ++imported.eventRulesAdded;
    }
    // With HTTP on before and after, port 8000 to 8001 is reported and 8000 to 8000 is not. Off to
    // on is reported whatever the port, and HTTP off afterwards never is.
    if (now->displaysHTTPEnabled && (!was.displaysHTTPEnabled || was.displaysHTTPPort != now->displaysHTTPPort))
        imported.httpPort = now->displaysHTTPPort;
    return imported;
}

} // namespace vistrel::DisplaySettingsArchive
