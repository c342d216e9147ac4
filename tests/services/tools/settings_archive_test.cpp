// The settings archive over in-memory databases.

#include <SQLiteCpp/Statement.h>

#include <array>
#include <cstdint>

#include "core/layout/display_layout.hpp"
#include "core/model/display_profile.hpp"
#include "core/pictures/stream_config.hpp"
#include "core/pictures/virtual_screen.hpp"
#include "core/records/uuid.hpp"
#include "core/store/display_store.hpp"
#include "core/store/settings_repository.hpp"
#include "services/tools/settings_archive.hpp"
#include "tests/services/tools/tools_fixture.hpp"
#include "tests/support/full_display.hpp"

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

DisplayLayout::Placed placed(const char* key, Rect frame) {
    DisplayLayout::Placed p;
    p.key = key;
    p.frame = frame;
    p.isMain = frame.x == 0 && frame.y == 0;
    return p;
}

DisplayLayout layout() { return DisplayLayout::capture({placed("a", {0, 0, 1920, 1080}), placed("b", {1920, 0, 1280, 1024})}); }

VirtualScreen screen() {
    VirtualScreen s;
    s.id = *Uuid::parse("7D444840-9DC0-11D1-B245-5FFDCE74FAD2");
    s.name = "Side";
    s.serial = VirtualScreen::firstSerial;
    s.pixelWidth = 1920;
    s.pixelHeight = 1080;
    return s;
}

StreamConfig picture() {
    return StreamConfig::makeNew(*Uuid::parse("8E555951-0ED1-22E2-C356-6AAEDF85AB03"), "Corner",
                                 StreamConfig::DisplaySource{"a"});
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
    store.save(layout(), "a|b", Table::layout);
    store.save(screen(), "7D444840-9DC0-11D1-B245-5FFDCE74FAD2", Table::virtualScreen);
    store.save(picture(), "8E555951-0ED1-22E2-C356-6AAEDF85AB03", Table::stream);
    store.saveText("not json", "broken", Table::profile); // left out of the export
    // A document that parses but is no layout: left out too.
    store.saveText(R"({"displays":[{"key":"a"}]})", "x|y", Table::layout);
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
    EXPECT_EQ(archive["layouts"].size(), 1u) << "the layout that does not decode is left out";
    EXPECT_EQ(archive["layouts"]["a|b"], layout().toJson());
    EXPECT_EQ(archive["virtualScreens"]["7D444840-9DC0-11D1-B245-5FFDCE74FAD2"], screen().toJson());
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
    std::erase_if(expected.tables[Table::layout], [](const auto& row) { return row.first == "x|y"; });
    EXPECT_EQ(contents(target), expected);

    // Twice is the same as once; an export afterwards holds the same.
    ASSERT_TRUE(DisplaySettingsArchive::importArchive(text, target, nullptr));
    EXPECT_EQ(contents(target), expected);
    EXPECT_EQ(Json::parse(DisplaySettingsArchive::exportArchive(target)), Json::parse(text));
}

TEST(SettingsArchive, AnyWholeVersionImportsLikeVersionOne) {
    const AppDatabase source = filled();
    const std::string text = DisplaySettingsArchive::exportArchive(source);
    const AppDatabase fromOne = AppDatabase::inMemory();
    ASSERT_TRUE(DisplaySettingsArchive::importArchive(text, fromOne, nullptr));
    for (const Json& version : {Json(2), Json(999), Json(0), Json(-1), Json(2.0)}) {
        Json archive = Json::parse(text);
        archive["version"] = version;
        const AppDatabase target = AppDatabase::inMemory();
        EXPECT_TRUE(DisplaySettingsArchive::importArchive(archive.dump(), target, nullptr)) << version;
        EXPECT_EQ(contents(target), contents(fromOne)) << version;
    }
}

TEST(SettingsArchive, ImportAddsReplacesAndTellsTheSettings) {
    AppDatabase db = AppDatabase::inMemory();
    SettingsViewModel settings(db);
    settings.loadIfNeeded();
    DisplayStore(db.dbQueue()).saveText(R"({"name":"Kept"})", "kept", Table::profile);
    Json archive = Json::parse(DisplaySettingsArchive::exportArchive(filled()));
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

// An import that brings event rules (which start programs when displays change) or switches
// the HTTP endpoint on says so: both act at once, without a restart.
TEST(SettingsArchive, ImportSaysWhatItAddsThatActsAtOnce) {
    const auto ruleWith = [](std::uint8_t n, const char* target) {
        Uuid::Bytes bytes{};
        bytes[15] = n;
        DisplayEventAction action;
        action.id = Uuid::fromRandomBytes(bytes);
        action.kind = DisplayEventAction::Kind::open;
        action.target = target;
        return action;
    };
    AppDatabase db = AppDatabase::inMemory();
    SettingsViewModel settings(db);
    settings.loadIfNeeded();
    settings.edit([&](AppSettings& s) { s.displayEventActions = {ruleWith(1, "/usr/bin/true")}; });
    Json archive = Json::parse(DisplaySettingsArchive::exportArchive(filled()));

    // Nothing of either: nothing to say.
    auto imported = DisplaySettingsArchive::importArchiveSaying(archive.dump(), db, &settings);
    EXPECT_TRUE(imported.ok);
    EXPECT_EQ(imported.eventRulesAdded, 0u);
    EXPECT_EQ(imported.httpPort, std::nullopt);

    // The stored rule again and two new ones, and HTTP on at the file's port.
    archive["settings"]["display_event_actions"] = DisplayEventAction::encode(
        {ruleWith(1, "/usr/bin/true"), ruleWith(2, "/tmp/a"), ruleWith(3, "/tmp/b")});
    archive["settings"]["displays_http_enabled"] = "1";
    imported = DisplaySettingsArchive::importArchiveSaying(archive.dump(), db, &settings);
    EXPECT_TRUE(imported.ok);
    EXPECT_EQ(imported.eventRulesAdded, 2u);
    EXPECT_EQ(imported.httpPort, 56000);
    EXPECT_TRUE(settings.settings().displaysHTTPEnabled) << "on at once";

    // The same file again adds nothing and changes nothing; another port is said again.
    imported = DisplaySettingsArchive::importArchiveSaying(archive.dump(), db, &settings);
    EXPECT_EQ(imported.eventRulesAdded, 0u);
    EXPECT_EQ(imported.httpPort, std::nullopt);
    archive["settings"]["displays_http_port"] = "56001";
    imported = DisplaySettingsArchive::importArchiveSaying(archive.dump(), db, &settings);
    EXPECT_EQ(imported.httpPort, 56001);

    // Without the running settings, what was stored is compared; a refused file says nothing.
    AppDatabase bare = AppDatabase::inMemory();
    imported = DisplaySettingsArchive::importArchiveSaying(archive.dump(), bare, nullptr);
    EXPECT_TRUE(imported.ok);
    EXPECT_EQ(imported.eventRulesAdded, 3u);
    EXPECT_EQ(imported.httpPort, 56001);
    imported = DisplaySettingsArchive::importArchiveSaying("{}", bare, nullptr);
    EXPECT_FALSE(imported.ok);
    EXPECT_EQ(imported.eventRulesAdded, 0u);
}

// The archive's text with a member "deep" added to the first record of `member` (to the
// object itself for "settings"): arrays nested `depth` deep. Written as text, since a
// document that deep cannot be built and printed without overflowing the stack.
std::string nestedInside(const Json& archive, const char* member, std::size_t depth) {
    Json marked = archive;
    Json& target = std::string_view(member) == "settings" ? marked[member] : marked[member].begin().value();
    target["deep"] = "@@";
    std::string text = marked.dump();
    text.replace(text.find("\"@@\""), 4, std::string(depth, '[') + std::string(depth, ']'));
    return text;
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
        // The records are read as what they are, not taken as any object.
        {"a layout without items", edited([](Json& j) { j["layouts"]["a|b"] = Json::object(); })},
        {"a virtual screen without a name",
         edited([](Json& j) { j["virtualScreens"]["7D444840-9DC0-11D1-B245-5FFDCE74FAD2"].erase("name"); })},
        {"a picture with a rotation of text",
         edited([](Json& j) { j["streams"]["8E555951-0ED1-22E2-C356-6AAEDF85AB03"]["rotation"] = "90"; })},
        {"version 1.5", edited([](Json& j) { j["version"] = 1.5; })},
        // Settings the pages could never have stored.
        {"a port below the page's range", edited([](Json& j) { j["settings"]["displays_http_port"] = "-5"; })},
        {"a port beyond 65535", edited([](Json& j) { j["settings"]["displays_http_port"] = "70000"; })},
        {"a switch that says yes", edited([](Json& j) { j["settings"]["displays_automation"] = "yes"; })},
        {"a key target that is no case", edited([](Json& j) { j["settings"]["displays_key_target"] = "Pointer"; })},
        {"a battery minimum of 200", edited([](Json& j) { j["settings"]["displays_xdr_battery_minimum"] = "200"; })},
        {"display groups that do not decode", edited([](Json& j) { j["settings"]["display_groups"] = R"([{"x":1}])"; })},
        {"protection that is not JSON", edited([](Json& j) { j["settings"]["displays_protection"] = "{"; })},
        // Nested far deeper than any record: writing or copying it would overflow the stack.
        {"a layout nested 60,000 deep", nestedInside(good, "layouts", 60000)},
        {"a picture nested 20,000 deep", nestedInside(good, "streams", 20000)},
        {"settings nested 100,000 deep", nestedInside(good, "settings", 100000)},
        // Larger than any export, however well formed.
        {"a file over the size limit", good.dump() + std::string(DisplaySettingsArchive::kMaxBytes, ' ')},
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
    archive["streams"]["FFFFFFFF-0000-0000-0000-000000000000"] = picture().toJson(); // the last row written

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

TEST(SettingsArchive, RecordsAreStoredInTheirOwnFormAndHostileRowsNeverReachAnExport) {
    // Members a record does not know are not carried into the database.
    Json archive = Json::parse(DisplaySettingsArchive::exportArchive(filled()));
    archive["layouts"]["a|b"]["unknown"] = {{"a", {1, 2, 3}}};
    archive["streams"]["8E555951-0ED1-22E2-C356-6AAEDF85AB03"]["unknown"] = true;
    const AppDatabase db = AppDatabase::inMemory();
    ASSERT_TRUE(DisplaySettingsArchive::importArchive(archive.dump(), db, nullptr));
    const DisplayStore store(db.dbQueue());
    for (const auto& [key, text] : store.loadTexts(Table::layout)) EXPECT_EQ(Json::parse(text), layout().toJson());
    for (const auto& [key, text] : store.loadTexts(Table::stream)) EXPECT_EQ(Json::parse(text), picture().toJson());

    // A row stored deeply nested (by an older import, or written by another program) is
    // left out of the export instead of crashing it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    store.saveText(R"({"items":[{"key":"a","rotation":0,"deep":)" + deep + "}]}", "deep|layout", Table::layout);
    store.saveText(R"({"deep":)" + deep + "}", "deep", Table::stream);
    const Json exported = Json::parse(DisplaySettingsArchive::exportArchive(db));
    EXPECT_FALSE(exported["layouts"].contains("deep|layout"));
    EXPECT_FALSE(exported["streams"].contains("deep"));
    EXPECT_EQ(exported["layouts"].size(), 1u);
}

// The good archive with `padding` in place of the first profile's member "padding" (a
// member no record knows, which a reader skips).
std::string withPadding(const std::string& padding) {
    Json archive = Json::parse(DisplaySettingsArchive::exportArchive(filled()));
    archive["profiles"]["0610-a050-00000001"]["padding"] = "@@";
    std::string text = archive.dump();
    text.replace(text.find("\"@@\""), 4, padding);
    return text;
}

TEST(SettingsArchive, AFileOfMoreValuesThanAnyExportIsRefusedBeforeItIsBuilt) {
    // An export as large as the size limit allows, of displays with every field filled in
    // (twenty exported, then repeated under new keys in the export's own form), is taken.
    {
        const AppDatabase source = AppDatabase::inMemory();
        const DisplayStore store(source.dbQueue());
        for (int i = 0; i < 20; ++i) test::storeFullDisplay(store, i);
        const Json twenty = Json::parse(DisplaySettingsArchive::exportArchive(source));
        const std::size_t perDisplay = DisplaySettingsArchive::prettyPrinted(twenty).size() / 20;
        Json archive = twenty;
        for (std::size_t copy = 1; (copy + 1) * 20 * perDisplay < DisplaySettingsArchive::kMaxBytes - 64 * perDisplay;
             ++copy) {
            for (const auto& table : {"profiles", "layouts"}) {
                for (const auto& [key, record] : twenty[table].items())
                    archive[table][key + "-" + std::to_string(copy)] = record;
            }
        }
        const std::string largest = DisplaySettingsArchive::prettyPrinted(archive);
        ASSERT_LE(largest.size(), DisplaySettingsArchive::kMaxBytes);
        ASSERT_GT(largest.size(), DisplaySettingsArchive::kMaxBytes - 128 * perDisplay);
        EXPECT_LE(DisplaySettingsArchive::valueCount(largest), DisplaySettingsArchive::kMaxValues);
        const auto read = DisplaySettingsArchive::read(largest);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->rows.size(), archive["profiles"].size() + archive["layouts"].size());
    }

    // Packed files under the size limit whose every record still reads (a reader skips
    // members it does not know), yet hold millions of values.
    std::string emptyArrays = "[";
    while (emptyArrays.size() < DisplaySettingsArchive::kMaxBytes - 4096) emptyArrays += "[],";
    emptyArrays += "[]]";
    std::string deepRows = withPadding("0");
    deepRows.pop_back(); // the archive's closing brace
    const std::string deep = std::string(60, '[') + std::string(60, ']');
    for (int i = 0; deepRows.size() < DisplaySettingsArchive::kMaxBytes - 4096; ++i)
        deepRows += ",\"row" + std::to_string(i) + "\":{\"padding\":" + deep + "}";
    deepRows += "}";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"2.8 million empty arrays", withPadding(emptyArrays)},
        // Rows beside the seven members: ignored by the reader, but built all the same.
        {"60,000 rows nested 60 deep", deepRows},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.text.size(), DisplaySettingsArchive::kMaxBytes) << c.what;
        const AppDatabase db = filled();
        const Contents before = contents(db);
        EXPECT_FALSE(DisplaySettingsArchive::importArchive(c.text, db, nullptr)) << c.what;
        EXPECT_EQ(contents(db), before) << c.what;
    }
    // The same padding, short, imports.
    EXPECT_TRUE(DisplaySettingsArchive::importArchive(withPadding("[[],[],[[[]]]]"), filled(), nullptr));
}

} // namespace
