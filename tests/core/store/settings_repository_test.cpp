/*
 * Checks that SettingsRepository turns an AppSettings value into rows of key and text in
 * app_settings and back again. Tests write through update() or plant single texts with put(), then
 * compare what load() decodes with the raw rows. Between them they cover missing rows, texts that
 * do not parse, a write that fails halfway and keys that belong to nobody. Every test starts on an
 * empty in-memory database.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <SQLiteCpp/Statement.h>

#include "core/store/settings_repository.hpp"

using namespace vistrel;

namespace {

class SettingsRepositoryTest : public ::testing::Test {
protected:
    AppDatabase db = AppDatabase::inMemory();
    SettingsRepository repository{db.dbQueue()};

    // Reads the table without the repository's decoding, so it also shows unrelated keys and the
    // exact stored texts.
    std::map<std::string, std::string> rows() {
        return db.dbQueue()->read([](SQLite::Database& c) {
            std::map<std::string, std::string> out;
            SQLite::Statement q(c, "SELECT key, value FROM app_settings");
            while (q.executeStep()) out[q.getColumn(0).getString()] = q.getColumn(1).getString();
            return out;
        });
    }

    // Stores any text under any key without checking it, which is how malformed values get into
    // the table.
    void put(const std::string& key, const std::string& value) {
        db.dbQueue()->write([&](SQLite::Database& c) { AppSettingsStore::set(c, key, value); });
    }
};

} // namespace

TEST_F(SettingsRepositoryTest, EmptyTableLoadsTheDefaultsAndUpdateWritesAll22Rows) {
    EXPECT_EQ(repository.load(), AppSettings::defaults());

    put("unrelated_key", "kept");
    repository.update(AppSettings::defaults());
    auto first = rows();
    EXPECT_EQ(first.size(), AppSettings::kFieldCount + 1);
    // An update writes its own keys and leaves the others alone; emptying the table first would
    // lose this row.
    EXPECT_EQ(first["unrelated_key"], "kept");
    EXPECT_EQ(first["displays_osd"], "1");
    EXPECT_EQ(first["displays_key_target"], "pointer");
    EXPECT_EQ(first["displays_http_port"], "55777");
    EXPECT_EQ(first["display_groups"], "[]");
    EXPECT_EQ(first["keep_awake_displays"], "");

    // Saving the same settings again must replace rows in place, with no additions and no change
    // in the texts.
    repository.update(AppSettings::defaults());
    EXPECT_EQ(rows(), first);
}

TEST_F(SettingsRepositoryTest, ChangedSettingsRoundTrip) {
    AppSettings s;
    s.displaysOSD = false;
    s.displaysKeyTarget = DisplayKeyTarget::fixed;
    s.displaysKeyFixedDisplay = "it's \"quoted\"; DROP TABLE app_settings;--";
    s.keepAwakeDisplays = {"A", "B"};
    s.displaysHTTPPort = 8080;
    s.displaysProtection.enabled = true;
    DisplayGroup g;
    // The parsed id is dereferenced without a check, so the literal has to remain a valid UUID.
    g.id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    g.name = "pair";
    g.displays = {"A", "B"};
    s.displayGroups = {g};
    repository.update(s);
    EXPECT_EQ(repository.load(), s);
    // The lists do not spread over several rows: two awake displays and a group with two members
    // still take one row per field.
    EXPECT_EQ(rows().size(), AppSettings::kFieldCount);
}

TEST_F(SettingsRepositoryTest, StoredTextsDecodeTolerantly) {
    struct Case {
        const char* key;
        const char* text;
        std::function<bool(const AppSettings&)> holds;
    };
    // Bad text does not always mean the default. displays_osd defaults to "1", yet "true" reads as
    // off, while a port of "80 " or "80.5" falls back to 55777. A leading plus is accepted, and
    // "-1" loads as -1, so load() applies no port range. Names match by exact case, and blank
    // lines in a list are dropped.
    const Case cases[] = {
        {"displays_osd", "true", [](const AppSettings& s) { return !s.displaysOSD; }},
        {"displays_osd", "0", [](const AppSettings& s) { return !s.displaysOSD; }},
        {"displays_key_target", "Pointer", [](const AppSettings& s) { return s.displaysKeyTarget == DisplayKeyTarget::pointer; }},
        {"displays_key_target", "fixed", [](const AppSettings& s) { return s.displaysKeyTarget == DisplayKeyTarget::fixed; }},
        {"displays_http_port", "+80", [](const AppSettings& s) { return s.displaysHTTPPort == 80; }},
        {"displays_http_port", "80 ", [](const AppSettings& s) { return s.displaysHTTPPort == 55777; }},
        {"displays_http_port", "80.5", [](const AppSettings& s) { return s.displaysHTTPPort == 55777; }},
        {"displays_http_port", "-1", [](const AppSettings& s) { return s.displaysHTTPPort == -1; }},
        {"keep_awake_displays", "A\n\nB\n", [](const AppSettings& s) { return s.keepAwakeDisplays == std::vector<std::string>{"A", "B"}; }},
        {"display_groups", "[{", [](const AppSettings& s) { return s.displayGroups.empty(); }},
        {"displays_sync_source", "ambientlight", [](const AppSettings& s) { return s.displaysSyncSource == BrightnessSyncSource::off; }},
    };
    for (const auto& c : cases) {
        // Empties the table so that each case sees one stored row and defaults for the rest,
        // unaffected by the case before it.
        db.dbQueue()->write([](SQLite::Database& conn) { conn.exec("DELETE FROM app_settings"); });
        put(c.key, c.text);
        EXPECT_TRUE(c.holds(repository.load())) << c.key << " = \"" << c.text << '"';
    }
}

TEST_F(SettingsRepositoryTest, AnUnreadableListIsRewrittenAtTheNextSave) {
    put("display_groups", "{not json");
    auto loaded = repository.load();
    EXPECT_TRUE(loaded.displayGroups.empty());
    // Changes an unrelated field. The update still writes every field, so the unreadable text is
    // replaced by the empty list it was loaded as.
    loaded.displaysAdvanced = true;
    repository.update(loaded);
    EXPECT_EQ(rows()["display_groups"], "[]");
}

TEST_F(SettingsRepositoryTest, AFailureInTheMiddleOfUpdateChangesNothing) {
    AppSettings before;
    before.displaysKeysEnabled = true;
    // The rows have to exist beforehand, because the trigger below fires on UPDATE and a first
    // insert would pass it by.
    repository.update(before);
    const auto stored = rows();

    // Make the 21st row's write fail.
    db.dbQueue()->write([](SQLite::Database& c) {
        c.exec("CREATE TRIGGER refuse_port BEFORE UPDATE ON app_settings WHEN NEW.key = 'displays_http_port' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    AppSettings after;
    // A second changed field makes a partial save visible: displays_osd would read "0" if its row
    // were written before the abort and kept.
    after.displaysOSD = false;
    after.displaysHTTPPort = 1;
    EXPECT_THROW(repository.update(after), DatabaseError);
    EXPECT_EQ(rows(), stored);
    EXPECT_EQ(repository.load(), before);
}

TEST_F(SettingsRepositoryTest, SingleRowsBindTheirTexts) {
    const std::string key = "odd'key\"; --";
    // The calls share one callback and so one connection, which lets get() and all() see rows that
    // are not committed yet.
    db.dbQueue()->write([&](SQLite::Database& c) {
        EXPECT_EQ(AppSettingsStore::get(c, key, "fallback"), "fallback");
        AppSettingsStore::set(c, key, "v1'");
        AppSettingsStore::set(c, key, "v2'");
        EXPECT_EQ(AppSettingsStore::get(c, key, "fallback"), "v2'");
        AppSettingsStore::set(c, "a_first", "x");
        // The list comes back sorted by key, not by insertion: "a_first" was written last but
        // precedes "odd...". The second set() replaced "v1'", so the key appears once.
        EXPECT_EQ(AppSettingsStore::all(c),
                  (std::vector<std::pair<std::string, std::string>>{{"a_first", "x"}, {key, "v2'"}}));
    });
    EXPECT_EQ(rows().size(), 2u);
}
