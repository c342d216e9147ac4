/*
 * Covers turning a rotation given as a double into whole degrees, where NaN and infinity give 0
 * and huge values saturate, and the comparison of display records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/displays/display_info.hpp"

using namespace vistrel;

TEST(DisplayInfo, RotationRoundsHalvesAwayFromZero) {
    const std::pair<double, int> cases[] = {
        {89.6, 90}, {270, 270}, {0.5, 1}, {-0.5, -1}, {179.4, 179}, {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 0}, {1e300, std::numeric_limits<int>::max()},
    };
    for (auto [given, expected] : cases) EXPECT_EQ(roundedRotation(given), expected) << given;
}

TEST(DisplayInfo, EqualityIsFieldWise) {
    DisplayInfo a;
    a.id = 4;
    a.key = "10ac-a0c4-00000000";
    a.bounds = {0, 0, 1920, 1080};
    DisplayInfo b = a;
    EXPECT_EQ(a, b);
    b.mirrorOf = 1;
    EXPECT_NE(a, b);
    // Starting again from a copy leaves one differing field per check, nested ones included.
    b = a;
    b.identity.location = "DP-2";
    EXPECT_NE(a, b);
    b = a;
    b.bounds.y = -1;
    EXPECT_NE(a, b);
}
