#include "services/tools/settings_archive.hpp"

#include <map>

#include <SQLiteCpp/Statement.h>

#include "core/common/json.hpp"
#include "core/model/display_profile.hpp"
#include "core/store/display_store.hpp"
#include "core/store/settings_repository.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel::DisplaySettingsArchive {

using Json = nlohmann::json;
using Table = DisplayStore::Table;

namespace {

// The archive's members for the four tables, in the order they are written.
constexpr std::pair<const char*, Table> kTables[] = {
    {"profiles", Table::profile},
    {"layouts", Table::layout},
    {"virtualScreens", Table::virtualScreen},
    {"streams", Table::stream},
};

void print(const Json& value, int depth, std::string& out) {
    const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string closing(static_cast<std::size_t>(depth) * 2, ' ');
    if (value.is_object() && !value.empty()) {
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : value.items()) { // std::map order: sorted by name
            if (!first) out += ",\n";
            first = false;
            out += indent + Json(key).dump() + " : ";
            print(member, depth + 1, out);
        }
        out += "\n" + closing + "}";
    } else if (value.is_array() && !value.empty()) {
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ",\n";
            first = false;
            out += indent;
            print(element, depth + 1, out);
        }
        out += "\n" + closing + "]";
    } else {
        out += value.dump();
    }
}

// One table's documents by key, for a member of the archive: profiles as the record
// reads them, the other records as the JSON objects they are stored as.
Json tableDocuments(const DisplayStore& store, Table table) {
    Json documents = Json::object();
    if (table == Table::profile) {
        for (const auto& [key, profile] : store.load<DisplayProfile>(table)) documents[key] = profile.toJson();
        return documents;
    }
    for (const auto& [key, text] : store.loadTexts(table)) {
        auto value = json::parse(text);
        if (value && value->is_object()) documents[key] = std::move(*value);
    }
    return documents;
}

struct Decoded {
    std::map<std::string, std::string> settings;
    // table → key → JSON text to store
    std::vector<std::tuple<Table, std::string, std::string>> rows;
};

// The whole document, or nothing when any part of it does not read.
std::optional<Decoded> decode(std::string_view bytes) {
    auto root = json::parse(bytes);
    if (!root || !root->is_object()) return std::nullopt;
    const Json* format = json::member(*root, "format");
    const Json* version = json::member(*root, "version");
    const Json* settings = json::member(*root, "settings");
    if (!format || !format->is_string() || !version || !version->is_number_integer()) return std::nullopt;
    if (format->get<std::string>() != kFormat) return std::nullopt;
    if (!settings || !settings->is_object()) return std::nullopt;

    Decoded decoded;
    for (const auto& [key, value] : settings->items()) {
        if (!value.is_string()) return std::nullopt;
        decoded.settings.emplace(key, value.get<std::string>());
    }
    for (const auto& [member, table] : kTables) {
        const Json* documents = json::member(*root, member);
        if (!documents || !documents->is_object()) return std::nullopt;
        for (const auto& [key, value] : documents->items()) {
            std::optional<std::string> text;
            if (table == Table::profile) {
                auto profile = DisplayProfile::fromJson(value);
                if (!profile) return std::nullopt;
                text = json::dump(profile->toJson());
            } else {
                if (!value.is_object()) return std::nullopt;
                text = json::dump(value);
            }
            if (!text) return std::nullopt;
            decoded.rows.emplace_back(table, key, std::move(*text));
        }
    }
    return decoded;
}

} // namespace

bool carries(std::string_view key) {
    for (std::string_view prefix : {"displays_", "display_", "keep_awake_displays"})
        if (key.substr(0, prefix.size()) == prefix) return true;
    return false;
}

std::string prettyPrinted(const Json& value) {
    std::string out;
    print(value, 0, out);
    return out;
}

std::string exportArchive(const std::optional<AppDatabase>& database) {
    if (!database) throw DatabaseError("the settings database is not open");
    Json settings = Json::object();
    database->dbQueue()->read([&settings](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT key, value FROM app_settings");
        while (query.executeStep()) {
            auto key = query.getColumn(0);
            auto value = query.getColumn(1);
            // The program writes only text; anything else is no setting of this archive.
            if (!key.isText() || !carries(key.getString()) || !value.isText()) continue;
            settings[key.getString()] = value.getString();
        }
    });
    const DisplayStore store(database->dbQueue());
    Json archive = {
        {"format", kFormat},
        {"version", kVersion},
        {"settings", settings},
    };
    for (const auto& [member, table] : kTables) archive[member] = tableDocuments(store, table);
    return prettyPrinted(archive);
}

bool importArchive(std::string_view bytes, const std::optional<AppDatabase>& database, SettingsViewModel* settings) {
    if (!database) return false;
    const auto decoded = decode(bytes);
    if (!decoded) return false;
    try {
        database->dbQueue()->write([&decoded](SQLite::Database& db) {
            for (const auto& [key, value] : decoded->settings)
                if (carries(key)) AppSettingsStore::set(db, key, value);
            for (const auto& [table, key, text] : decoded->rows) DisplayStore::saveText(db, text, key, table);
        });
    } catch (const DatabaseError&) {
        return false;
    }
    if (settings) settings->reload();
    return true;
}

} // namespace vistrel::DisplaySettingsArchive
