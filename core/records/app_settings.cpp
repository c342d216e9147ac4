/*
 * Converts the settings between typed fields and rows of key and text. toRows encodes each field,
 * fromRows asks a reader for each key and decodes the answer, and the settings_text helpers keep
 * both directions in step. Reading is lenient, replacing numbers and names it cannot decode with
 * defaults, whereas isStorableRow judges a single row strictly and refuses it instead. keys,
 * toRows and fromRows name the same fields, so a new setting belongs in all three, and in
 * isStorableRow when its text can be malformed.
 */
#include "core/records/app_settings.hpp"

#include "core/records/app_settings_check.hpp"

#include <charconv>

namespace vistrel {

// Writing and reading share one name table, so a name written here is found again by
// displayKeyTargetFromRaw.
std::string_view rawValue(DisplayKeyTarget target) { return json::nameOf(target, kDisplayKeyTargetNames); }

std::optional<DisplayKeyTarget> displayKeyTargetFromRaw(std::string_view text) {
    return json::fromName(text, kDisplayKeyTargetNames);
}

namespace settings_text {

std::string encodeBool(bool value) { return value ? "1" : "0"; }

// Exact match only: "0", "true" and " 1" are all off, with no way to report a bad value.
bool decodeBool(std::string_view text) { return text == "1"; }

std::string encodeInt(std::int64_t value) { return std::to_string(value); }

// Accepts one optional sign followed by digits only: "+80" gives 80, while "-", " 80", "--5" and
// "80%" give nothing.
std::optional<std::int64_t> decodeInt(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        // from_chars does not take a leading plus, so the sign is stripped here and only a minus
        // is put back.
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign attached so that the most negative value still fits.
    std::string signedDigits = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    const char* first = signedDigits.data();
    const char* last = first + signedDigits.size();
    auto [end, error] = std::from_chars(first, last, value);
    // Digits alone can still be too large: 9223372036854775808 is one past the maximum and gives
    // nothing.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// The line break is the separator, so a key must not contain one: decodeKeyList would return it as
// two.
std::string encodeKeyList(const std::vector<std::string>& keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out.push_back('\n');
        out += keys[i];
    }
    return out;
}

std::vector<std::string> decodeKeyList(std::string_view text) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    // After a trailing line break start equals the size and yields one last empty piece; after
    // that start is size + 1 and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Empty pieces are dropped: a, a blank line and b come back as two keys, and an empty text
        // gives an empty list.
        if (end > start) keys.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return keys;
}

} // namespace settings_text

const std::array<std::string_view, AppSettings::kFieldCount>& AppSettings::keys() {
    using namespace settings_key;
    // Built once, on the first call, so the returned reference stays good between calls. The order
    // is that of toRows. If kFieldCount grows without a name here, the array still compiles and
    // ends with an empty name.
    static const std::array<std::string_view, kFieldCount> kKeys{
        kDisplaysKeysEnabled,       kDisplaysKeyTarget,          kDisplaysKeyFixedDisplay,
        kDisplaysOSD,               kDisplaysRemember,           kDisplaysAdvanced,
        kDisplaysPreferOverlay,     kDisplaysXDRBatteryMinimum,  kDisplaysXDRPauseNightShift,
        kDisplaysPauseColorsInHDR,  kDisplaysSyncSource,         kDisplaysSyncByNits,
        kDisplaysProtection,        kDisplaysAutoDisconnectBuiltIn, kDisplaysDisconnectAgainAfterWake,
        kKeepAwakeDisplays,         kDisplayEventActions,        kDisplaysHeadlessScreen,
        kDisplaysAutomation,        kDisplaysHTTPEnabled,        kDisplaysHTTPPort,
        kDisplayGroups,
    };
    return kKeys;
}

std::vector<std::pair<std::string_view, std::string>> AppSettings::toRows() const {
    using namespace settings_key;
    using namespace settings_text;
    return {
        {kDisplaysKeysEnabled, encodeBool(displaysKeysEnabled)},
        {kDisplaysKeyTarget, std::string(rawValue(displaysKeyTarget))},
        {kDisplaysKeyFixedDisplay, displaysKeyFixedDisplay},
        {kDisplaysOSD, encodeBool(displaysOSD)},
        {kDisplaysRemember, encodeBool(displaysRemember)},
        {kDisplaysAdvanced, encodeBool(displaysAdvanced)},
        {kDisplaysPreferOverlay, encodeBool(displaysPreferOverlay)},
        {kDisplaysXDRBatteryMinimum, encodeInt(displaysXDRBatteryMinimum)},
        {kDisplaysXDRPauseNightShift, encodeBool(displaysXDRPauseNightShift)},
        {kDisplaysPauseColorsInHDR, encodeBool(displaysPauseColorsInHDR)},
        {kDisplaysSyncSource, std::string(rawValue(displaysSyncSource))},
        {kDisplaysSyncByNits, encodeBool(displaysSyncByNits)},
        {kDisplaysProtection, displaysProtection.encoded()},
        {kDisplaysAutoDisconnectBuiltIn, encodeBool(displaysAutoDisconnectBuiltIn)},
        {kDisplaysDisconnectAgainAfterWake, encodeBool(displaysDisconnectAgainAfterWake)},
        {kKeepAwakeDisplays, encodeKeyList(keepAwakeDisplays)},
        {kDisplayEventActions, DisplayEventAction::encode(displayEventActions)},
        {kDisplaysHeadlessScreen, encodeBool(displaysHeadlessScreen)},
        {kDisplaysAutomation, encodeBool(displaysAutomation)},
        {kDisplaysHTTPEnabled, encodeBool(displaysHTTPEnabled)},
        {kDisplaysHTTPPort, encodeInt(displaysHTTPPort)},
        {kDisplayGroups, DisplayGroup::encode(displayGroups)},
    };
}

AppSettings AppSettings::fromRows(const RowReader& read) {
    using namespace settings_key;
    using namespace settings_text;
    // Supplies the fallback for switches, numbers and names; the key list and the JSON fields use
    // fixed text instead.
    const AppSettings d = defaults();
    AppSettings s;
    // The fallback is encoded because the reader deals in text; whatever comes back passes through
    // the same decoding.
    auto readBool = [&](std::string_view key, bool fallback) {
        return decodeBool(read(key, encodeBool(fallback)));
    };
    // Two fallbacks: the reader gets the default as text, and value_or covers text that is not a
    // number, so "abc" gives the default. A number outside its limits is kept as read.
    auto readInt = [&](std::string_view key, std::int64_t fallback) {
        return decodeInt(read(key, encodeInt(fallback))).value_or(fallback);
    };

    s.displaysKeysEnabled = readBool(kDisplaysKeysEnabled, d.displaysKeysEnabled);
    s.displaysKeyTarget = displayKeyTargetFromRaw(read(kDisplaysKeyTarget, std::string(rawValue(d.displaysKeyTarget))))
                              .value_or(d.displaysKeyTarget);
    s.displaysKeyFixedDisplay = read(kDisplaysKeyFixedDisplay, "");
    s.displaysOSD = readBool(kDisplaysOSD, d.displaysOSD);
    s.displaysRemember = readBool(kDisplaysRemember, d.displaysRemember);
    s.displaysAdvanced = readBool(kDisplaysAdvanced, d.displaysAdvanced);
    s.displaysPreferOverlay = readBool(kDisplaysPreferOverlay, d.displaysPreferOverlay);
    s.displaysXDRBatteryMinimum = readInt(kDisplaysXDRBatteryMinimum, d.displaysXDRBatteryMinimum);
    s.displaysXDRPauseNightShift = readBool(kDisplaysXDRPauseNightShift, d.displaysXDRPauseNightShift);
    s.displaysPauseColorsInHDR = readBool(kDisplaysPauseColorsInHDR, d.displaysPauseColorsInHDR);
    s.displaysSyncSource =
        brightnessSyncSourceFromRaw(read(kDisplaysSyncSource, std::string(rawValue(d.displaysSyncSource))))
            .value_or(d.displaysSyncSource);
    s.displaysSyncByNits = readBool(kDisplaysSyncByNits, d.displaysSyncByNits);
    s.displaysProtection = DisplayProtectionSettings::decode(read(kDisplaysProtection, ""));
    s.displaysAutoDisconnectBuiltIn = readBool(kDisplaysAutoDisconnectBuiltIn, d.displaysAutoDisconnectBuiltIn);
    s.displaysDisconnectAgainAfterWake =
        readBool(kDisplaysDisconnectAgainAfterWake, d.displaysDisconnectAgainAfterWake);
    s.keepAwakeDisplays = decodeKeyList(read(kKeepAwakeDisplays, ""));
    s.displayEventActions = DisplayEventAction::decode(read(kDisplayEventActions, "[]"));
    s.displaysHeadlessScreen = readBool(kDisplaysHeadlessScreen, d.displaysHeadlessScreen);
    s.displaysAutomation = readBool(kDisplaysAutomation, d.displaysAutomation);
    s.displaysHTTPEnabled = readBool(kDisplaysHTTPEnabled, d.displaysHTTPEnabled);
    s.displaysHTTPPort = readInt(kDisplaysHTTPPort, d.displaysHTTPPort);
    s.displayGroups = DisplayGroup::decode(read(kDisplayGroups, "[]"));
    return s;
}

namespace {

// Parses the text and requires every record in it to be readable: with list set, one bad item
// refuses the whole text, while an empty list passes. Without it, the value itself must be one
// record.
template <typename Record>
bool decodesInFull(std::string_view text, bool list) {
    const auto value = json::parse(text);
    if (!value) return false;
    if (!list) return Record::fromJson(*value).has_value();
    if (!value->is_array()) return false;
    for (const auto& item : *value)
        if (!Record::fromJson(item)) return false;
    return true;
}

// Both ends are allowed, and text that decodeInt refuses fails too.
bool wholeNumberWithin(std::string_view text, std::int64_t low, std::int64_t high) {
    const auto value = settings_text::decodeInt(text);
    return value && *value >= low && *value <= high;
}

} // namespace

namespace settings_check {

// Finds the rule by key and applies it to the text. Numbers and names go through the same decoders
// as in fromRows, so one that passes here is read back as itself and not replaced by a default.
bool isStorableRow(std::string_view key, std::string_view text) {
    using namespace settings_key;
    static constexpr std::string_view switches[] = {
        kDisplaysKeysEnabled,         kDisplaysOSD,
        kDisplaysRemember,            kDisplaysAdvanced,
        kDisplaysPreferOverlay,       kDisplaysXDRPauseNightShift,
        kDisplaysPauseColorsInHDR,    kDisplaysSyncByNits,
        kDisplaysAutoDisconnectBuiltIn, kDisplaysDisconnectAgainAfterWake,
        kDisplaysHeadlessScreen,      kDisplaysAutomation,
        kDisplaysHTTPEnabled,
    };
    // Stricter than decodeBool, which would read "yes" as off: here only the two texts encodeBool
    // writes pass.
    for (std::string_view name : switches)
        if (key == name) return text == "1" || text == "0";
    if (key == kDisplaysKeyTarget) return displayKeyTargetFromRaw(text).has_value();
    if (key == kDisplaysSyncSource) return brightnessSyncSourceFromRaw(text).has_value();
    if (key == kDisplaysHTTPPort) return wholeNumberWithin(text, kHTTPPortMinimum, kHTTPPortMaximum);
    if (key == kDisplaysXDRBatteryMinimum) return wholeNumberWithin(text, 0, kXDRBatteryMinimumMaximum);
    if (key == kDisplaysProtection) return decodesInFull<DisplayProtectionSettings>(text, false);
    if (key == kDisplayEventActions) return decodesInFull<DisplayEventAction>(text, true);
    if (key == kDisplayGroups) return decodesInFull<DisplayGroup>(text, true);
    return true; // the fixed display's key, the keep-awake keys, and keys of no field
}

} // namespace settings_check

} // namespace vistrel
