#pragma once
// The settings database: one SQLite connection per process, reached through a serial
// queue that runs one unit of work at a time, each inside its own transaction.
// The file's location is the caller's business; nothing here touches the file system
// except SQLite itself.

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

namespace vistrel {

// Every failure of the storage layer reaches callers as this one type.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one connection and its serialisation. Units of work must not call back into
// the queue (SQLite has no nested transactions); doing so throws DatabaseError.
class DatabaseQueue {
public:
    // Takes ownership of an open connection.
    explicit DatabaseQueue(std::unique_ptr<SQLite::Database> connection);

    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // Runs `work(connection)` inside one read transaction and returns its result.
    template <typename Work>
    auto read(Work&& work) -> std::invoke_result_t<Work, SQLite::Database&> {
        return run(SQLite::TransactionBehavior::DEFERRED, std::forward<Work>(work));
    }

    // Runs `work(connection)` inside one write transaction; an exception from `work`
    // rolls everything back.
    template <typename Work>
    auto write(Work&& work) -> std::invoke_result_t<Work, SQLite::Database&> {
        return run(SQLite::TransactionBehavior::IMMEDIATE, std::forward<Work>(work));
    }

    // The file the connection was opened on (":memory:" for an in-memory database).
    const std::string& path() const { return path_; }

private:
    template <typename Work>
    auto run(SQLite::TransactionBehavior behavior, Work&& work) -> std::invoke_result_t<Work, SQLite::Database&> {
        std::unique_lock lock(mutex_);
        if (busy_) throw DatabaseError("database work started from inside another unit of database work");
        busy_ = true;
        struct Release {
            bool& flag;
            ~Release() { flag = false; }
        } release{busy_};
        try {
            SQLite::Transaction transaction(*connection_, behavior);
            if constexpr (std::is_void_v<std::invoke_result_t<Work, SQLite::Database&>>) {
                work(*connection_);
                transaction.commit();
            } else {
                auto result = work(*connection_);
                transaction.commit();
                return result;
            }
        } catch (const SQLite::Exception& e) {
            throw DatabaseError(e.what());
        }
    }

    std::recursive_mutex mutex_; // recursive so that re-entry reports instead of deadlocking
    bool busy_ = false;
    std::unique_ptr<SQLite::Database> connection_;
    std::string path_;
};

// Runs registered migrations in registration order, each not yet recorded one in its
// own write transaction together with the record of its identifier.
class Migrator {
public:
    using Body = std::function<void(SQLite::Database&)>;

    // The bookkeeping table: one TEXT primary-key column with the identifier.
    static constexpr const char* kTableName = "schema_migrations";

    void registerMigration(std::string identifier, Body body);

    // Returns the identifiers applied by this call (empty when all were recorded).
    std::vector<std::string> migrate(DatabaseQueue& queue) const;

    // Identifiers already recorded in the file.
    static std::vector<std::string> appliedMigrations(DatabaseQueue& queue);

private:
    std::vector<std::pair<std::string, Body>> migrations_;
};

// The open settings database. A small value: copies share the one connection queue.
class AppDatabase {
public:
    // The six tables of migration "v1", in creation order.
    static constexpr const char* kSettingsTable = "app_settings";
    static constexpr const char* kJournalTable = "display_journal";

    // Opens (creating when missing) the SQLite file at `path`, checks that it is a
    // SQLite database before anything is written to it, then runs the migrations.
    // Throws DatabaseError with a message naming the path; a file that is not a
    // database is left exactly as it was. While another process holds the file locked,
    // each statement waits up to `busyTimeoutMs` before it fails.
    static AppDatabase open(const std::string& path, int busyTimeoutMs = kDefaultBusyTimeoutMs);
    static constexpr int kDefaultBusyTimeoutMs = 1000;

    // Runs the same migrations on an already open queue (in-memory databases for tests).
    static AppDatabase open(std::shared_ptr<DatabaseQueue> queue);
    // A fresh, migrated in-memory database.
    static AppDatabase inMemory();

    // The runner holding the single migration "v1".
    static const Migrator& migrator();

    const std::shared_ptr<DatabaseQueue>& dbQueue() const { return queue_; }
    // What the open ran: {"v1"} on a new file, empty afterwards.
    const std::vector<std::string>& appliedAtOpen() const { return appliedAtOpen_; }

private:
    AppDatabase(std::shared_ptr<DatabaseQueue> queue, std::vector<std::string> applied)
        : queue_(std::move(queue)), appliedAtOpen_(std::move(applied)) {}

    std::shared_ptr<DatabaseQueue> queue_;
    std::vector<std::string> appliedAtOpen_;
};

} // namespace vistrel
