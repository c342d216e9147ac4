/*
 * Moves AppSettings to and from app_settings as text rows. SettingsRepository opens the
 * transaction on the queue, and the AppSettingsStore functions run single statements on the
 * connection they are handed, so they never start a transaction themselves.
 */
#include "core/store/settings_repository.hpp"

#include <SQLiteCpp/Statement.h>

namespace vistrel {

namespace AppSettingsStore {

std::string get(SQLite::Database& db, std::string_view key, std::string_view fallback) {
    SQLite::Statement query(db, "SELECT value FROM app_settings WHERE key = ?");
    query.bind(1, std::string(key));
    // The fallback covers only a missing row; a stored empty text is returned as it is.
    if (!query.executeStep()) return std::string(fallback);
    return query.getColumn(0).getString();
}

void set(SQLite::Database& db, std::string_view key, std::string_view value) {
    SQLite::Statement upsert(db,
                             "INSERT INTO app_settings (key, value) VALUES (?, ?)\n"
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    upsert.bind(1, std::string(key));
    upsert.bind(2, std::string(value));
    upsert.exec();
}

std::vector<std::pair<std::string, std::string>> all(SQLite::Database& db) {
    std::vector<std::pair<std::string, std::string>> rows;
    SQLite::Statement query(db, "SELECT key, value FROM app_settings ORDER BY key");
    while (query.executeStep()) rows.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
    return rows;
}

} // namespace AppSettingsStore

SettingsRepository::SettingsRepository(std::shared_ptr<DatabaseQueue> dbQueue) : queue_(std::move(dbQueue)) {
    if (!queue_) throw DatabaseError("no database connection");
}

AppSettings SettingsRepository::load() const {
    return queue_->read([](SQLite::Database& db) {
        // fromRows looks up its values through this callback, passing the text to use when a row
        // is missing. All lookups share one read transaction, so they see the same state of the
        // table.
        return AppSettings::fromRows([&db](std::string_view key, const std::string& missingText) {
            return AppSettingsStore::get(db, key, missingText);
        });
    });
}

void SettingsRepository::update(const AppSettings& settings) const {
    // Encoded before the transaction starts, so the write lock is not held meanwhile.
    const auto rows = settings.toRows();
    queue_->write([&rows](SQLite::Database& db) {
        for (const auto& [key, text] : rows) AppSettingsStore::set(db, key, text);
    });
}

} // namespace vistrel
