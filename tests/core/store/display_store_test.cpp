/*
 * Checks how DisplayStore keeps JSON documents by key in one table per kind, and how it keeps its
 * journal of display changes. Tests save and load a small Note type through the store's templates,
 * and use raw SQL through the same queue to plant rows that the decoder must skip. Each test gets
 * a fresh in-memory database from the fixture, so ids and rows do not carry over between tests.
 */
#include <gtest/gtest.h>

#include <limits>

#include <SQLiteCpp/Statement.h>

#include "core/store/display_store.hpp"

using namespace vistrel;

namespace {

// A stand-in record with the store's JSON contract.
struct Note {
    std::string text;
    double level = 0;

    // Compares level with ==, so a note holding NaN would not equal even itself. The comparisons
    // here use finite levels that come back from JSON exactly.
    bool operator==(const Note&) const = default;
    json::Json toJson() const { return {{"text", text}, {"level", level}}; }
    // Returns nothing unless both members exist and have the right type. For example
    // {"text":5,"level":1} has both, but readString rejects the 5, and the store then leaves that
    // row out of the loaded map.
    static std::optional<Note> fromJson(const json::Json& v) {
        const auto* t = json::member(v, "text");
        const auto* l = json::member(v, "level");
        if (!t || !l) return std::nullopt;
        auto text = json::readString(*t);
        auto level = json::readDouble(*l);
        if (!text || !level) return std::nullopt;
        return Note{*text, *level};
    }
};

using Kind = DisplayJournalEntry::Kind;
using Table = DisplayStore::Table;

// Leaves id at its default because record() assigns the real one. The default date ends in .25,
// which a double holds exactly, so entries can be compared with == after passing through the REAL
// column.
DisplayJournalEntry entry(Kind kind, std::string display, std::string detail,
                          std::optional<std::vector<std::uint8_t>> backup = std::nullopt, double date = 1700000000.25) {
    DisplayJournalEntry e;
    e.kind = kind;
    e.display = std::move(display);
    e.detail = std::move(detail);
    e.backup = std::move(backup);
    e.date = date;
    return e;
}

class DisplayStoreTest : public ::testing::Test {
protected:
    AppDatabase db = AppDatabase::inMemory();
    // Must stay below db: members are initialised in declaration order, and the store is built
    // from db's queue.
    DisplayStore store{db.dbQueue()};

    // Goes around the store's own encoding, which makes it possible to plant rows that save() and
    // record() would not produce.
    void exec(const std::string& sql) {
        db.dbQueue()->write([&sql](SQLite::Database& c) { c.exec(sql); });
    }
};

} // namespace

TEST_F(DisplayStoreTest, TableNames) {
    EXPECT_EQ(DisplayStore::tableName(Table::profile), "display_profile");
    EXPECT_EQ(DisplayStore::tableName(Table::layout), "display_layout");
    EXPECT_EQ(DisplayStore::tableName(Table::virtualScreen), "virtual_screen");
    EXPECT_EQ(DisplayStore::tableName(Table::stream), "stream_config");
}

TEST_F(DisplayStoreTest, SaveReplacesAndTablesAreSeparate) {
    store.save(Note{"first", 1}, "0610-a032-00000001", Table::profile);
    // Same key and table as the line before, so the later document wins and one row remains. The
    // layout saved next under that key must not disturb it.
    store.save(Note{"second", 2}, "0610-a032-00000001", Table::profile);
    store.save(Note{"layout", 3}, "0610-a032-00000001", Table::layout);

    auto profiles = store.load<Note>(Table::profile);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles.at("0610-a032-00000001"), (Note{"second", 2}));
    EXPECT_EQ(store.load<Note>(Table::layout).size(), 1u);
    EXPECT_TRUE(store.load<Note>(Table::stream).empty());

    store.remove("0610-a032-00000001", Table::profile);
    // Removing a key that has no row is accepted silently.
    store.remove("never-there", Table::profile);
    EXPECT_TRUE(store.load<Note>(Table::profile).empty());
    EXPECT_EQ(store.load<Note>(Table::layout).size(), 1u);

    // Keys are bound, never part of the statement.
    const std::string odd = "k'); DROP TABLE display_layout; --";
    store.save(Note{"odd", 4}, odd, Table::layout);
    EXPECT_EQ(store.load<Note>(Table::layout).at(odd), (Note{"odd", 4}));
}

TEST_F(DisplayStoreTest, RowsThatDoNotDecodeAreSkipped) {
    store.save(Note{"a", 1}, "A", Table::virtualScreen);
    store.save(Note{"c", 3}, "C", Table::virtualScreen);
    exec("INSERT INTO virtual_screen (key, json) VALUES ('B', '{oops}')");
    // This one is valid JSON, unlike the row above it, and fails only in Note::fromJson.
    exec("INSERT INTO virtual_screen (key, json) VALUES ('D', '{\"text\":5,\"level\":1}')");
    // A TEXT column does not convert a blob, so the key X'37' stays a BLOB. Its document would
    // decode, which leaves the key's type as the reason for skipping the row.
    exec("INSERT INTO virtual_screen (key, json) VALUES (X'37', '{\"text\":\"n\",\"level\":1}')"); // key not text
    auto notes = store.load<Note>(Table::virtualScreen);
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes.count("A") && notes.count("C"));

    // The next save under a broken key replaces it.
    store.save(Note{"b", 2}, "B", Table::virtualScreen);
    EXPECT_EQ(store.load<Note>(Table::virtualScreen).at("B"), (Note{"b", 2}));
}

TEST_F(DisplayStoreTest, NonFiniteDocumentsAreRefusedBeforeTheDatabase) {
    store.save(Note{"good", 0.5}, "K", Table::stream);
    // JSON has no form for NaN or infinity. The error type is EncodingError, not DatabaseError,
    // and the good document already under K must survive both attempts.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(store.save(Note{"bad", bad}, "K", Table::stream), EncodingError);
    EXPECT_EQ(store.load<Note>(Table::stream).at("K"), (Note{"good", 0.5}));
    // SQLite turns a bound NaN into NULL, which the NOT NULL date column would reject as a
    // database error. Expecting EncodingError therefore shows that the date is checked beforehand.
    EXPECT_THROW(store.record(entry(Kind::disconnected, "K", "1", std::nullopt, std::numeric_limits<double>::quiet_NaN())),
                 EncodingError);
    EXPECT_TRUE(store.journal().empty());
}

TEST_F(DisplayStoreTest, JournalKeepsOrderKindsAndBackups) {
    // Zero bytes at both ends and an 0xFF in between would be cut or altered if the backup were
    // handled as text.
    const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x10, 0x00};
    auto a = entry(Kind::disconnected, "K1", "5");
    auto b = entry(Kind::overrideFile, "K2", "/etc/x", bytes);
    auto c = entry(Kind::overrideFile, "K3", "/etc/y", std::vector<std::uint8_t>{});
    a.id = 99; // ignored when recording
    const auto idA = store.record(a);
    const auto idB = store.record(b);
    const auto idC = store.record(c);
    EXPECT_LT(idA, idB);
    EXPECT_LT(idB, idC);

    auto all = store.journal();
    ASSERT_EQ(all.size(), 3u);
    // Takes over the assigned ids so that the comparisons below cover whole entries, in the order
    // they were recorded.
    a.id = idA;
    b.id = idB;
    c.id = idC;
    EXPECT_EQ(all[0], a);
    EXPECT_EQ(all[1], b);
    EXPECT_EQ(all[2], c); // an empty backup stays a backup, not none
    EXPECT_FALSE(all[0].backup);

    auto disconnected = store.journal(Kind::disconnected);
    ASSERT_EQ(disconnected.size(), 1u);
    EXPECT_EQ(disconnected[0].id, idA);
    EXPECT_TRUE(store.journal(Kind::ddcValue).empty());
}

TEST_F(DisplayStoreTest, JournalIdsAreNeverReused) {
    store.record(entry(Kind::disconnected, "K", "1"));
    const auto last = store.record(entry(Kind::disconnected, "K", "2"));
    // Deleting the newest row is the telling case. With ids 1 and 2 recorded and 2 cleared, a
    // plain integer key would hand out 2 again; AUTOINCREMENT remembers the highest id used and
    // gives 3. Otherwise an id held from before could clear a different entry.
    store.clearJournal(last);
    store.clearJournal(last); // already gone: no error
    store.clearJournal(123456);
    const auto next = store.record(entry(Kind::disconnected, "K", "3"));
    EXPECT_GT(next, last);
    ASSERT_EQ(store.journal().size(), 2u);
    EXPECT_EQ(store.journal().back().detail, "3");
}

TEST_F(DisplayStoreTest, JournalRowsOfUnknownKindOrWrongTypesAreSkipped) {
    store.record(entry(Kind::disconnected, "K", "1"));
    exec("INSERT INTO display_journal (kind, display, detail, backup, date) VALUES ('removed', 'K', 'x', NULL, 1)");
    // Kind names match by exact case, so this row is as unknown as 'removed'.
    exec("INSERT INTO display_journal (kind, display, detail, backup, date) VALUES ('Disconnected', 'K', 'x', NULL, 1)");
    // The BLOB column keeps 'text' as TEXT, so the value is neither NULL nor a blob and the row is
    // dropped.
    exec("INSERT INTO display_journal (kind, display, detail, backup, date) VALUES ('disconnected', 'K', 'x', 'text', 1)");
    // REAL affinity converts only text that looks like a number, so 'soon' remains text in the
    // date column.
    exec("INSERT INTO display_journal (kind, display, detail, backup, date) VALUES ('disconnected', 'K', 'x', NULL, 'soon')");
    // A good row after four bad ones shows that reading continues past them. Its integer 2 is
    // stored as 2.0 by the column's REAL affinity.
    exec("INSERT INTO display_journal (kind, display, detail, backup, date) VALUES ('ddcValue', 'K', 'x', NULL, 2)");
    auto all = store.journal();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].detail, "1");
    EXPECT_EQ(all[1].kind, Kind::ddcValue);
    EXPECT_EQ(all[1].date, 2.0);
}
