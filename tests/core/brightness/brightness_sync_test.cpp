/*
 * Checks the arithmetic that sets a display's brightness from another display's value, from a
 * luminance in nits or from ambient light in lux, and the filter that decides whether a new mean
 * is worth acting on. The functions take plain numbers and share no state, so the tests can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/brightness/brightness_sync.hpp"

namespace bs = vistrel::BrightnessSync;

TEST(BrightnessSync, TargetAddsTheOffsetWithinTheRange) {
    struct Case {
        double value, offset, expected;
    } cases[] = {
        {0.8, -0.1, 0.7}, {0.8, 0.3, 1.0}, {0.2, -0.5, 0.0}, {1.4, 0, 1.0}, {0.5, 0, 0.5},
    };
    for (const auto& c : cases) EXPECT_NEAR(bs::target(c.value, c.offset), c.expected, 1e-12) << c.value << c.offset;
    EXPECT_EQ(bs::target(std::nan(""), 0.1), 0.0) << "not a number is limited like the other shares";
}

// The follower's range runs from a tenth of its peak up to the peak: for 500 nits that is 50 to
// 500, so 300 lands at (300 - 50) / (500 - 50).
TEST(BrightnessSync, NitsMapOntoTheFollowersRange) {
    struct Case {
        double nits, peak, expected;
    } cases[] = {
        {300, 500, 250.0 / 450.0}, // a tenth of the peak is 0
        {300, 200, 1.0},           // brighter than the follower can be
        {40, 500, 0.0},            // darker than its darkest
        {300, 0, 1.0},             // no range at all
    };
    for (const auto& c : cases)
        EXPECT_NEAR(bs::targetForNits(c.nits, 0.1 * c.peak, c.peak), c.expected, 1e-12) << c.nits << " on " << c.peak;
    EXPECT_DOUBLE_EQ(bs::targetForNits(300, 500, 500), 1.0) << "an empty range";
}

TEST(BrightnessSync, LightLevelsBecomeBrightness) {
    struct Case {
        double lux, expected;
    } cases[] = {{0, 0.1}, {9, 0.4}, {99, 0.7}, {999, 1.0}, {50000, 1.0}, {-20, 0.1}};
    // The expected values follow 0.1 + 0.3 * log10(1 + lux), limited to 1: 99 lux gives 0.1 + 0.3
    // * 2 = 0.7. Negative light counts as 0.
    for (const auto& c : cases) EXPECT_NEAR(bs::valueForLux(c.lux), c.expected, 1e-12) << c.lux << " lux";
}

TEST(BrightnessSync, SmoothingActsOnlyOnAChangeWorthIt) {
    // Without samples there is no mean, hence no result.
    EXPECT_FALSE(bs::smoothed({}, std::nullopt, 0.03));
    EXPECT_NEAR(*bs::smoothed({0.1, 0.4, 0.7}, std::nullopt, 0.03), 0.4, 1e-12) << "the first mean always applies";
    EXPECT_FALSE(bs::smoothed({0.41, 0.42}, 0.4, 0.03)) << "moved by 0.015";
    EXPECT_NEAR(*bs::smoothed({0.44, 0.44}, 0.4, 0.03), 0.44, 1e-12) << "moved by more than the threshold";
    EXPECT_NEAR(*bs::smoothed({0.1, 0.1}, 0.5, 0.03), 0.1, 1e-12) << "darker counts as well";
}
