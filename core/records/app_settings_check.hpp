#pragma once
// Which stored texts the program itself could have written for a setting: the settings
// pages' ranges and the decoding of every field in full. Rows that come from outside (an
// imported archive) are checked with it before they are stored.

#include <cstdint>
#include <string_view>

namespace vistrel::settings_check {

// The values the settings pages let the user choose for the two whole numbers.
inline constexpr std::int64_t kHTTPPortMinimum = 1024;
inline constexpr std::int64_t kHTTPPortMaximum = 65535;
inline constexpr std::int64_t kXDRBatteryMinimumMaximum = 80;

// Whether `text` is a value the program could have stored under `key`: "1" or "0" for a
// switch, a raw value for a choice, a whole number within the page's range, a document that
// decodes in full. Any text for the free-text fields and for keys of no field.
bool isStorableRow(std::string_view key, std::string_view text);

} // namespace vistrel::settings_check
