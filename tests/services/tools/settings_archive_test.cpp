// The settings archive over in-memory databases.

#include <SQLiteCpp/Statement.h>

#include "core/model/display_profile.hpp"
#include "core/store/display_store.hpp"
#include "core/store/settings_repository.hpp"
#include "services/tools/settings_archive.hpp"
#include "tests/services/tools/tools_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing_tools;
using Table = DisplayStore::Table;
using Json = nlohmann::json;

namespace {

// Every row of the settings table and the four record tables, as stored.
struct Contents {
    std::vector<std::pair<std::string, std::string>> settings;
    std::map<Table, std::vector<std::pair<std::string, std::string>>> tables;
    bool operator==(const Contents&) const = default;
};

Contents contents(const AppDatabase& db) {
    Contents c;
    c.settings = db.dbQueue()->read([](SQLite::Database& d) { return AppSettingsStore::all(d); });
    DisplayStore store(db.dbQueue());
    for (Table t : {Table::profile, Table::layout, Table::virtualScreen, Table::stream}) {
        auto rows = store.loadTexts(t);
        std::sort(rows.begin(), rows.end());
        c.tables[t] = rows;
    }
    return c;
}

// A database with a little of everything, including what the archive leaves out.
AppDatabase filled() {
    AppDatabase db = AppDatabase::inMemory();
    db.dbQueue()->write([](SQLite::Database& d) {
        AppSettingsStore::set(d, "displays_osd", "0");
        AppSettingsStore::set(d, "displays_http_port", "56000");
        AppSettingsStore::set(d, "keep_awake_displays", "0610-a050-00000001");
        AppSettingsStore::set(d, "display_groups", "[]");
        AppSettingsStore::set(d, "themePreference", "dark"); // not a display setting
    });
    DisplayStore store(db.dbQueue());
    DisplayProfile profile;
    profile.name = "Desk";
    profile.brightness = 0.25;
    store.save(profile, "0610-a050-00000001", Table::profile);
    store.saveText(R"({"displays":[{"key":"a"}]})", "a|b", Table::layout);
    store.saveText(R"({"name":"Side"})", "7D444840-9DC0-11D1-B245-5FFDCE74FAD2", Table::virtualScreen);
    store.saveText(R"({"frameRate":30})", "8E555951-0ED1-22E2-C356-6AAEDF85AB03", Table::stream);
    store.saveText("not json", "broken", Table::profile); // left out of the export
    return db;
}

TEST(SettingsArchive, ExportIsSortedPrettyJsonOfTheDisplayRows) {
    const AppDatabase db = filled();
    const std::string text = DisplaySettingsArchive::exportArchive(db);
    const Json archive = Json::parse(text);
    EXPECT_EQ(archive["format"], "vistrel-displays");
    EXPECT_EQ(archive["version"], 1);
    EXPECT_EQ(archive["settings"], (Json{{"displays_osd", "0"},
                                         {"displays_http_port", "56000"},
                                         {"keep_awake_displays", "0610-a050-00000001"},
                                         {"display_groups", "[]"}}));
    EXPECT_EQ(archive["profiles"].size(), 1u) << "the row that does not decode is left out";
    EXPECT_EQ(archive["profiles"]["0610-a050-00000001"]["name"], "Desk");
    EXPECT_EQ(archive["layouts"]["a|b"], Json::parse(R"({"displays":[{"key":"a"}]})"));
    EXPECT_EQ(archive["streams"].size(), 1u);
    EXPECT_EQ(archive["virtualScreens"].size(), 1u);

    // Members sorted at every depth, two-space indentation, " : " between name and value.
    const auto at = [&](const char* s) { return text.find(s); };
    EXPECT_LT(at("\"format\""), at("\"layouts\""));
    EXPECT_LT(at("\"layouts\""), at("\"profiles\""));
    EXPECT_LT(at("\"streams\""), at("\"version\""));
    EXPECT_LT(at("\"version\""), at("\"virtualScreens\""));
    EXPECT_EQ(text.rfind("{\n  \"format\" : \"vistrel-displays\",\n  \"layouts\" : {\n    \"a|b\" : {", 0), 0u) << text;

    // Nothing stored yet: empty objects everywhere.
    const Json empty = Json::parse(DisplaySettingsArchive::exportArchive(AppDatabase::inMemory()));
    for (const char* member : {"settings", "profiles", "layouts", "virtualScreens", "streams"})
        EXPECT_EQ(empty[member], Json::object()) << member;
    EXPECT_THROW(DisplaySettingsArchive::exportArchive(std::nullopt), DatabaseError);
}

TEST(SettingsArchive, RoundTripIntoAFreshDatabaseGivesTheSameRows) {
    const AppDatabase source = filled();
    const std::string text = DisplaySettingsArchive::exportArchive(source);
    const AppDatabase target = AppDatabase::inMemory();
    ASSERT_TRUE(DisplaySettingsArchive::importArchive(text, target, nullptr));

    Contents expected = contents(source);
    std::erase_if(expected.settings, [](const auto& row) { return row.first == "themePreference"; });
    std::erase_if(expected.tables[Table::profile], [](const auto& row) { return row.first == "broken"; });
    EXPECT_EQ(contents(target), expected);

    // Twice is the same as once; an export afterwards holds the same.
    ASSERT_TRUE(DisplaySettingsArchive::importArchive(text, target, nullptr));
    EXPECT_EQ(contents(target), expected);
    EXPECT_EQ(Json::parse(DisplaySettingsArchive::exportArchive(target)), Json::parse(text));
}

TEST(SettingsArchive, ImportAddsReplacesAndTellsTheSettings) {
    AppDatabase db = AppDatabase::inMemory();
    SettingsViewModel settings(db);
    settings.loadIfNeeded();
    DisplayStore(db.dbQueue()).saveText(R"({"name":"Kept"})", "kept", Table::profile);
    Json archive = Json::parse(DisplaySettingsArchive::exportArchive(filled()));
    archive["version"] = 2;                                  // read but not compared
    archive["settings"]["themePreference"] = "light";        // no display setting: skipped
    archive["settings"]["displays_future_switch"] = "1";     // unknown but prefixed: written
    int told = 0;
    QObject::connect(&settings, &SettingsViewModel::settingsChanged, [&told] { ++told; });
    ASSERT_TRUE(DisplaySettingsArchive::importArchive(archive.dump(), db, &settings));

    EXPECT_FALSE(settings.settings().displaysOSD) << "the running program follows the imported settings";
    EXPECT_EQ(settings.settings().displaysHTTPPort, 56000);
    EXPECT_EQ(told, 1);
    const auto rows = contents(db);
    EXPECT_TRUE(std::none_of(rows.settings.begin(), rows.settings.end(),
                             [](const auto& r) { return r.first == "themePreference"; }));
    EXPECT_TRUE(std::any_of(rows.settings.begin(), rows.settings.end(),
                            [](const auto& r) { return r == std::pair<std::string, std::string>("displays_future_switch", "1"); }));
    EXPECT_EQ(rows.tables.at(Table::profile).size(), 2u) << "nothing stored is deleted";
    EXPECT_FALSE(DisplaySettingsArchive::importArchive(archive.dump(), std::nullopt, nullptr));
}

TEST(SettingsArchive, ADocumentThatDoesNotReadWritesNothing) {
    const Json good = Json::parse(DisplaySettingsArchive::exportArchive(filled()));
    struct Case {
        const char* what;
        std::string text;
    };
    auto edited = [&good](auto change) {
        Json copy = good;
        change(copy);
        return copy.dump();
    };
    const Case cases[] = {
        {"not JSON", "{\"format\": "},
        {"not an object", "[1, 2]"},
        {"wrong format word", edited([](Json& j) { j["format"] = "Vistrel-Displays"; })},
        {"no streams member", edited([](Json& j) { j.erase("streams"); })},
        {"version not a whole number", edited([](Json& j) { j["version"] = "1"; })},
        {"a setting that is not text", edited([](Json& j) { j["settings"]["displays_osd"] = 0; })},
        {"a profile that does not decode",
         edited([](Json& j) { j["profiles"]["0610-a050-00000001"]["brightnessMethod"] = "sideways"; })},
        {"a layout that is not an object", edited([](Json& j) { j["layouts"]["a|b"] = 3; })},
    };
    for (const auto& c : cases) {
        const AppDatabase db = filled();
        const Contents before = contents(db);
        EXPECT_FALSE(DisplaySettingsArchive::importArchive(c.text, db, nullptr)) << c.what;
        EXPECT_EQ(contents(db), before) << c.what;
    }
}

TEST(SettingsArchive, AFailingLastRowLeavesNothingBehind) {
    const AppDatabase source = filled();
    Json archive = Json::parse(DisplaySettingsArchive::exportArchive(source));
    archive["settings"]["displays_osd"] = "1";
    archive["streams"]["FFFFFFFF-0000-0000-0000-000000000000"] = Json::object(); // the last row written

    AppDatabase db = AppDatabase::inMemory();
    // The database refuses that one row, as a full disk or a broken file might.
    db.dbQueue()->write([](SQLite::Database& d) {
        d.exec("CREATE TRIGGER refuse BEFORE INSERT ON stream_config "
               "WHEN NEW.key = 'FFFFFFFF-0000-0000-0000-000000000000' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    const Contents before = contents(db);
    EXPECT_FALSE(DisplaySettingsArchive::importArchive(archive.dump(), db, nullptr));
    EXPECT_EQ(contents(db), before) << "settings, profiles and every earlier row are rolled back too";
}

} // namespace
