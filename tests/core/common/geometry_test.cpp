/*
 * Checks which doubles count as 32-bit coordinates, with both ends of the range included.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/common/geometry.hpp"

using namespace vistrel;

// Fractions such as -1.5 fit. The limits and their outer neighbours are exact in a double, so the
// table tests the precise edge.
TEST(Geometry, CoordinatesThatFitInt32) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case { double value; bool fits; };
    const Case cases[] = {{0, true},           {-1.5, true},          {2147483647.0, true},  {-2147483648.0, true},
                          {2147483648.0, false}, {-2147483649.0, false}, {1e300, false},       {inf, false},
                          {-inf, false},         {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const auto& c : cases) EXPECT_EQ(fitsInt32(c.value), c.fits) << c.value;
}
