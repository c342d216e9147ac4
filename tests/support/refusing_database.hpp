#pragma once
// A database that refuses the writes to one table, as a full disk or a read-only data
// folder does, and takes them again when asked. Header only: link the store.

#include <string>
#include <string_view>

#include "core/store/database.hpp"

namespace vistrel::test {

inline void refuseWrites(const AppDatabase& db, std::string_view table) {
    const std::string name(table);
    db.dbQueue()->write([&](SQLite::Database& d) {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            d.exec("CREATE TRIGGER IF NOT EXISTS refuse_" + std::string(event) + "_" + name + " BEFORE " + event +
                   " ON " + name + " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
}

inline void takeWrites(const AppDatabase& db, std::string_view table) {
    const std::string name(table);
    db.dbQueue()->write([&](SQLite::Database& d) {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            d.exec("DROP TRIGGER IF EXISTS refuse_" + std::string(event) + "_" + name);
    });
}

} // namespace vistrel::test
