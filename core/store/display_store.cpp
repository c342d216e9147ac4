/*
 * Keeps one JSON text per key in each of four document tables, and undo records as typed columns
 * in display_journal, all through the shared DatabaseQueue. Each queued call is one transaction:
 * reads fill a vector before it ends, writes commit when the lambda returns and roll back when it
 * throws. The header's load and save templates do the JSON work and pass plain text to loadTexts
 * and saveText here. Since the queue refuses nested work, code already inside a write must use the
 * static saveText that takes the connection.
 */
#include "core/store/display_store.hpp"

#include <cmath>

#include <SQLiteCpp/Statement.h>

namespace vistrel {

std::string_view rawValue(DisplayJournalEntry::Kind kind) { return json::nameOf(kind, kDisplayJournalKindNames); }

std::string_view DisplayStore::tableName(Table table) {
    switch (table) {
    case Table::profile: return "display_profile";
    case Table::layout: return "display_layout";
    case Table::virtualScreen: return "virtual_screen";
    case Table::stream: return "stream_config";
    }
    return "display_profile";
}

DisplayStore::DisplayStore(std::shared_ptr<DatabaseQueue> dbQueue) : queue_(std::move(dbQueue)) {
    // Checked once here, so the other methods use queue_ without testing it.
    if (!queue_) throw DatabaseError("no database connection");
}

// Table names below come only from tableName(), never from outside; every value is bound.

std::vector<std::pair<std::string, std::string>> DisplayStore::loadTexts(Table table) const {
    const std::string sql = "SELECT key, json FROM " + std::string(tableName(table));
    return queue_->read([&sql](SQLite::Database& db) {
        std::vector<std::pair<std::string, std::string>> rows;
        SQLite::Statement query(db, sql);
        while (query.executeStep()) {
            auto key = query.getColumn(0);
            auto text = query.getColumn(1);
            // SQLite types belong to values, not columns, so a row can hold NULL or a blob here;
            // one such row is passed over instead of failing the whole load.
            if (!key.isText() || !text.isText()) continue;
            rows.emplace_back(key.getString(), text.getString());
        }
        return rows;
    });
}

void DisplayStore::saveText(std::string_view jsonText, std::string_view key, Table table) const {
    // The connection as first argument selects the static overload. Capturing by reference is fine
    // because write runs the lambda before it returns.
    queue_->write([&](SQLite::Database& db) { saveText(db, jsonText, key, table); });
}

void DisplayStore::saveText(SQLite::Database& db, std::string_view jsonText, std::string_view key, Table table) {
    // The conflict clause needs a unique key column. Saving "a" twice leaves one row holding the
    // second text, because excluded.json is the value the failed insert offered.
    const std::string sql = "INSERT INTO " + std::string(tableName(table)) +
                            " (key, json) VALUES (?, ?)\nON CONFLICT(key) DO UPDATE SET json = excluded.json";
    SQLite::Statement upsert(db, sql);
    upsert.bind(1, std::string(key));
    upsert.bind(2, std::string(jsonText));
    upsert.exec();
}

void DisplayStore::remove(std::string_view key, Table table) const {
    const std::string sql = "DELETE FROM " + std::string(tableName(table)) + " WHERE key = ?";
    queue_->write([&](SQLite::Database& db) {
        SQLite::Statement del(db, sql);
        del.bind(1, std::string(key));
        del.exec();
    });
}

// The date is checked before the queue is entered, so a refused entry starts no transaction.
// entry.id is never bound; SQLite assigns the id.
std::int64_t DisplayStore::record(const DisplayJournalEntry& entry) const {
    // SQLite would store NaN as NULL and infinities as they are; neither is a date.
    if (!std::isfinite(entry.date)) throw EncodingError("refusing to record a journal entry without a finite date");
    return queue_->write([&entry](SQLite::Database& db) {
        SQLite::Statement insert(db,
                                 "INSERT INTO display_journal (kind, display, detail, backup, date) "
                                 "VALUES (?, ?, ?, ?, ?)");
        insert.bind(1, std::string(rawValue(entry.kind)));
        insert.bind(2, entry.display);
        insert.bind(3, entry.detail);
        if (entry.backup) {
            // A null data pointer would bind SQL NULL; an empty backup is still a backup.
            static const std::uint8_t kEmpty = 0;
            const void* data = entry.backup->empty() ? &kEmpty : entry.backup->data();
            insert.bind(4, data, static_cast<int>(entry.backup->size()));
        } else {
            // Binds NULL, which journal() reads back as no backup, distinct from the zero-length
            // blob bound above.
            insert.bind(4);
        }
        insert.bind(5, entry.date);
        insert.exec();
        // Read inside the same unit of work, so no other insert through this queue can change the
        // connection's last row id first.
        return db.getLastInsertRowid();
    });
}

std::vector<DisplayJournalEntry> DisplayStore::journal(std::optional<DisplayJournalEntry::Kind> kind) const {
    return queue_->read([kind](SQLite::Database& db) {
        std::vector<DisplayJournalEntry> entries;
        SQLite::Statement query(db, "SELECT id, kind, display, detail, backup, date FROM display_journal ORDER BY id");
        while (query.executeStep()) {
            auto id = query.getColumn(0);
            auto kindText = query.getColumn(1);
            auto display = query.getColumn(2);
            auto detail = query.getColumn(3);
            auto backup = query.getColumn(4);
            auto date = query.getColumn(5);
            if (!id.isInteger() || !kindText.isText() || !display.isText() || !detail.isText()) continue;
            if (!(backup.isNull() || backup.isBlob())) continue;
            // A whole-number date may be stored as an integer, depending on the column's affinity;
            // getDouble below converts either form.
            if (!(date.isFloat() || date.isInteger())) continue;
            auto parsed = json::fromName(kindText.getString(), kDisplayJournalKindNames);
            // The filter runs on the decoded kind, not in SQL, so rows with an unknown kind name
            // drop out even when no filter is given.
            if (!parsed || (kind && *parsed != *kind)) continue;

            DisplayJournalEntry entry;
            entry.id = id.getInt64();
            entry.kind = *parsed;
            entry.display = display.getString();
            entry.detail = detail.getString();
            if (backup.isBlob()) {
                const auto* bytes = static_cast<const std::uint8_t*>(backup.getBlob());
                const int size = backup.getBytes();
                // SQLite returns a null pointer for a zero-length blob. The range is then empty,
                // and backup becomes an engaged but empty vector, as it was recorded.
                entry.backup = std::vector<std::uint8_t>(bytes, bytes ? bytes + size : bytes);
            }
            entry.date = date.getDouble();
            entries.push_back(std::move(entry));
        }
        return entries;
    });
}

void DisplayStore::clearJournal(std::int64_t id) const {
    queue_->write([id](SQLite::Database& db) {
        SQLite::Statement del(db, "DELETE FROM display_journal WHERE id = ?");
        del.bind(1, id);
        del.exec();
    });
}

} // namespace vistrel
