#pragma once
// The settings archive as a document: its format, its printing and the reading of a file
// that claims to be one. A file to import comes from anywhere, so it is read whole before
// anything is written, and every part of it must be something this program could have
// exported: each stored record decodes as its record type and is stored in the record's own
// JSON, each setting of a known key holds a value the settings pages could have chosen.
// The database side is services/tools/settings_archive.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/display_store.hpp"

namespace vistrel::DisplaySettingsArchive {

inline constexpr std::string_view kFormat = "vistrel-displays";
inline constexpr int kVersion = 1;
// The name the save panel suggests.
inline constexpr std::string_view kFileName = "Vistrel Displays.json";

// The largest file taken for an import, checked before the file is read. An export holds a
// few kilobytes per display, arrangement, virtual screen and picture: a thousand displays,
// each with every field filled in and a saved arrangement, export to 4 MiB. The limit
// keeps the import (read, checked and written on the main thread) short and its memory small.
// The automation page names it in its refusal ("8 MB").
inline constexpr std::size_t kMaxBytes = std::size_t{8} << 20;

// The most values (arrays, objects and the members and elements after the first of each)
// a file may hold, counted in its text before anything is built. An export is
// pretty-printed, a line or more per value: one of displays with every field filled in,
// as large as kMaxBytes allows, holds about 320,000. Packed text holds millions in the same
// bytes (2.8 million empty arrays in 8 MiB), each taking tens of bytes once built: reading
// such a file would stall the program for seconds and take hundreds of megabytes before
// finding it wanting.
inline constexpr std::size_t kMaxValues = 600000;

// The values of `text` as kMaxValues counts them, up to `limit` + 1 at most (the count
// stops there). Brackets and commas inside strings do not count.
std::size_t valueCount(std::string_view text, std::size_t limit = kMaxValues);

// A settings key the archive carries: "displays_…", "display_…" or "keep_awake_displays…".
bool carries(std::string_view key);

// Two-space indentation, one member per line, " : " between name and value, members of
// every object sorted by name.
std::string prettyPrinted(const nlohmann::json& value);

// What an archive file holds, ready to be written.
struct Contents {
    // Settings rows the archive carries, key to stored text.
    std::map<std::string, std::string> settings;
    // (table, key, the record's JSON text) in the order of the file's members.
    std::vector<std::tuple<DisplayStore::Table, std::string, std::string>> rows;
};

// The whole document, or nothing when any part of it does not read: larger than kMaxBytes,
// more values than kMaxValues, not JSON or nested too deeply, a missing or mistyped member,
// another format word, a version that is no whole number, a setting the program could not
// have stored, a record that does not decode. Any whole version number reads alike.
std::optional<Contents> read(std::string_view bytes);

} // namespace vistrel::DisplaySettingsArchive
