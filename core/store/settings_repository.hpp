#pragma once
// The application settings in the app_settings table: one row per field, value as text.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/records/app_settings.hpp"
#include "core/store/database.hpp"

namespace vistrel {

// Single rows, inside a transaction the caller already runs. Both throw SQLite errors.
namespace AppSettingsStore {
// The row's value, or `fallback` when there is no row.
std::string get(SQLite::Database& db, std::string_view key, std::string_view fallback);
// Inserts the row or replaces its value.
void set(SQLite::Database& db, std::string_view key, std::string_view value);
// Every row (key, value) in key order, also rows of keys the record does not know
// (for copying settings out as they are stored).
std::vector<std::pair<std::string, std::string>> all(SQLite::Database& db);
} // namespace AppSettingsStore

class SettingsRepository {
public:
    explicit SettingsRepository(std::shared_ptr<DatabaseQueue> dbQueue);

    // The whole record in one read transaction; texts that do not decode give their
    // field's default. Throws DatabaseError.
    AppSettings load() const;
    // All 22 rows in one write transaction: all written or none. Rows with other keys
    // are left alone. Throws DatabaseError.
    void update(const AppSettings& settings) const;

private:
    std::shared_ptr<DatabaseQueue> queue_;
};

} // namespace vistrel
