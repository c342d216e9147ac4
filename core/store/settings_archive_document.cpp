/*
 * Prints JSON in the archive's layout and turns archive bytes back into Contents, giving up on the
 * whole file at the first part that does not fit. read goes from cheap checks to costly ones:
 * size, a count over the raw text, parsing, the format and version members, the settings, then the
 * four record tables. Each record is decoded and encoded again, so the rows carry the record
 * type's own JSON and not the file's text.
 */
#include "core/store/settings_archive_document.hpp"

#include "core/common/json.hpp"
#include "core/layout/display_layout.hpp"
#include "core/model/display_profile.hpp"
#include "core/pictures/stream_config.hpp"
#include "core/pictures/virtual_screen.hpp"
#include "core/records/app_settings_check.hpp"

namespace vistrel::DisplaySettingsArchive {

using Json = nlohmann::json;
using Table = DisplayStore::Table;

namespace {

// Appends value at nesting level depth; the caller has already written whatever precedes it on the
// line. Members are indented one level deeper than the closing bracket. With {"a":[1]}, "a" gets
// two spaces, 1 gets four, the ] two and the final } none.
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
        // Scalars and empty containers stay on one line, so an empty object prints as {} without a
        // line break.
        out += value.dump();
    }
}

// The record's own JSON text, as the display store writes it; nothing when the document
// is no such record.
template <typename Record>
std::optional<std::string> storedText(const Json& document) {
    const auto record = Record::fromJson(document);
    if (!record) return std::nullopt;
    // Also empty when json::dump yields no text, so read refuses that document just like one that
    // does not decode.
    return json::dump(record->toJson());
}

std::optional<std::string> storedText(Table table, const Json& document) {
    switch (table) {
    case Table::profile: return storedText<DisplayProfile>(document);
    case Table::layout: return storedText<DisplayLayout>(document);
    case Table::virtualScreen: return storedText<VirtualScreen>(document);
    case Table::stream: return storedText<StreamConfig>(document);
    }
    return std::nullopt;
}

} // namespace

bool carries(std::string_view key) {
    // Both display prefixes are needed: "displays_x" does not start with "display_", since its
    // eighth character is s. substr stops at the end of a shorter key, which then simply fails to
    // match.
    for (std::string_view prefix : {"displays_", "display_", "keep_awake_displays"})
        if (key.substr(0, prefix.size()) == prefix) return true;
    return false;
}

std::string prettyPrinted(const Json& value) {
    std::string out;
    print(value, 0, out);
    return out;
}

// One pass that tracks only whether it is inside a string. {"a":[1,2],"b,c":3} gives 4: the brace,
// the bracket and two commas, while the comma in "b,c" is skipped.
std::size_t valueCount(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i; // the escaped character cannot end the string
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{' || c == ',') {
            // Stopping at limit + 1 is enough for the caller's comparison and cuts the scan short
            // on a text far over the limit.
            if (++count > limit) return count;
        }
    }
    return count;
}

std::optional<Contents> read(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) return std::nullopt;
    // Counted before parsing: a document of too many values is never built.
    if (valueCount(bytes) > kMaxValues) return std::nullopt;
    const auto root = json::parse(bytes);
    if (!root || !root->is_object()) return std::nullopt;
    const Json* format = json::member(*root, "format");
    const Json* version = json::member(*root, "version");
    const Json* settings = json::member(*root, "settings");
    // The order of the tests matters: the pointer must be non-null before is_string, and get_ref
    // throws on a value that is not a string.
    if (!format || !format->is_string() || format->get_ref<const std::string&>() != kFormat) return std::nullopt;
    // The version is read but not compared: a file of any version whose members read is
    // taken as this one.
    if (!version || !json::readInteger<int>(*version)) return std::nullopt;
    if (!settings || !settings->is_object()) return std::nullopt;

    Contents contents;
    for (const auto& [key, value] : settings->items()) {
        // Applies to keys the archive does not carry as well: an unknown key with a string value
        // is ignored below, but one with a number refuses the file.
        if (!value.is_string()) return std::nullopt;
        if (!carries(key)) continue;
        const auto& text = value.get_ref<const std::string&>();
        if (!settings_check::isStorableRow(key, text)) return std::nullopt;
        contents.settings.emplace(key, text);
    }
    // All four members must be present, though each may be an empty object. This order is also the
    // order of contents.rows.
    static constexpr std::pair<const char*, Table> tables[] = {
        {"profiles", Table::profile},
        {"layouts", Table::layout},
        {"virtualScreens", Table::virtualScreen},
        {"streams", Table::stream},
    };
    for (const auto& [member, table] : tables) {
        const Json* documents = json::member(*root, member);
        if (!documents || !documents->is_object()) return std::nullopt;
        for (const auto& [key, document] : documents->items()) {
            auto text = storedText(table, document);
            if (!text) return std::nullopt;
            contents.rows.emplace_back(table, key, std::move(*text));
        }
    }
    return contents;
}

} // namespace vistrel::DisplaySettingsArchive
