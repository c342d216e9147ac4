/*
 * Exercises opening the application database and the queue that serialises access to it. The file
 * tests work on a path inside a TempFolder: they open it through AppDatabase, then check the
 * schema and the recorded migrations through the queue, or look at the raw file when the open is
 * meant to fail. TempFolder is declared first in them, so connections close before the folder is
 * removed. The last test needs no file and uses an in-memory database to check rollback and nested
 * use of the queue.
 */
#include <gtest/gtest.h>

#include <set>

#include <SQLiteCpp/Statement.h>

#include "core/store/database.hpp"
#include "tests/core/store/temp_folder.hpp"

using namespace vistrel;
using vistrel::test::TempFolder;

namespace {

// Collects every table in the file, SQLite's internal ones and the migrator's included, so a
// caller comparing against the application's tables has to erase those first.
std::set<std::string> tableNames(DatabaseQueue& queue) {
    return queue.read([](SQLite::Database& db) {
        std::set<std::string> names;
        SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
        while (q.executeStep()) names.insert(q.getColumn(0).getString());
        return names;
    });
}

// (column name, declared type, not null, primary key) of a table.
std::vector<std::tuple<std::string, std::string, int, int>> columns(DatabaseQueue& queue, const std::string& table) {
    return queue.read([&table](SQLite::Database& db) {
        std::vector<std::tuple<std::string, std::string, int, int>> out;
        SQLite::Statement q(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
        q.bind(1, table);
        while (q.executeStep())
            out.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getInt(),
                             q.getColumn(3).getInt());
        return out;
    });
}

const std::set<std::string> kSixTables{"app_settings",   "display_profile", "display_layout",
                                       "virtual_screen", "stream_config",   "display_journal"};

} // namespace

TEST(AppDatabase, FirstOpenCreatesTheSixTablesAndRecordsV1) {
    TempFolder dir;
    auto db = AppDatabase::open(dir.file("vistrel.db"));
    EXPECT_EQ(db.appliedAtOpen(), std::vector<std::string>{"v1"});
    EXPECT_EQ(Migrator::appliedMigrations(*db.dbQueue()), std::vector<std::string>{"v1"});

    auto names = tableNames(*db.dbQueue());
    names.erase("sqlite_sequence"); // SQLite's own, made for the AUTOINCREMENT journal
    names.erase(Migrator::kTableName);
    EXPECT_EQ(names, kSixTables);

    using Col = std::tuple<std::string, std::string, int, int>;
    EXPECT_EQ(columns(*db.dbQueue(), "app_settings"),
              (std::vector<Col>{{"key", "TEXT", 1, 1}, {"value", "TEXT", 1, 0}}));
    for (const char* table : {"display_profile", "display_layout", "virtual_screen", "stream_config"})
        EXPECT_EQ(columns(*db.dbQueue(), table), (std::vector<Col>{{"key", "TEXT", 1, 1}, {"json", "TEXT", 1, 0}}))
            << table;
    // SQLite reports 0 for "notnull" on id because the flag reflects a declared NOT NULL, not the
    // primary key. The 0 on backup is meaningful: an entry may have none.
    EXPECT_EQ(columns(*db.dbQueue(), "display_journal"),
              (std::vector<Col>{{"id", "INTEGER", 0, 1},
                                {"kind", "TEXT", 1, 0},
                                {"display", "TEXT", 1, 0},
                                {"detail", "TEXT", 1, 0},
                                {"backup", "BLOB", 0, 0},
                                {"date", "REAL", 1, 0}}));
}

TEST(AppDatabase, SecondOpenRunsNothingAndKeepsTheData) {
    TempFolder dir;
    const auto path = dir.file("vistrel.db");
    {
        // The inner scope destroys the first AppDatabase before the path is opened again, so the
        // second open has to find both the row and the migration record in the file.
        auto db = AppDatabase::open(path);
        db.dbQueue()->write([](SQLite::Database& c) {
            c.exec("INSERT INTO app_settings (key, value) VALUES ('displays_osd', '0')");
        });
    }
    auto again = AppDatabase::open(path);
    EXPECT_TRUE(again.appliedAtOpen().empty());
    EXPECT_EQ(Migrator::appliedMigrations(*again.dbQueue()), std::vector<std::string>{"v1"});
    auto value = again.dbQueue()->read([](SQLite::Database& c) {
        return c.execAndGet("SELECT value FROM app_settings WHERE key = 'displays_osd'").getString();
    });
    EXPECT_EQ(value, "0");
}

TEST(AppDatabase, AFileThatIsNotADatabaseFailsAndStaysUntouched) {
    std::string noise(8192, '\0');
    // A fixed seed gives the same noise on every run, so a failure can be repeated. Unsigned
    // arithmetic wraps modulo 2^32: the first step gives 3554416254, and shifting that right by 16
    // gives 54236, whose low byte 0xDC becomes the first character.
    unsigned state = 12345;
    for (auto& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    // The text is 25 bytes, shorter than SQLite's 100-byte header, while the noise is long enough
    // to hold a full header and more. Both must be refused in the same way.
    const std::string contents[] = {"my notes, not a database\n", noise};
    for (const auto& bytes : contents) {
        TempFolder dir;
        const auto path = dir.file("vistrel.db");
        test::writeBytes(path, bytes);
        try {
            AppDatabase::open(path);
            // ADD_FAILURE does not leave the function, so the checks on the file's bytes and the
            // folder's entries still run after an unexpected success.
            ADD_FAILURE() << "opened a file that is not a database";
        } catch (const DatabaseError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find("not a database"), std::string::npos) << message;
        }
        EXPECT_EQ(test::readBytes(path), bytes);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"vistrel.db"}); // no journal or WAL files beside it
    }
}

TEST(AppDatabase, AMissingFolderFailsWithTheError) {
    TempFolder dir;
    // SQLite can create a missing file but not a missing parent folder.
    EXPECT_THROW(AppDatabase::open(dir.file("missing/vistrel.db")), DatabaseError);
}

TEST(AppDatabase, AFailedMigrationLeavesNoneOfItsTables) {
    TempFolder dir;
    const auto path = dir.file("vistrel.db");
    {
        // A clashing table made by something else, without "v1" recorded.
        SQLite::Database other(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        other.exec("CREATE TABLE app_settings (name TEXT)");
    }
    EXPECT_THROW(AppDatabase::open(path), DatabaseError);

    // Looks at the file directly and read-only, since going through AppDatabase::open would
    // attempt the migration again. app_settings is left out of the list because the clashing table
    // of that name was there beforehand.
    SQLite::Database check(path, SQLite::OPEN_READONLY);
    SQLite::Statement q(check, "SELECT count(*) FROM sqlite_master WHERE name IN "
                               "('display_profile', 'display_layout', 'virtual_screen', 'stream_config', 'display_journal')");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 0);
    SQLite::Statement recorded(check, "SELECT count(*) FROM sqlite_master WHERE name = ?");
    recorded.bind(1, Migrator::kTableName);
    ASSERT_TRUE(recorded.executeStep());
    // Even the migrator's own table must be absent, so creating it has to be undone together with
    // the failed migration.
    EXPECT_EQ(recorded.getColumn(0).getInt(), 0);
}

TEST(DatabaseQueue, AFailingWriteRollsBackAndReentryIsRefused) {
    auto db = AppDatabase::inMemory();
    auto& queue = *db.dbQueue();
    // The first insert is valid by itself. A count of 0 afterwards shows that the whole callback
    // is one transaction, not one per statement.
    EXPECT_THROW(queue.write([](SQLite::Database& c) {
        c.exec("INSERT INTO app_settings (key, value) VALUES ('a', '1')");
        c.exec("INSERT INTO app_settings (key, value) VALUES ('b', NULL)"); // NOT NULL
    }),
                 DatabaseError);
    EXPECT_EQ(queue.read([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM app_settings").getInt(); }),
              0);

    // The inner read runs on the thread that is already inside the write. It has to throw instead
    // of waiting for itself, and the error travels out through the outer write.
    EXPECT_THROW(queue.write([&queue](SQLite::Database&) { queue.read([](SQLite::Database&) {}); }), DatabaseError);
    // The queue is usable afterwards.
    EXPECT_NO_THROW(queue.read([](SQLite::Database& c) { c.execAndGet("SELECT 1"); }));
}
