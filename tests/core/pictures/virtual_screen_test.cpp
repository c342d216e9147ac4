/*
 * Pins down how a virtual screen record is judged valid, expanded into display modes, given a
 * serial, sized after another display and stored as JSON. Most tests start from the record that
 * screen() builds and change only what they are about, so a failure points at one rule. Decoding,
 * validity and mode listing are separate steps: fromJson() accepts sizes and rates that isValid()
 * refuses, so modes() has to cope with them as well.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/pictures/virtual_screen.hpp"

namespace vistrel {
namespace {

// The id, name and serial are fixed, so an outcome depends only on the size, density and rates
// passed in. The parse result is dereferenced unchecked, so the id text must stay well formed; the
// JSON test also expects it back in these capitals.
VirtualScreen screen(std::int64_t w, std::int64_t h, bool hiDPI, std::vector<std::int64_t> rates) {
    VirtualScreen s;
    s.id = *Uuid::parse("6F1C3B5E-0000-4000-8000-00000000000A");
    s.name = "Side";
    s.serial = 4097;
    s.pixelWidth = w;
    s.pixelHeight = h;
    s.hiDPI = hiDPI;
    s.refreshRates = std::move(rates);
    return s;
}

VirtualScreen withSerial(std::uint32_t serial) {
    VirtualScreen s = screen(3840, 2160, true, {60});
    s.serial = serial;
    return s;
}

// Entries are compared index by index, so reordering the templates fails here just as a changed
// size does.
TEST(VirtualScreen, TemplatesAreTheSevenOfferedSizes) {
    const std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> expected{
        {"16:9 \xC2\xB7 1920 \xC3\x97 1080 HiDPI", 3840, 2160}, {"16:9 \xC2\xB7 2560 \xC3\x97 1440 HiDPI", 5120, 2880},
        {"16:10 \xC2\xB7 1920 \xC3\x97 1200 HiDPI", 3840, 2400}, {"21:9 \xC2\xB7 2560 \xC3\x97 1080 HiDPI", 5120, 2160},
        {"32:9 \xC2\xB7 3840 \xC3\x97 1080 HiDPI", 7680, 2160}, {"4:3 \xC2\xB7 1366 \xC3\x97 1024 HiDPI", 2732, 2048},
        {"9:16 \xC2\xB7 1080 \xC3\x97 1920 HiDPI", 2160, 3840},
    };
    // Asserted rather than expected: with a shorter template list the loop below would read past
    // its end.
    ASSERT_EQ(VirtualScreen::templates.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::string(VirtualScreen::templates[i].id), std::get<0>(expected[i]));
        EXPECT_EQ(VirtualScreen::templates[i].pixelWidth, std::get<1>(expected[i]));
        EXPECT_EQ(VirtualScreen::templates[i].pixelHeight, std::get<2>(expected[i]));
        // A template must also pass isValid() when it is turned into a screen, so a new one has to
        // keep both sides within the allowed range.
        EXPECT_TRUE(screen(std::get<1>(expected[i]), std::get<2>(expected[i]), true, {60}).isValid());
    }
}

// Each refused row breaks one rule. The name needs a character that is not white space, both sides
// must lie within 480 to 16384 with the ends included, and the rate list must be non-empty and
// hold only allowed rates. A repeated rate is accepted.
TEST(VirtualScreen, Validity) {
    struct Case {
        const char* name;
        std::int64_t w, h;
        std::vector<std::int64_t> rates;
        bool valid;
    };
    const Case cases[] = {
        {"Side", 3840, 2160, {60}, true},
        {" \n\t\r ", 3840, 2160, {60}, false},
        {"  x  ", 3840, 2160, {60}, true},
        {"", 3840, 2160, {60}, false},
        {"Side", 480, 16384, {60}, true},
        {"Side", 16384, 480, {60}, true},
        {"Side", 479, 2160, {60}, false},
        {"Side", 3840, 479, {60}, false},
        {"Side", 16385, 2160, {60}, false},
        {"Side", 3840, 16385, {60}, false},
        {"Side", 3840, 2160, {}, false},
        {"Side", 3840, 2160, {60, 59}, false},
        {"Side", 3840, 2160, {60, 60}, true},
        {"Side", 3840, 2160, {24, 30, 50, 60, 75, 90, 100, 120, 144, 165, 240}, true},
    };
    for (const Case& c : cases) {
        VirtualScreen s = screen(c.w, c.h, true, c.rates);
        s.name = c.name;
        EXPECT_EQ(s.isValid(), c.valid) << '"' << c.name << "\" " << c.w << "x" << c.h;
    }
}

TEST(VirtualScreen, ModesOfTheExamples) {
    using Mode = VirtualScreen::Mode;
    // HiDPI halves the pixels first, so 3840 × 2160 starts at 1920 × 1080. The following widths
    // are 0.9, 0.8, 0.75, 2/3, 0.6, 0.5, 0.4, 1/3 and 0.25 of 1920.
    EXPECT_EQ(screen(3840, 2160, true, {60}).modes(),
              (std::vector<Mode>{{1920, 1080, 60}, {1728, 972, 60}, {1536, 864, 60}, {1440, 810, 60}, {1280, 720, 60},
                                 {1152, 648, 60}, {960, 540, 60}, {768, 432, 60}, {640, 360, 60}, {480, 270, 60}}));
    // Nine sizes: the quarter, 240 × 150, is under 320 × 200.
    auto small = screen(960, 600, false, {60}).modes();
    ASSERT_EQ(small.size(), 9u);
    EXPECT_EQ(small.front(), (Mode{960, 600, 60}));
    // A third of 960 × 600 is exactly 320 × 200, which is kept: the lower bound is inclusive.
    EXPECT_EQ(small.back(), (Mode{320, 200, 60}));
    // Odd HiDPI sides drop the remainder before scaling.
    EXPECT_EQ(screen(3841, 2161, true, {60}).modes().front(), (Mode{1920, 1080, 60}));
    // Rates highest first at each size; repeats stay.
    EXPECT_EQ(screen(1920, 1080, false, {60, 144, 60}).modes()[0], (Mode{1920, 1080, 144}));
    auto repeated = screen(3840, 2160, true, {60, 60}).modes();
    // Ten sizes times two equal rates; dropping duplicates would give 10.
    ASSERT_EQ(repeated.size(), 20u);
    EXPECT_EQ(repeated[0], repeated[1]);
    // No size reaches 320 wide.
    EXPECT_TRUE(screen(480, 480, true, {60}).modes().empty());
    // Validity does not promise any modes: halved to 240 × 240, this screen offers none, yet the
    // record is valid. Code that takes the first mode must check for an empty list.
    EXPECT_TRUE(screen(480, 480, true, {60}).isValid());
}

TEST(VirtualScreen, ModesAreCutAtOneHundred) {
    // Takes in the whole list of allowed rates, so adding or removing one shifts where the cut
    // falls and the last expected mode below has to be worked out again.
    std::vector<std::int64_t> all(VirtualScreen::allowedRefreshRates.begin(), VirtualScreen::allowedRefreshRates.end());
    auto modes = screen(16384, 16384, false, all).modes();
    ASSERT_EQ(modes.size(), 100u);
    EXPECT_EQ(modes.front(), (VirtualScreen::Mode{16384, 16384, 240}));
    // The tenth size keeps its first rate only: 9 sizes × 11 rates + 1.
    EXPECT_EQ(modes.back(), (VirtualScreen::Mode{4096, 4096, 240}));
}

TEST(VirtualScreen, AbsurdStoredSidesNeitherOverflowNorCrash) {
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    constexpr auto small = std::numeric_limits<std::int64_t>::min();
    // Covers both sides huge, both negative, and one bad side next to a normal one, so checking a
    // single side is not enough.
    for (auto [w, h] : {std::pair{big, big}, std::pair{small, small}, std::pair{big, std::int64_t{1080}},
                        std::pair{std::int64_t{-1920}, std::int64_t{1080}}}) {
        for (bool hiDPI : {false, true}) EXPECT_TRUE(screen(w, h, hiDPI, {60}).modes().empty()) << w << "x" << h;
    }
    // The largest 64-bit value is odd and the height comes back one lower, as an even number.
    // Multiplying the sides directly would overflow here.
    auto huge = VirtualScreen::matching(1, big, big);
    EXPECT_EQ(huge.height, big - 1);
    EXPECT_GE(huge.width, 0);
    // Only the sign matters for a negative long side; the exact result is left open.
    auto negative = VirtualScreen::matching(1920, 1080, small);
    EXPECT_LE(negative.width, 0);
}

TEST(VirtualScreen, Serials) {
    // With no screens the numbering starts at 4097.
    EXPECT_EQ(VirtualScreen::nextSerial({}), 4097u);
    // The next serial is the highest plus one, whatever the order of the list: the gaps after 4097
    // and 4100 stay unused.
    EXPECT_EQ(VirtualScreen::nextSerial({withSerial(4097), withSerial(5000), withSerial(4100)}), 5001u);
    // 4097 is the start for an empty list, not a minimum: a lone 7 is followed by 8.
    EXPECT_EQ(VirtualScreen::nextSerial({withSerial(7)}), 8u);
    // At the largest serial: the lowest free one from 4097 up.
    constexpr auto top = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(VirtualScreen::nextSerial({withSerial(top)}), 4097u);
    // One above the top would wrap to 0, so the search runs upward instead: 4097 and 4098 are
    // taken, and 4099 is free although 4100 is not.
    EXPECT_EQ(VirtualScreen::nextSerial({withSerial(top), withSerial(4097), withSerial(4098), withSerial(4100)}), 4099u);
    // The free serials below 4097 are passed over in this search.
    EXPECT_EQ(VirtualScreen::nextSerial({withSerial(top), withSerial(5)}), 4097u);
}

// The longer side becomes longSide and the other follows the aspect: 3024 × 1964 gives 3840 × 1964
// / 3024, about 2493.97, so 2494. A portrait source puts the long side in the height. A zero or
// negative side has no usable aspect and gives a square.
TEST(VirtualScreen, MatchingSizes) {
    struct Case {
        std::int64_t w, h, longSide, pixelWidth, pixelHeight;
    };
    const Case cases[] = {
        {1920, 1080, 3840, 3840, 2160}, {2560, 1600, 3840, 3840, 2400}, {3024, 1964, 3840, 3840, 2494},
        {1080, 1920, 3840, 2160, 3840}, {0, 1080, 3840, 3840, 3840},    {1920, -5, 3840, 3840, 3840},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualScreen::matching(c.w, c.h, c.longSide), (VirtualScreen::PixelSize{c.pixelWidth, c.pixelHeight}))
            << c.w << "x" << c.h;
}

TEST(VirtualScreen, JsonRoundTripsAndRefusesWhatDoesNotFit) {
    VirtualScreen s = screen(3840, 2160, true, {60, 144});
    s.matchedDisplay = "10AC-A0A5-4C4D3030";
    s.connectAtLaunch = false;
    json::Json j = s.toJson();
    EXPECT_EQ(j["id"], "6F1C3B5E-0000-4000-8000-00000000000A");
    EXPECT_EQ(VirtualScreen::fromJson(j), s);

    // Without "matchedDisplay", or with it null: none; not written when none.
    s.matchedDisplay.reset();
    EXPECT_FALSE(s.toJson().contains("matchedDisplay"));
    j.erase("matchedDisplay");
    EXPECT_EQ(VirtualScreen::fromJson(j)->matchedDisplay, std::nullopt);
    j["matchedDisplay"] = nullptr;
    EXPECT_EQ(VirtualScreen::fromJson(j)->matchedDisplay, std::nullopt);
    // Out-of-range values decode unchanged; validity is not checked here.
    j["pixelWidth"] = 1;
    j["refreshRates"] = {59};
    ASSERT_TRUE(VirtualScreen::fromJson(j));
    EXPECT_EQ(VirtualScreen::fromJson(j)->pixelWidth, 1);

    const json::Json good = s.toJson();
    // Copies the good document, changes one member and reports whether decoding then fails, so
    // cases cannot affect each other. A discarded value stands for removing the key, since null is
    // itself a value worth testing.
    auto broken = [&](const char* key, json::Json value) {
        json::Json doc = good;
        if (value.is_discarded()) doc.erase(key);
        else doc[key] = value;
        return !VirtualScreen::fromJson(doc).has_value();
    };
    const json::Json missing = json::Json::value_t::discarded;
    // "matchedDisplay" is left out of this list because it is the one member that may be absent.
    for (const char* key : {"id", "name", "serial", "pixelWidth", "pixelHeight", "hiDPI", "refreshRates", "hdr",
                            "connectAtLaunch"})
        EXPECT_TRUE(broken(key, missing)) << key;
    EXPECT_TRUE(broken("serial", 4097.5));
    EXPECT_TRUE(broken("serial", -1));
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit serial can hold;
    // 4294967295 below still fits.
    EXPECT_TRUE(broken("serial", 4294967296));
    EXPECT_TRUE(broken("pixelWidth", 3840.5));
    EXPECT_TRUE(broken("hdr", 1));
    EXPECT_TRUE(broken("refreshRates", json::Json::array({60, "x"})));
    EXPECT_TRUE(broken("id", "not-a-uuid"));
    EXPECT_TRUE(broken("matchedDisplay", 5));
    EXPECT_FALSE(broken("serial", 4294967295));
    // A float without a fraction counts as an integer, unlike 3840.5 above.
    EXPECT_FALSE(broken("pixelWidth", 3840.0));
}

} // namespace
} // namespace vistrel
