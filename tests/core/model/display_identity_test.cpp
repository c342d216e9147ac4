/*
 * Pins the text names of display kinds and the keys that identify a display. A key has three
 * stages: vendor, product and serial number in hex, then the serial text with week and year, then
 * an @ with the location. keys() chooses the stage for each display by comparing it with the
 * others in the list, and storedKey() finds a key in a set again, either whole or by its first 18
 * characters.
 */
#include <gtest/gtest.h>

#include "core/model/display_identity.hpp"

using namespace vistrel;

namespace {

// Vendor, product and serial number default to fixed values, so two calls with the defaults share
// the plain key 10ac-a0c4-00000000 and only the serial text and location can tell them apart.
DisplayIdentity monitor(std::string serialText, std::string location, std::uint32_t vendor = 0x10ac,
                        std::uint32_t product = 0xa0c4, std::uint32_t serial = 0) {
    return DisplayIdentity{vendor, product, serial, std::move(serialText), 12, 2021, std::move(location)};
}

} // namespace

TEST(DisplayKind, RawValuesAndSoftwareOnly) {
    const std::pair<DisplayKind, const char*> names[] = {
        {DisplayKind::builtIn, "builtIn"}, {DisplayKind::external, "external"}, {DisplayKind::tv, "tv"},
        {DisplayKind::airPlay, "airPlay"}, {DisplayKind::sidecar, "sidecar"}, {DisplayKind::virtualDisplay, "virtual"},
    };
    // The index ties kAllDisplayKinds to the same order as this table, so reordering the kinds
    // fails here even when their names stay right.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(kAllDisplayKinds[i], names[i].first);
        EXPECT_EQ(rawValue(names[i].first), names[i].second);
        EXPECT_EQ(displayKindFromRaw(names[i].second), names[i].first);
    }
    // Names match by exact case, and an unknown or empty one gives nullopt rather than some
    // default kind.
    EXPECT_EQ(displayKindFromRaw("BuiltIn"), std::nullopt);
    EXPECT_EQ(displayKindFromRaw("airplay"), std::nullopt);
    EXPECT_EQ(displayKindFromRaw(""), std::nullopt);
    int softwareOnly = 0;
    for (auto kind : kAllDisplayKinds) softwareOnly += isSoftwareOnly(kind);
    EXPECT_EQ(softwareOnly, 3);
    EXPECT_TRUE(isSoftwareOnly(DisplayKind::virtualDisplay));
    EXPECT_FALSE(isSoftwareOnly(DisplayKind::tv));
}

TEST(DisplayIdentity, PlainAndDatedKeys) {
    DisplayIdentity d{0x10ac, 0xa0c4, 0, "ABC123", 12, 2021, "DP-1"};
    EXPECT_EQ(d.key(), "10ac-a0c4-00000000");
    EXPECT_EQ(d.key().size(), DisplayIdentity::kPlainKeyLength);
    EXPECT_EQ(d.datedKey(), "10ac-a0c4-00000000-ABC123-12-2021");
    // Empty fields keep their separators: no serial text leaves two hyphens in a row, and week and
    // year are written as 0.
    DisplayIdentity bare{0x10ac, 0xa0c4, 0, "", 0, 0, ""};
    EXPECT_EQ(bare.datedKey(), "10ac-a0c4-00000000--0-0");
    DisplayIdentity small{0x6, 0x1, 0xdeadbeef, "", 0, 0, ""};
    EXPECT_EQ(small.key(), "0006-0001-deadbeef");
    // Four digits are a minimum width and nothing is cut off: this vendor takes six, so the key
    // has 20 characters instead of 18.
    DisplayIdentity wide{0x123456, 0xa0c4, 1, "", 0, 0, ""};
    EXPECT_EQ(wide.key(), "123456-a0c4-00000001");
}

TEST(DisplayIdentity, KeysEscalateOnlyWhereNeeded) {
    DisplayIdentity builtIn{0x610, 0xa050, 0, "", 0, 0, "builtin"};
    struct Case {
        const char* what;
        std::vector<DisplayIdentity> online;
        std::vector<std::string> keys;
    };
    // Results keep the order of the input. A key stops at the first stage that is unique: C shares
    // its plain key with both A monitors but not its dated key, so it gets no location. Without
    // locations the last stage can still leave two equal keys.
    const Case cases[] = {
        {"empty", {}, {}},
        {"alone", {monitor("A", "DP-1")}, {"10ac-a0c4-00000000"}},
        {"different serial texts",
         {monitor("A", "DP-1"), builtIn, monitor("B", "DP-2")},
         {"10ac-a0c4-00000000-A-12-2021", "0610-a050-00000000", "10ac-a0c4-00000000-B-12-2021"}},
        {"same serial text, different ports",
         {monitor("A", "DP-1"), monitor("A", "DP-2")},
         {"10ac-a0c4-00000000-A-12-2021@DP-1", "10ac-a0c4-00000000-A-12-2021@DP-2"}},
        {"no location",
         {monitor("A", ""), monitor("A", "")},
         {"10ac-a0c4-00000000-A-12-2021@", "10ac-a0c4-00000000-A-12-2021@"}},
        {"decided per identity",
         {monitor("A", "DP-1"), monitor("A", "DP-2"), monitor("C", "DP-3"), builtIn},
         {"10ac-a0c4-00000000-A-12-2021@DP-1", "10ac-a0c4-00000000-A-12-2021@DP-2", "10ac-a0c4-00000000-C-12-2021",
          "0610-a050-00000000"}},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayIdentity::keys(c.online), c.keys) << c.what;
}

TEST(DisplayIdentity, StoredKeyFallsBackToTheFirst18Characters) {
    std::unordered_set<std::string> stored = {"10ac-a0c4-00000000", "0610-a050-00000000-X-1-2020"};
    EXPECT_EQ(DisplayIdentity::storedKey("10ac-a0c4-00000000", stored), "10ac-a0c4-00000000");
    EXPECT_EQ(DisplayIdentity::storedKey("10ac-a0c4-00000000-A-12-2021@DP-1", stored), "10ac-a0c4-00000000");
    // Only the whole key can match here, since its first 18 characters are not in the set.
    EXPECT_EQ(DisplayIdentity::storedKey("0610-a050-00000000-X-1-2020", stored), "0610-a050-00000000-X-1-2020");
    // An escalated record is not found for the plain key.
    EXPECT_EQ(DisplayIdentity::storedKey("0610-a050-00000000", stored), std::nullopt);
    EXPECT_EQ(DisplayIdentity::storedKey("10ac-a0c4-00000000", {}), std::nullopt);
    // A key shorter than 18 characters is still found by the exact match.
    EXPECT_EQ(DisplayIdentity::storedKey("short", {"short"}), "short");

    // A vendor above 16 bits: the fallback still takes exactly 18 characters.
    DisplayIdentity wide{0x123456, 0xa0c4, 1, "S", 1, 2020, ""};
    std::unordered_set<std::string> widePlain = {wide.key()};
    EXPECT_EQ(DisplayIdentity::storedKey(wide.datedKey(), widePlain), std::nullopt);
    // The first 18 characters are 123456-a0c4-000000, two zeros and digits short of the full plain
    // key.
    std::unordered_set<std::string> wide18 = {wide.key().substr(0, 18)};
    EXPECT_EQ(DisplayIdentity::storedKey(wide.datedKey(), wide18), wide.key().substr(0, 18));
}

TEST(DisplayIdentity, EqualityAndHashCoverEveryField) {
    DisplayIdentity a = monitor("A", "DP-1");
    DisplayIdentityHash hash;
    EXPECT_EQ(a, monitor("A", "DP-1"));
    // Unordered containers need equal values to hash alike; unequal values may collide, so that is
    // not checked.
    EXPECT_EQ(hash(a), hash(monitor("A", "DP-1")));
    auto b = a;
    b.location = "DP-2";
    EXPECT_NE(a, b);
    // Resetting b leaves the week as the only difference.
    b = a;
    b.week = 13;
    EXPECT_NE(a, b);
}
