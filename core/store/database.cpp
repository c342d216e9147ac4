/*
 * Opens the settings database and brings its tables up to date before handing it out. Each way of
 * opening wraps a connection in a DatabaseQueue, runs the shared Migrator on it and returns an
 * AppDatabase holding the queue and the identifiers applied by that call. The migrator keeps the
 * names of finished migrations in a table of its own and compares them with the registered list. A
 * connection must therefore pass through migration before the tables are used.
 */
#include "core/store/database.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include <fmt/format.h>

namespace vistrel {

// path_ has to read connection_, because the parameter is already moved from; this needs
// connection_ to be declared before path_. The null test in the initialiser is needed since the
// throw comes only in the body.
DatabaseQueue::DatabaseQueue(std::unique_ptr<SQLite::Database> connection)
    : connection_(std::move(connection)), path_(connection_ ? connection_->getFilename() : std::string()) {
    if (!connection_) throw DatabaseError("no database connection");
    if (path_.empty()) path_ = ":memory:";
}

void Migrator::registerMigration(std::string identifier, Body body) {
    // Registration order is the order in which migrate runs the bodies, so a migration must follow
    // those it builds on.
    migrations_.emplace_back(std::move(identifier), std::move(body));
}

namespace {

bool bookkeepingExists(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, Migrator::kTableName);
    return query.executeStep();
}

std::vector<std::string> recordedIdentifiers(SQLite::Database& db) {
    std::vector<std::string> ids;
    // A new database has no bookkeeping table yet, and selecting from it would throw, so nothing
    // is reported as applied.
    if (!bookkeepingExists(db)) return ids;
    SQLite::Statement query(db, fmt::format("SELECT identifier FROM {} ORDER BY rowid", Migrator::kTableName));
    while (query.executeStep()) ids.push_back(query.getColumn(0).getString());
    return ids;
}

} // namespace

std::vector<std::string> Migrator::appliedMigrations(DatabaseQueue& queue) {
    return queue.read([](SQLite::Database& db) { return recordedIdentifiers(db); });
}

std::vector<std::string> Migrator::migrate(DatabaseQueue& queue) const {
    std::vector<std::string> appliedNow;
    // A read first, so that an up-to-date file sees no write at all.
    const auto recorded = appliedMigrations(queue);
    for (const auto& [identifier, body] : migrations_) {
        if (std::find(recorded.begin(), recorded.end(), identifier) != recorded.end()) continue;
        queue.write([&, &id = identifier, &run = body](SQLite::Database& db) {
            db.exec(fmt::format("CREATE TABLE IF NOT EXISTS {} (identifier TEXT NOT NULL PRIMARY KEY)", kTableName));
            // Checked again inside the write transaction: another process may have run it.
            SQLite::Statement seen(db, fmt::format("SELECT 1 FROM {} WHERE identifier = ?", kTableName));
            seen.bind(1, id);
            // Leaves the lambda, not the loop: the next migration is still considered, and this
            // one stays out of the returned list.
            if (seen.executeStep()) return;
            run(db);
            // Recorded after the body, so a body that throws is not marked as done.
            SQLite::Statement record(db, fmt::format("INSERT INTO {} (identifier) VALUES (?)", kTableName));
            record.bind(1, id);
            record.exec();
            appliedNow.push_back(id);
        });
    }
    return appliedNow;
}

const Migrator& AppDatabase::migrator() {
    // Built on the first call and shared afterwards; initialisation of a local static is
    // thread-safe.
    static const Migrator kMigrator = [] {
        Migrator m;
        // The identifier is stored in migrated files. Renaming it would run the body again there,
        // and its plain CREATE TABLE statements would fail on the existing tables.
        m.registerMigration("v1", [](SQLite::Database& db) {
            db.exec("CREATE TABLE app_settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
            for (const char* table : {"display_profile", "display_layout", "virtual_screen", "stream_config"})
                db.exec(std::string("CREATE TABLE ") + table + " (key TEXT PRIMARY KEY NOT NULL, json TEXT NOT NULL)");
            // AUTOINCREMENT keeps SQLite from reusing the ids of deleted rows, so a later entry
            // gets a higher id.
            db.exec("CREATE TABLE display_journal ("
                    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "kind TEXT NOT NULL, "
                    "display TEXT NOT NULL, "
                    "detail TEXT NOT NULL, "
                    "backup BLOB, "
                    "date REAL NOT NULL)");
        });
        return m;
    }();
    return kMigrator;
}

AppDatabase AppDatabase::open(const std::string& path, int busyTimeoutMs) {
    std::unique_ptr<SQLite::Database> connection;
    try {
        connection = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                        busyTimeoutMs);
        // SQLite reads the header lazily; reading the schema now makes a file that is
        // not a database fail here, before any pragma or transaction could write to it.
        SQLite::Statement probe(*connection, "SELECT count(*) FROM sqlite_master");
        // The probe is destroyed at the end of this block, so its read is finished before the
        // migration begins.
        probe.executeStep();
    } catch (const SQLite::Exception& e) {
        throw DatabaseError(fmt::format("cannot open the settings database at {}: {}", path, e.what()));
    }
    auto queue = std::make_shared<DatabaseQueue>(std::move(connection));
    // Kept apart from the first block so that the message tells a file that cannot be opened from
    // one whose migration failed.
    try {
        auto applied = migrator().migrate(*queue);
        return AppDatabase(std::move(queue), std::move(applied));
    } catch (const DatabaseError& e) {
        throw DatabaseError(fmt::format("cannot prepare the settings database at {}: {}", path, e.what()));
    }
}

// For a connection the caller has already set up; errors from the migration pass through without a
// path added.
AppDatabase AppDatabase::open(std::shared_ptr<DatabaseQueue> queue) {
    if (!queue) throw DatabaseError("no database connection");
    auto applied = migrator().migrate(*queue);
    return AppDatabase(std::move(queue), std::move(applied));
}

// Each call opens a separate, empty database that lasts as long as its connection. SQLite errors
// become DatabaseError, as in the path version.
AppDatabase AppDatabase::inMemory() {
    try {
        auto connection = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        return open(std::make_shared<DatabaseQueue>(std::move(connection)));
    } catch (const SQLite::Exception& e) {
        throw DatabaseError(e.what());
    }
}

} // namespace vistrel
