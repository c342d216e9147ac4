/*
 * Runs a settings model against a real SQLite file in a temporary folder and checks separately
 * what the model holds and what reaches the table. The helpers plant and read rows directly,
 * behind the model's back. A model starts from the defaults and takes over the stored rows only at
 * loadIfNeeded or reload, so the order of load and edit decides what survives. Failures come from
 * SQLite itself: an exclusive lock held by a second connection breaks the load, and a trigger
 * breaks the write. The last test does without the fixture and checks where the production
 * database is made and who may open it.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>

#include "core/common/log.hpp"
#include "core/store/settings_repository.hpp"
#include "services/settings/database_location.hpp"
#include "services/settings/settings_view_model.hpp"

using namespace vistrel;

namespace {

class SettingsViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::Store::shared().setMirrorToStderr(false);
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("vistrel.db").toStdString();
        db = AppDatabase::open(path, /*busyTimeoutMs=*/0); // a locked file fails at once
    }

    int rowCount() {
        return db->dbQueue()->read(
            [](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM app_settings").getInt(); });
    }
    std::string row(const std::string& key) {
        return db->dbQueue()->read([&key](SQLite::Database& c) { return AppSettingsStore::get(c, key, "<none>"); });
    }
    void put(const std::string& key, const std::string& value) {
        db->dbQueue()->write([&](SQLite::Database& c) { AppSettingsStore::set(c, key, value); });
    }

    // Declared before db, so it is destroyed after it: the fixture lets go of the database before
    // the folder is removed.
    QTemporaryDir dir;
    std::string path;
    // Empty until SetUp knows the path. The model takes the same optional, and nullopt there means
    // there is no database at all.
    std::optional<AppDatabase> db;
};

} // namespace

TEST_F(SettingsViewModelTest, LoadsOnceAndTheLoadWritesNothing) {
    put("displays_osd", "0");
    SettingsViewModel model(db);
    // Connected before the load, so the load's own signal is counted.
    QSignalSpy loaded(&model, &SettingsViewModel::settingsChanged);
    EXPECT_FALSE(model.isLoaded());
    EXPECT_EQ(model.settings(), AppSettings::defaults());

    model.loadIfNeeded();
    EXPECT_TRUE(model.isLoaded());
    EXPECT_TRUE(model.isPersisting());
    EXPECT_FALSE(model.settings().displaysOSD);
    // Still only the planted row: the fields without a row took their defaults in memory, and
    // those were not written back.
    EXPECT_EQ(rowCount(), 1);

    // The row now disagrees with the model. If the second call read again, displaysOSD would turn
    // true and a second signal would follow.
    put("displays_osd", "1");
    model.loadIfNeeded(); // reads nothing the second time
    EXPECT_FALSE(model.settings().displaysOSD);
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(SettingsViewModelTest, EachChangeWritesTheWholeRecordAndEqualValuesNothing) {
    SettingsViewModel model(db);
    model.loadIfNeeded();
    QSignalSpy changed(&model, &SettingsViewModel::settingsChanged);

    model.edit([](AppSettings& s) { s.displaysAdvanced = true; });
    EXPECT_EQ(changed.count(), 1);
    // One edited field stores a row for every field, which is what lets a later write make up for
    // one that failed.
    EXPECT_EQ(rowCount(), static_cast<int>(AppSettings::kFieldCount));
    EXPECT_EQ(row("displays_advanced"), "1");

    // An equal record neither notifies nor touches the database.
    db->dbQueue()->write([](SQLite::Database& c) { c.exec("DELETE FROM app_settings"); });
    // The table was emptied just before, so any write would show up as rows.
    model.setSettings(model.settings());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rowCount(), 0);

    // A fresh model on the same file sees the change.
    model.edit([](AppSettings& s) { s.displaysHTTPPort = 9000; });
    // The row for displaysAdvanced was deleted above. The fresh model can only find it because the
    // port edit wrote the whole record again.
    SettingsViewModel next(db);
    next.loadIfNeeded();
    EXPECT_EQ(next.settings(), model.settings());
}

TEST_F(SettingsViewModelTest, ChangesBeforeTheLoadStayInMemoryAndAreReplaced) {
    put("displays_remember", "0");
    SettingsViewModel model(db);
    model.edit([](AppSettings& s) { s.displaysAutomation = true; });
    EXPECT_TRUE(model.settings().displaysAutomation);
    // The one row is the planted one; the edit before the load added none.
    EXPECT_EQ(rowCount(), 1);
    model.loadIfNeeded();
    // The load replaces the record rather than merging into it: displaysAutomation has no row and
    // falls back to its default, and the early edit is gone.
    EXPECT_FALSE(model.settings().displaysAutomation);
    EXPECT_FALSE(model.settings().displaysRemember);
}

TEST_F(SettingsViewModelTest, WithoutADatabaseChangesLiveForTheRunOnly) {
    SettingsViewModel model(std::nullopt);
    model.loadIfNeeded();
    EXPECT_TRUE(model.isLoaded());
    EXPECT_FALSE(model.isPersisting());
    EXPECT_EQ(model.settings(), AppSettings::defaults());
    model.edit([](AppSettings& s) { s.displaysOSD = false; });
    EXPECT_FALSE(model.settings().displaysOSD);
    // There is nothing to read from, so reload reports failure and the edited value stays.
    EXPECT_FALSE(model.reload());
}

TEST_F(SettingsViewModelTest, AFailedLoadNeverLetsTheDefaultsOverwriteStoredRows) {
    AppSettings stored;
    stored.displaysOSD = false;
    stored.displaysHTTPEnabled = true;
    stored.keepAwakeDisplays = {"0610-a032-00000001"};
    SettingsRepository(db->dbQueue()).update(stored);

    // Another process holds the file locked while the settings load.
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    // The lock covers just the loadIfNeeded call. The ROLLBACK comes later on this same thread, so
    // a read that waited for the lock could not succeed; the zero busy timeout makes it fail at
    // once.
    other.exec("BEGIN EXCLUSIVE");
    SettingsViewModel model(db);
    // The log store is shared by the whole process, so only entries after this mark are searched.
    const auto mark = log::Store::shared().lastSequence();
    model.loadIfNeeded();
    other.exec("ROLLBACK");

    EXPECT_TRUE(model.isLoaded());
    EXPECT_FALSE(model.isPersisting());
    EXPECT_EQ(model.settings(), AppSettings::defaults());
    bool logged = false;
    for (const auto& e : log::Store::shared().since(mark))
        logged |= e.level == log::Level::error && e.message.find("settings could not be read") == 0;
    EXPECT_TRUE(logged);

    model.edit([](AppSettings& s) { s.displaysAdvanced = true; });
    EXPECT_TRUE(model.settings().displaysAdvanced);
    // The edit above changed memory only. Had it been written, the defaults would have replaced
    // displaysOSD = false and the keep-awake display.
    EXPECT_EQ(SettingsRepository(db->dbQueue()).load(), stored);

    // Reading again succeeds and brings persistence back.
    EXPECT_TRUE(model.reload());
    EXPECT_TRUE(model.isPersisting());
    EXPECT_EQ(model.settings(), stored);
    // The reload dropped the edit made while nothing was persisted, so it is made again, this time
    // on top of the stored values.
    model.edit([](AppSettings& s) { s.displaysAdvanced = true; });
    auto expected = stored;
    expected.displaysAdvanced = true;
    EXPECT_EQ(SettingsRepository(db->dbQueue()).load(), expected);
}

TEST_F(SettingsViewModelTest, AFailedWriteKeepsTheValueAndTheNextChangeWritesAll) {
    SettingsViewModel model(db);
    model.loadIfNeeded();
    db->dbQueue()->write([](SQLite::Database& c) {
        // Aborts each insert into the table, so the save fails while reading still works.
        c.exec("CREATE TRIGGER refuse BEFORE INSERT ON app_settings BEGIN SELECT RAISE(ABORT, 'full'); END");
    });
    QSignalSpy notices(&model, &SettingsViewModel::saveFailedChanged);
    model.edit([](AppSettings& s) { s.displaysOSD = false; });
    EXPECT_FALSE(model.settings().displaysOSD);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(model.saveFailed()) << "what would be lost at quit is known";
    EXPECT_EQ(notices.count(), 1);

    db->dbQueue()->write([](SQLite::Database& c) { c.exec("DROP TRIGGER refuse"); });
    model.edit([](AppSettings& s) { s.displaysSyncByNits = true; });
    // This value comes from the edit whose write failed; the next successful write carried it
    // along.
    EXPECT_EQ(row("displays_osd"), "0");
    EXPECT_EQ(row("displays_sync_by_nits"), "1");
    EXPECT_FALSE(model.saveFailed());
    // One notice when the failure appeared and one when it cleared.
    EXPECT_EQ(notices.count(), 2);
}

TEST(AppDatabaseLocation, LivesInTheDataFolderAndIsTheUsersAlone) {
    log::Store::shared().setMirrorToStderr(false);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Has to be set before productionPath is called, or the path would lie in the real user's data
    // folder.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());

    const std::string expected = home.path().toStdString() + "/com.qelvora.vistrel/vistrel.db";
    EXPECT_EQ(AppDatabaseLocation::productionPath(), expected);
    // The folder exists before any database is opened: asking for the path creates it.
    EXPECT_TRUE(QFileInfo(home.filePath("com.qelvora.vistrel")).isDir());

    const OpenedDatabase first = openDatabase(AppDatabaseLocation::productionPath());
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_EQ(first.path, expected);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(expected)));
    // The user's settings and undo journal are nobody else's to read.
    EXPECT_EQ(QFileInfo(QString::fromStdString(expected)).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner |
                                                                            QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    // Later tests in this process must not inherit a path into a folder that is deleted when this
    // test ends.
    qunsetenv("XDG_DATA_HOME");
}
