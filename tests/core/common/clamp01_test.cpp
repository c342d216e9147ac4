/*
 * Runs a table of ordinary, out-of-range, infinite and not-a-number inputs through the clamp.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/common/clamp01.hpp"

using vistrel::clamp01;

TEST(Clamp01, LimitsToTheUnitIntervalAndMakesNotANumberZero) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, expected;
    } cases[] = {
        {0.25, 0.25}, {0.0, 0.0}, {1.0, 1.0}, {-0.0, 0.0}, {-0.5, 0.0}, {1.5, 1.0}, {inf, 1.0}, {-inf, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    // -0.0 == 0.0, so the sign of a zero result is not checked.
    for (const auto& c : cases) EXPECT_EQ(clamp01(c.x), c.expected) << c.x;
}
