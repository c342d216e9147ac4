/*
 * Checks how the application settings travel to and from rows of key and text. toRows() writes one
 * row per field, and fromRows() asks a lookup function for each key and decodes the text it gets.
 * Text that cannot be read costs only its own field, which then takes its default, while booleans
 * read anything but "1" as false. The small text codecs are tested on their own first, then
 * through whole settings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "core/records/app_settings.hpp"

using namespace vistrel;
using namespace vistrel::settings_text;

namespace {

// Reads rows from a map the way the repository reads the table.
AppSettings fromMap(const std::map<std::string, std::string, std::less<>>& rows) {
    // For an absent key the lookup hands back the text it was given as missing, which is how a
    // default reaches the field. An empty map therefore yields the defaults.
    return AppSettings::fromRows([&rows](std::string_view key, const std::string& missing) {
        // The map's std::less<> lets find() take the string_view directly, without building a
        // string for each lookup.
        auto it = rows.find(key);
        return it == rows.end() ? missing : it->second;
    });
}

} // namespace

TEST(AppSettings, DefaultsMatchTheTable) {
    const auto d = AppSettings::defaults();
    EXPECT_FALSE(d.displaysKeysEnabled);
    EXPECT_EQ(d.displaysKeyTarget, DisplayKeyTarget::pointer);
    EXPECT_TRUE(d.displaysOSD);
    EXPECT_TRUE(d.displaysRemember);
    EXPECT_EQ(d.displaysXDRBatteryMinimum, 20);
    EXPECT_EQ(d.displaysSyncSource, BrightnessSyncSource::off);
    EXPECT_EQ(d.displaysProtection, DisplayProtectionSettings{});
    EXPECT_EQ(d.displaysHTTPPort, 55777);
    EXPECT_EQ(fromMap({}), d);

    const auto rows = d.toRows();
    // Asserted first so that the loop cannot index past the key list. Rows come out in the order
    // of keys(), which the loop relies on.
    ASSERT_EQ(rows.size(), AppSettings::kFieldCount);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, AppSettings::keys()[i]);
}

TEST(AppSettings, IntegerText) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"80", 80}, {"+80", 80}, {"-1", -1}, {"0", 0}, {"-0", 0},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt}, {"80 ", std::nullopt}, {" 80", std::nullopt},
        {"80.5", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
        {"+-1", std::nullopt}, {"--1", std::nullopt}, {"0x50", std::nullopt}, {"1e3", std::nullopt},
    };
    // The whole text must be one decimal number with at most one sign, within the 64-bit range.
    // Spaces, fractions and exponents are refused rather than cut off, so "80 " is not 80.
    for (const auto& c : cases) EXPECT_EQ(decodeInt(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(encodeInt(-42), "-42");
    // The smallest value has no positive counterpart in 64 bits, so writing it by negating first
    // would overflow.
    EXPECT_EQ(encodeInt(INT64_MIN), "-9223372036854775808");
}

TEST(AppSettings, BoolAndKeyListText) {
    EXPECT_TRUE(decodeBool("1"));
    // Unrecognised text is plain false, not a missing value, so a damaged row can turn off a
    // setting whose default is on.
    for (const char* text : {"0", "true", "yes", " 1", "1 ", "", "01"}) EXPECT_FALSE(decodeBool(text)) << text;
    // Empty lines are dropped, so a list cannot carry an empty key through its text.
    EXPECT_EQ(decodeKeyList("a\n\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(decodeKeyList("").empty());
    EXPECT_TRUE(decodeKeyList("\n\n").empty());
    EXPECT_EQ(encodeKeyList({"a", "b"}), "a\nb");
}

TEST(AppSettings, BadRowsFallBackFieldByField) {
    auto s = fromMap({
        {"displays_osd", "true"},                       // only "1" is true
        {"displays_key_target", "Pointer"},             // not a raw value
        {"displays_sync_source", "builtIn"},
        {"displays_http_port", "80 "},
        {"displays_xdr_battery_minimum", "+5"},
        {"keep_awake_displays", "K1\n\nK2\n"},
        {"display_groups", "[{broken"},
        {"display_event_actions", "{}"},
        {"displays_protection", "{\"enabled\":true}"},
        {"displays_key_fixed_display", "0610-a032-00000001"},
    });
    // The default here is true, so false shows that the text "true" was decoded and did not fall
    // back.
    EXPECT_FALSE(s.displaysOSD);
    EXPECT_TRUE(s.displaysRemember); // no row: default
    EXPECT_EQ(s.displaysKeyTarget, DisplayKeyTarget::pointer);
    EXPECT_EQ(s.displaysSyncSource, BrightnessSyncSource::builtIn);
    // The trailing space makes the number unreadable, hence the default port and not 80.
    EXPECT_EQ(s.displaysHTTPPort, 55777);
    EXPECT_EQ(s.displaysXDRBatteryMinimum, 5);
    EXPECT_EQ(s.keepAwakeDisplays, (std::vector<std::string>{"K1", "K2"}));
    EXPECT_TRUE(s.displayGroups.empty());
    EXPECT_TRUE(s.displayEventActions.empty());
    // One member alone does not make a readable record, so even the "enabled" that was given is
    // lost.
    EXPECT_EQ(s.displaysProtection, DisplayProtectionSettings{});
    EXPECT_EQ(s.displaysKeyFixedDisplay, "0610-a032-00000001");
    EXPECT_EQ(fromMap({{"displays_key_target", "fixed"}}).displaysKeyTarget, DisplayKeyTarget::fixed);
}

TEST(AppSettings, EveryFieldRoundTripsThroughItsText) {
    AppSettings s;
    s.displaysKeysEnabled = true;
    s.displaysKeyTarget = DisplayKeyTarget::focusedWindow;
    s.displaysKeyFixedDisplay = "0610-a032-00000001";
    s.displaysOSD = false;
    s.displaysRemember = false;
    s.displaysAdvanced = true;
    s.displaysPreferOverlay = true;
    // Zero is a legitimate stored value and must not be taken for a missing one, which would bring
    // back 20.
    s.displaysXDRBatteryMinimum = 0;
    s.displaysXDRPauseNightShift = true;
    s.displaysPauseColorsInHDR = true;
    s.displaysSyncSource = BrightnessSyncSource::ambientLight;
    s.displaysSyncByNits = true;
    s.displaysProtection = DisplayProtectionSettings{true, false, true, false, true, true, true};
    s.displaysAutoDisconnectBuiltIn = true;
    s.displaysDisconnectAgainAfterWake = true;
    s.keepAwakeDisplays = {"K1", "K2"};
    s.displayEventActions = {DisplayEventAction{*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
                                                DisplayEventAction::Trigger::wake, "", DisplayEventAction::Kind::open,
                                                "/usr/bin/true"}};
    s.displaysHeadlessScreen = true;
    s.displaysAutomation = true;
    s.displaysHTTPEnabled = true;
    // Not a usable port, yet it must survive: neither writing nor reading checks the range.
    s.displaysHTTPPort = -1;
    DisplayGroup g;
    g.id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e60");
    g.name = "pair";
    g.displays = {"K1", "K2"};
    g.activation = DisplayGroup::Activation::atLeastTwoConnected;
    s.displayGroups = {g};

    std::map<std::string, std::string, std::less<>> rows;
    for (const auto& [key, text] : s.toRows()) rows.emplace(std::string(key), text);
    // emplace() keeps the first of two equal keys, so two fields sharing a key would make this
    // count too small.
    EXPECT_EQ(rows.size(), AppSettings::kFieldCount);
    const auto back = fromMap(rows);
    // Every field differs from its default, so a field lost on the way would show.
    EXPECT_EQ(back, s);
}
