#pragma once
// The application-wide settings: one record of 22 fields, each stored as text in its
// own row of the settings table. This file holds the record, its defaults and the
// text form of every field; the repository (core/store) moves the rows.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/records/display_event_action.hpp"
#include "core/records/display_group.hpp"
#include "core/records/display_protection_settings.hpp"
#include "core/records/picture_adjustment.hpp"

namespace vistrel {

// Which displays the brightness and volume keys act on.
enum class DisplayKeyTarget { pointer, focusedWindow, all, fixed };

inline constexpr json::NameTable<DisplayKeyTarget, 4> kDisplayKeyTargetNames{{
    {DisplayKeyTarget::pointer, "pointer"},
    {DisplayKeyTarget::focusedWindow, "focusedWindow"},
    {DisplayKeyTarget::all, "all"},
    {DisplayKeyTarget::fixed, "fixed"},
}};

std::string_view rawValue(DisplayKeyTarget target);
std::optional<DisplayKeyTarget> displayKeyTargetFromRaw(std::string_view text);

// The keys of the settings rows, verbatim.
namespace settings_key {
inline constexpr std::string_view kDisplaysKeysEnabled = "displays_keys_enabled";
inline constexpr std::string_view kDisplaysKeyTarget = "displays_key_target";
inline constexpr std::string_view kDisplaysKeyFixedDisplay = "displays_key_fixed_display";
inline constexpr std::string_view kDisplaysOSD = "displays_osd";
inline constexpr std::string_view kDisplaysRemember = "displays_remember";
inline constexpr std::string_view kDisplaysAdvanced = "displays_advanced";
inline constexpr std::string_view kDisplaysPreferOverlay = "displays_prefer_overlay";
inline constexpr std::string_view kDisplaysXDRBatteryMinimum = "displays_xdr_battery_minimum";
inline constexpr std::string_view kDisplaysXDRPauseNightShift = "displays_xdr_pause_night_shift";
inline constexpr std::string_view kDisplaysPauseColorsInHDR = "displays_pause_colors_in_hdr";
inline constexpr std::string_view kDisplaysSyncSource = "displays_sync_source";
inline constexpr std::string_view kDisplaysSyncByNits = "displays_sync_by_nits";
inline constexpr std::string_view kDisplaysProtection = "displays_protection";
inline constexpr std::string_view kDisplaysAutoDisconnectBuiltIn = "displays_auto_disconnect_built_in";
inline constexpr std::string_view kDisplaysDisconnectAgainAfterWake = "displays_disconnect_again_after_wake";
inline constexpr std::string_view kKeepAwakeDisplays = "keep_awake_displays";
inline constexpr std::string_view kDisplayEventActions = "display_event_actions";
inline constexpr std::string_view kDisplaysHeadlessScreen = "displays_headless_screen";
inline constexpr std::string_view kDisplaysAutomation = "displays_automation";
inline constexpr std::string_view kDisplaysHTTPEnabled = "displays_http_enabled";
inline constexpr std::string_view kDisplaysHTTPPort = "displays_http_port";
inline constexpr std::string_view kDisplayGroups = "display_groups";
} // namespace settings_key

struct AppSettings {
    // The local HTTP endpoint's port until the user picks another.
    static constexpr std::int64_t kDefaultHTTPPort = 55777;

    bool displaysKeysEnabled = false;
    DisplayKeyTarget displaysKeyTarget = DisplayKeyTarget::pointer;
    std::string displaysKeyFixedDisplay;
    bool displaysOSD = true;
    bool displaysRemember = true;
    bool displaysAdvanced = false;
    bool displaysPreferOverlay = false;
    std::int64_t displaysXDRBatteryMinimum = 20;
    bool displaysXDRPauseNightShift = false;
    bool displaysPauseColorsInHDR = false;
    BrightnessSyncSource displaysSyncSource = BrightnessSyncSource::off;
    bool displaysSyncByNits = false;
    DisplayProtectionSettings displaysProtection;
    bool displaysAutoDisconnectBuiltIn = false;
    bool displaysDisconnectAgainAfterWake = false;
    std::vector<std::string> keepAwakeDisplays;
    std::vector<DisplayEventAction> displayEventActions;
    bool displaysHeadlessScreen = false;
    bool displaysAutomation = false;
    bool displaysHTTPEnabled = false;
    std::int64_t displaysHTTPPort = kDefaultHTTPPort;
    std::vector<DisplayGroup> displayGroups;

    bool operator==(const AppSettings&) const = default;

    static AppSettings defaults() { return AppSettings{}; }

    static constexpr std::size_t kFieldCount = 22;
    // The 22 keys in field order.
    static const std::array<std::string_view, kFieldCount>& keys();

    // (key, stored text) of every field, in field order.
    std::vector<std::pair<std::string_view, std::string>> toRows() const;

    // Reads a row's text: given the key and the text a missing row reads as. It may
    // throw (a database error); the exception passes through `fromRows`.
    using RowReader = std::function<std::string(std::string_view key, const std::string& missingText)>;
    // Builds the record field by field in field order; a text that does not decode
    // gives the field's default (or an empty list, or the protection defaults).
    static AppSettings fromRows(const RowReader& read);
};

// The text form of single values, shared with whoever reads raw settings rows.
namespace settings_text {
// "1" or "0".
std::string encodeBool(bool value);
// True only for exactly "1".
bool decodeBool(std::string_view text);
// Decimal, "-" when negative.
std::string encodeInt(std::int64_t value);
// An optional single "+" or "-", then one or more digits 0-9 and nothing else, within
// the signed 64-bit range; nothing otherwise.
std::optional<std::int64_t> decodeInt(std::string_view text);
// Keys joined by one line feed, no trailing line feed.
std::string encodeKeyList(const std::vector<std::string>& keys);
// Split at every line feed, empty pieces dropped.
std::vector<std::string> decodeKeyList(std::string_view text);
} // namespace settings_text

} // namespace vistrel
