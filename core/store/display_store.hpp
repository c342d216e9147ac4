#pragma once
// Per-display and per-object records kept as one JSON document per key in four
// tables, and the undo journal of changes made to the machine that may have to be
// undone later (also after a crash). The store knows nothing of the documents: each
// caller names the table and the record type.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/common/json.hpp"
#include "core/store/database.hpp"

namespace vistrel {

struct DisplayJournalEntry {
    enum class Kind { disconnected, overrideFile, ddcValue };

    std::optional<std::int64_t> id; // none until recorded
    Kind kind = Kind::disconnected;
    std::string display;            // display key
    std::string detail;             // what the writer needs to undo the change
    std::optional<std::vector<std::uint8_t>> backup; // bytes to restore, if any
    double date = 0;                // seconds since 1970-01-01 00:00 UTC

    bool operator==(const DisplayJournalEntry&) const = default;
};

inline constexpr json::NameTable<DisplayJournalEntry::Kind, 3> kDisplayJournalKindNames{{
    {DisplayJournalEntry::Kind::disconnected, "disconnected"},
    {DisplayJournalEntry::Kind::overrideFile, "overrideFile"},
    {DisplayJournalEntry::Kind::ddcValue, "ddcValue"},
}};

std::string_view rawValue(DisplayJournalEntry::Kind kind);

// A document that cannot be written (a non-finite number); thrown before the
// database is touched.
class EncodingError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

class DisplayStore {
public:
    enum class Table { profile, layout, virtualScreen, stream };
    // "display_profile", "display_layout", "virtual_screen", "stream_config".
    static std::string_view tableName(Table table);

    explicit DisplayStore(std::shared_ptr<DatabaseQueue> dbQueue);

    // Every row whose document decodes as T (T::fromJson(const json::Json&) ->
    // std::optional<T>); the others are skipped silently.
    template <typename T>
    std::map<std::string, T> load(Table table) const {
        std::map<std::string, T> records;
        for (auto& [key, text] : loadTexts(table)) {
            auto value = json::parse(text);
            if (!value) continue;
            auto record = T::fromJson(*value);
            if (!record) continue;
            records.emplace(key, std::move(*record));
        }
        return records;
    }

    // Inserts or replaces the row of `key` with the record's JSON (record.toJson()).
    // Throws EncodingError for a document holding a non-finite number.
    template <typename T>
    void save(const T& record, std::string_view key, Table table) const {
        auto text = json::dump(record.toJson());
        if (!text)
            throw EncodingError(fmt::format("refusing to store a non-finite number under {} in {}", key,
                                            tableName(table)));
        saveText(*text, key, table);
    }

    // The raw rows (key, JSON text), for whoever copies documents without decoding
    // them. Rows whose columns are not text are skipped.
    std::vector<std::pair<std::string, std::string>> loadTexts(Table table) const;
    // Inserts or replaces one raw document. The text is stored as given.
    void saveText(std::string_view jsonText, std::string_view key, Table table) const;
    // The same inside a transaction the caller already runs (several tables written all
    // or nothing). Throws SQLite errors.
    static void saveText(SQLite::Database& db, std::string_view jsonText, std::string_view key, Table table);

    // Removes the row of `key`; a missing key is no error.
    void remove(std::string_view key, Table table) const;

    // Inserts the entry (its id is ignored) and returns the new row id. Ids grow and
    // are never reused, also after entries are cleared.
    std::int64_t record(const DisplayJournalEntry& entry) const;
    // Recorded entries in ascending id order, of `kind` only when one is given. Rows
    // with an unknown kind or columns of the wrong type are skipped.
    std::vector<DisplayJournalEntry> journal(std::optional<DisplayJournalEntry::Kind> kind = std::nullopt) const;
    // Deletes the entry with that id; a missing id is no error.
    void clearJournal(std::int64_t id) const;

private:
    std::shared_ptr<DatabaseQueue> queue_;
};

} // namespace vistrel
