/*
 * Checks the questions asked of a flat list of display modes: which resolutions and rates it
 * offers, which mode comes nearest to a wanted rate or point density, and which one is the notch,
 * HiDPI or slider partner of another. The tests build small lists with the mode helper and expect
 * a resolution, a mode out of that list, or nullopt when nothing fits. Many cases turn on ties,
 * where the order of the list decides, so moving entries around can change the expected answer.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/model/display_modes.hpp"

using namespace vistrel;

namespace {

// Shared by all tests in this file, so every mode made by the helper has its own number and two
// modes of equal size, rate and depth can still be told apart. The numbers depend on which tests
// ran before, so compare them only with modes built in the same test.
std::int64_t nextNumber = 1;

// HiDPI doubles the pixel size but not the size in points: 1512 by 945 becomes 3024 by 1890
// pixels.
DisplayModeInfo mode(std::int64_t w, std::int64_t h, double hz, bool hidpi = false, std::int64_t bits = 8) {
    return DisplayModeInfo{nextNumber++, w, h, hidpi ? w * 2 : w, hidpi ? h * 2 : h, hz, hidpi, false, false, false, bits};
}

DisplayResolution res(std::int64_t w, std::int64_t h, bool hidpi = false) { return {w, h, hidpi}; }

} // namespace

TEST(DisplayResolution, LabelOrderAndJson) {
    EXPECT_EQ(res(2560, 1440).label(), "2560 \u00D7 1440");
    // Spelling out the bytes pins the label to UTF-8, whatever character set the compiler uses for
    // the literal above. The HiDPI flag does not show in the label, so two different resolutions
    // can read the same.
    EXPECT_EQ(res(2560, 1440).label(), "2560 \xC3\x97 1440");
    EXPECT_EQ(res(2560, 1440, true).label(), res(2560, 1440).label());

    // "Less" means earlier in the list: larger sizes come first, and at the same size HiDPI goes
    // ahead of plain.
    std::vector<DisplayResolution> list = {res(1920, 1080), res(1920, 1080, true), res(2560, 1440), res(1920, 1200, true)};
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<DisplayResolution>{res(2560, 1440), res(1920, 1200, true), res(1920, 1080, true),
                                                    res(1920, 1080)}));
    EXPECT_TRUE(res(1920, 1080, true) < res(1920, 1080));
    // std::sort needs a strict order, in which no element is less than itself.
    EXPECT_FALSE(res(1920, 1080) < res(1920, 1080));
    EXPECT_TRUE(res(1920, 1080) >= res(1920, 1080));

    auto j = res(1512, 982, true).toJson();
    EXPECT_EQ(j, json::Json::parse(R"({"width":1512,"height":982,"isHiDPI":true})"));
    EXPECT_EQ(DisplayResolution::fromJson(j), res(1512, 982, true));
    // A whole number in floating form is accepted and the unknown member x is ignored, but a
    // missing member, a number in quotes or a document that is not an object gives no value.
    EXPECT_EQ(DisplayResolution::fromJson(json::Json::parse(R"({"width":1512.0,"height":982,"isHiDPI":false,"x":1})")),
              res(1512, 982));
    EXPECT_FALSE(DisplayResolution::fromJson(json::Json::parse(R"({"width":1512,"height":982})")));
    EXPECT_FALSE(DisplayResolution::fromJson(json::Json::parse(R"({"width":"1512","height":982,"isHiDPI":true})")));
    EXPECT_FALSE(DisplayResolution::fromJson(json::Json::parse("[]")));
}

TEST(DisplayModeInfo, RoundedRateAndJson) {
    struct Case { double hz; std::int64_t rounded; };
    // Halves round away from zero, so 74.5 gives 75 and -0.5 gives -1. NaN becomes 0 and 1e300
    // stops at the largest 64-bit value, because converting either directly to an integer would be
    // undefined behaviour.
    const Case cases[] = {{59.94, 60}, {29.5, 30}, {74.5, 75}, {74.4, 74}, {0, 0}, {-0.5, -1},
                          {std::numeric_limits<double>::quiet_NaN(), 0}, {1e300, std::numeric_limits<std::int64_t>::max()}};
    for (const auto& c : cases) EXPECT_EQ(mode(10, 10, c.hz).roundedRate(), c.rounded) << c.hz;

    // All flags are true and the depth is 10, so a flag that got lost and came back as false would
    // break the round trip.
    DisplayModeInfo m{42, 1512, 982, 3024, 1964, 120.0, true, true, true, true, 10};
    EXPECT_EQ(m.id(), 42);
    EXPECT_EQ(m.resolution(), res(1512, 982, true));
    EXPECT_EQ(DisplayModeInfo::fromJson(m.toJson()), m);
    // One absent flag refuses the whole mode instead of reading as false.
    auto missing = m.toJson();
    missing.erase("isProMotion");
    EXPECT_FALSE(DisplayModeInfo::fromJson(missing));
}

TEST(DisplayModes, ResolutionsAndRefreshRates) {
    std::vector<DisplayModeInfo> modes = {mode(1920, 1080, 60), mode(1920, 1080, 120), mode(2560, 1440, 59.94),
                                          mode(2560, 1440, 60.0), mode(2560, 1440, 120.0), mode(1280, 720, 60, true)};
    EXPECT_EQ(DisplayModes::resolutions(modes),
              (std::vector<DisplayResolution>{res(2560, 1440), res(1920, 1080), res(1280, 720, true)}));
    // 59.94 and 60.0 both round to 60, so that rate is listed once, and the highest rate comes
    // first.
    EXPECT_EQ(DisplayModes::refreshRates(res(2560, 1440), modes), (std::vector<std::int64_t>{120, 60}));
    // 1280 by 720 exists only as HiDPI, and the flag is part of the resolution being matched.
    EXPECT_TRUE(DisplayModes::refreshRates(res(1280, 720), modes).empty());
    EXPECT_TRUE(DisplayModes::resolutions({}).empty());
}

TEST(DisplayModes, NearestModeByRefreshRateAndItsTies) {
    struct Case {
        const char* what;
        std::vector<DisplayModeInfo> modes;
        double target;
        std::optional<std::size_t> expected;  // index into modes
    };
    // Distance to the target decides first, then colour depth, then position in the list. A gap of
    // 0.0005 Hz still counts as a tie, which lets the 10-bit mode win in the first case, while a
    // full 1 Hz does not.
    const Case cases[] = {
        {"deeper mode wins a tie", {mode(1920, 1080, 60.0, false, 8), mode(1920, 1080, 60.0005, false, 10)}, 60, 1},
        {"nearer wins over deeper", {mode(1920, 1080, 59.0, false, 10), mode(1920, 1080, 60.0, false, 8)}, 60, 1},
        {"earlier wins at equal depth", {mode(1920, 1080, 60.0), mode(1920, 1080, 60.0)}, 60, 0},
        {"deeper first stays", {mode(1920, 1080, 60.0, false, 10), mode(1920, 1080, 60.0, false, 8)}, 60, 0},
        {"other sizes ignored", {mode(2560, 1440, 60.0), mode(1920, 1080, 144.0)}, 60, 1},
        {"absent resolution", {mode(2560, 1440, 60.0)}, 60, std::nullopt},
        {"empty list", {}, 60, std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = DisplayModes::mode(res(1920, 1080), c.target, c.modes);
        if (!c.expected) {
            EXPECT_FALSE(found) << c.what;
            continue;
        }
        // The next line dereferences the result, so a missing mode has to end the test here.
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->number, c.modes[*c.expected].number) << c.what;
    }
}

TEST(DisplayModes, ModeAtARoundedRate) {
    // With an integer rate only modes that round to it qualify, and the nearest of those wins:
    // 74.5 and 75.2 both round to 75, but 75.2 is 0.2 away against 0.5. No mode rounds to 60, so
    // that request gives nullopt instead of the closest rate. The exact 75.0 belongs to another
    // resolution and does not count.
    auto a = mode(1920, 1080, 74.5);
    auto b = mode(1920, 1080, 75.2);
    auto c = mode(1920, 1080, 74.4);
    auto other = mode(2560, 1440, 75.0);
    std::vector<DisplayModeInfo> modes = {c, a, b, other};
    EXPECT_EQ(DisplayModes::mode(a, 75, modes), b);
    EXPECT_EQ(DisplayModes::mode(a, 74, modes), c);
    EXPECT_EQ(DisplayModes::mode(a, 60, modes), std::nullopt);
}

TEST(DisplayModes, NotchTwinAndShowsNotch) {
    auto tall = mode(1512, 982, 120, true);
    auto shortMode = mode(1512, 945, 120, true);
    auto tooShort = mode(1512, 900, 120, true);
    auto otherFlag = mode(1512, 982, 120, false);
    auto lonely = mode(1800, 1169, 120, true);
    std::vector<DisplayModeInfo> modes = {tall, shortMode, tooShort, otherFlag, lonely};
    // The relation holds in both directions, 982 to 945 lines and back. The HiDPI flag has to
    // agree, which is why otherFlag has no twin.
    EXPECT_EQ(DisplayModes::notchTwin(tall, modes), shortMode);
    EXPECT_EQ(DisplayModes::notchTwin(shortMode, modes), tall);
    EXPECT_EQ(DisplayModes::notchTwin(otherFlag, modes), std::nullopt);
    // The taller of two twins is the one that shows the notch. Without a twin there is nothing to
    // compare with, so the answer is nullopt and not false.
    EXPECT_EQ(DisplayModes::showsNotch(tall, modes), true);
    EXPECT_EQ(DisplayModes::showsNotch(shortMode, modes), false);
    EXPECT_EQ(DisplayModes::showsNotch(lonely, modes), std::nullopt);
    EXPECT_EQ(DisplayModes::notchTwin(mode(1512, 0, 60, true), modes), std::nullopt);

    // Nearest refresh rate first; the first of equally near twins wins.
    auto twin60 = mode(1512, 945, 60, true);
    auto twin119 = mode(1512, 945, 119, true);
    auto twin121 = mode(1512, 945, 121, true);
    // Seen from 120 Hz, the twins at 119 and 121 are both 1 Hz away and the one at 60 is 60 away;
    // 119 wins because it stands earlier.
    std::vector<DisplayModeInfo> rates = {tall, twin60, twin119, twin121};
    EXPECT_EQ(DisplayModes::notchTwin(tall, rates), twin119);
}

TEST(DisplayModes, SliderNeighboursAndHiDPITwin) {
    // 16:10 sizes, one 16:9 size, and a non-HiDPI 16:10 size.
    auto s1 = mode(1280, 800, 60, true);
    auto s2 = mode(1440, 900, 60, true);
    auto s2fast = mode(1440, 900, 120, true);
    auto s3 = mode(1680, 1050, 60, true);
    auto wide = mode(1600, 900, 60, true);
    auto plain = mode(1440, 900, 60, false);
    // The list is not in order of size, so the ascending results below cannot come from its order.
    std::vector<DisplayModeInfo> modes = {s3, wide, s2, s1, plain, s2fast};
    // The slider keeps to the shape and HiDPI flag of the given mode: 1600 by 900 is 16:9 and
    // drops out, and the two rates of 1440 by 900 yield one entry.
    EXPECT_EQ(DisplayModes::sliderResolutions(s2, modes),
              (std::vector<DisplayResolution>{res(1280, 800, true), res(1440, 900, true), res(1680, 1050, true)}));
    EXPECT_EQ(DisplayModes::sliderResolutions(plain, modes), (std::vector<DisplayResolution>{res(1440, 900)}));

    // True steps to the next larger slider resolution and false to the next smaller; at either end
    // there is no wrap-around.
    EXPECT_EQ(DisplayModes::neighbor(s2, modes, true), s3);
    EXPECT_EQ(DisplayModes::neighbor(s2, modes, false), s1);
    EXPECT_EQ(DisplayModes::neighbor(s3, modes, true), std::nullopt);
    EXPECT_EQ(DisplayModes::neighbor(s1, modes, false), std::nullopt);
    // The step keeps the refresh rate as near as it can.
    auto s1fast = mode(1280, 800, 120, true);
    // From here 1280 by 800 exists at 60 and 120 Hz, so the step down from the 120 Hz mode has a
    // choice.
    modes.push_back(s1fast);
    EXPECT_EQ(DisplayModes::neighbor(s2fast, modes, false), s1fast);
    // A mode whose own resolution is not in the list has no neighbour.
    EXPECT_EQ(DisplayModes::neighbor(mode(1920, 1200, 60, true), modes, true), std::nullopt);

    EXPECT_EQ(DisplayModes::hiDPITwin(s2, modes), plain);
    // Both s2 and s2fast have the right size and flag; the one at the same 60 Hz is taken.
    EXPECT_EQ(DisplayModes::hiDPITwin(plain, modes), s2);
    EXPECT_EQ(DisplayModes::hiDPITwin(s3, modes), std::nullopt);
}

TEST(DisplayModes, ResolutionMatchingAPointDensity) {
    auto small = mode(1512, 945, 60, true);
    auto large = mode(1800, 1125, 60, true);
    // With 1.0 as the first argument, the density of a mode equals its width in points, which
    // makes the distances easy to follow: 1656 is 144 away from both 1512 and 1800.
    std::vector<DisplayModeInfo> modes = {small, large};
    // Target 1700: 1800 is nearer (100 against 188).
    EXPECT_EQ(DisplayModes::resolution(1.0, 1700, small, modes), res(1800, 1125, true));
    // Exactly halfway: the smaller wins.
    EXPECT_EQ(DisplayModes::resolution(1.0, 1656, small, modes), res(1512, 945, true));
    // A zero first argument, a negative target or an empty list gives no answer.
    EXPECT_EQ(DisplayModes::resolution(0, 1700, small, modes), std::nullopt);
    EXPECT_EQ(DisplayModes::resolution(1.0, -1, small, modes), std::nullopt);
    EXPECT_EQ(DisplayModes::resolution(1.0, 1700, small, {}), std::nullopt);

    // With a tolerance of 0.1 at target 1700: 1800 (100 <= 170) passes, 1500 (200) does not.
    EXPECT_EQ(DisplayModes::resolution(1.0, 1700, large, modes, 0.1), res(1800, 1125, true));
    std::vector<DisplayModeInfo> single = {mode(1500, 1000, 60, true)};
    EXPECT_EQ(DisplayModes::resolution(1.0, 1700, single[0], single, 0.1), std::nullopt);
    // Without a tolerance the best mode is returned even though it is 200 off.
    EXPECT_EQ(DisplayModes::resolution(1.0, 1700, single[0], single), res(1500, 1000, true));
}
