/*
 * Checks how far a brightness slider above 1 may lift the picture over SDR white, how many nits
 * that gives, and when boosting has to stop. The factor is limited by the user's peak and by the
 * display's headroom; the stop conditions are weighed in a fixed order, so only the first that
 * applies is reported.
 */
#include <gtest/gtest.h>

#include "core/brightness/xdr_boost.hpp"

using namespace vistrel;
namespace xb = vistrel::XDRBoost;

// The reach is the smaller of limit / sdr and the headroom, and the slider's way from 1 to 2
// covers 1 to the reach. With 1600 / 500 = 3.2, a slider at 1.5 gives 1 + 0.5 * 2.2 = 2.1. An
// unknown headroom sets no cap.
TEST(XDRBoost, FactorGrowsFromOneToTheReach) {
    struct Case {
        double slider, sdr, limit;
        std::optional<double> headroom;
        double expected;
    } cases[] = {
        {1.5, 500, 1600, 3.2, 2.1},        // reach 3.2, half way
        {2.0, 500, 1000, 3.2, 2.0},        // the user's limit: 1000 / 500
        {2.0, 500, 1600, 1.5, 1.5},        // the headroom caps the reach
        {2.0, 500, 1600, std::nullopt, 3.2},
        {1.0, 500, 1600, 3.2, 1.0},        // not above 1
        {0.4, 500, 1600, 3.2, 1.0},
        {1.000001, 500, 1600, 3.2, 1 + 2.2 * 0.000001},
        {1.5, 0, 1600, 3.2, 1.0},          // no SDR white
        {2.0, 2000, 1600, 3.2, 1.0},       // SDR already above the peak: no reach
        {3.0, 500, 1600, 3.2, 3.2},        // a slider above 2 goes no further
    };
    for (const auto& c : cases)
        EXPECT_NEAR(xb::factor(c.slider, c.sdr, c.limit, c.headroom), c.expected, 1e-9)
            << "slider " << c.slider << " sdr " << c.sdr << " limit " << c.limit;
}

TEST(XDRBoost, NitsAreCappedAtThePanelPeak) {
    EXPECT_DOUBLE_EQ(xb::nits(2, 500), 1000);
    // 4 * 500 would be 2000 nits; the cap is 1600, and it holds for SDR white itself as well.
    EXPECT_DOUBLE_EQ(xb::nits(4, 500), 1600);
    EXPECT_DOUBLE_EQ(xb::nits(0.5, 500), 500) << "below 1 counts as SDR white";
    EXPECT_DOUBLE_EQ(xb::nits(0.5, 2000), 1600);
}

TEST(XDRBoost, StopReasonsInOrder) {
    using R = xb::StopReason;
    // The flag tells whether the machine runs on battery. A charge equal to the minimum already
    // counts as low: 20 stops, 21 does not.
    const BatteryLevel low{20, true}, lowOnAdapter{20, false}, fine{21, true};
    struct Case {
        std::optional<BatteryLevel> battery;
        int minimum;
        bool heat;
        std::optional<double> headroom;
        std::optional<R> expected;
    } cases[] = {
        {low, 20, false, std::nullopt, R::lowBattery},
        {lowOnAdapter, 20, false, std::nullopt, std::nullopt},
        {fine, 20, false, std::nullopt, std::nullopt},
        {low, 0, false, std::nullopt, std::nullopt}, // 0 disables the battery condition
        {std::nullopt, 20, false, std::nullopt, std::nullopt},
        {low, 20, true, 1.0, R::lowBattery},         // the battery comes first
        {fine, 20, true, 1.0, R::heat},
        {fine, 20, false, 1.04, R::noHeadroom},
        {fine, 20, false, 1.05, std::nullopt},
    };
    // A headroom of 1.05 is just enough and 1.04 is not, while an unknown headroom is no reason to
    // stop.
    for (const auto& c : cases) EXPECT_EQ(xb::stopReason(c.battery, c.minimum, c.heat, c.headroom), c.expected);
    EXPECT_EQ(xb::name(R::lowBattery), "lowBattery");
    EXPECT_EQ(xb::name(R::heat), "heat");
}
