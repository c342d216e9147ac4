#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/brightness/brightness_curve.hpp"

using namespace vistrel;
namespace bc = vistrel::BrightnessCurve;

namespace {

constexpr double kTolerance = 1e-12; // IEEE rounding may differ from the decimal by an ulp
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Switches {
    bool hardware, combined, black;
};
constexpr Switches kCombinedDDC{true, true, false};
constexpr Switches kCombinedDDCBlack{true, true, true};
constexpr Switches kSoftware{false, true, false};
constexpr Switches kSoftwareBlack{false, true, true};
constexpr Switches kDDCAlone{true, false, false};

} // namespace

TEST(BrightnessCurve, SplitsAValueBetweenHardwareAndSoftware) {
    struct Case {
        Switches s;
        double value, hardware, software;
    };
    const Case cases[] = {
        {kCombinedDDC, 0.1, 0, 0.575},   {kCombinedDDC, 0.6, 0.5, 1},   {kCombinedDDC, 0.2, 0, 1},
        {kCombinedDDC, 0, 0, 0.15},      {kCombinedDDC, 1, 1, 1},       {kCombinedDDCBlack, 0, 0, 0},
        {kCombinedDDCBlack, 0.1, 0, 0.5}, {kSoftware, 0.5, 1, 0.575},   {kSoftwareBlack, 0.5, 1, 0.5},
        {kDDCAlone, 0.05, 0.05, 1},
        // Out of range and not a number are clamped first.
        {kCombinedDDC, 1.7, 1, 1},       {kCombinedDDC, -0.3, 0, 0.15}, {kSoftware, kNaN, 1, 0.15},
    };
    for (const Case& c : cases) {
        const bc::Split got = bc::split(c.value, c.s.hardware, c.s.combined, c.s.black);
        EXPECT_NEAR(got.hardware, c.hardware, kTolerance) << c.value;
        EXPECT_NEAR(got.software, c.software, kTolerance) << c.value;
    }
}

TEST(BrightnessCurve, ReadsAPairBackAsOneValue) {
    struct Case {
        Switches s;
        double hardware, software, value;
    };
    const Case cases[] = {
        {kDDCAlone, 0.05, 0.3, 0.05},      // the software part is ignored
        {kCombinedDDC, 0.5, 0.9995, 0.6},  // software within 0.001 of full counts as full
        {kCombinedDDC, 0.5, 0.575, 0.1},
        {kSoftware, 1, 0.1, 0},            // below the floor clamps to 0
        {kSoftware, 1, kNaN, 0},
        {kDDCAlone, kNaN, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(bc::value(c.hardware, c.software, c.s.hardware, c.s.combined, c.s.black), c.value, kTolerance)
            << c.hardware << " " << c.software;
}

TEST(BrightnessCurve, ValueUndoesSplitExceptJustBelowTheShare) {
    for (Switches s : {kCombinedDDC, kCombinedDDCBlack, kSoftware, kSoftwareBlack, kDDCAlone}) {
        for (int i = 0; i <= 1000; ++i) {
            const double v = i / 1000.0;
            const bc::Split p = bc::split(v, s.hardware, s.combined, s.black);
            const double back = bc::value(p.hardware, p.software, s.hardware, s.combined, s.black);
            // The narrow band where software lies within 0.001 of full reads back as 0.2.
            if (s.hardware && s.combined && v < 0.2 && p.software >= 0.999) {
                EXPECT_DOUBLE_EQ(back, 0.2) << v;
                EXPECT_GT(v, 0.1997);
                continue;
            }
            EXPECT_NEAR(back, v, 1e-9) << v << " hardware " << s.hardware << " combined " << s.combined;
        }
    }
}

TEST(BrightnessCurve, KeyStepsMoveOneGridPointInThePressedDirection) {
    struct Case {
        double from;
        bool up, fine;
        double to;
    };
    const Case cases[] = {
        {0.5, true, false, 0.5625},  {0.51, true, false, 0.5625}, {0.51, false, false, 0.5},
        {0.5, false, false, 0.4375}, {0.03, false, false, 0},     {0.99, true, false, 1},
        {1.0, true, false, 1},       {0.5, true, true, 0.515625},
        // A hair off a grid point snaps onto it.
        {0.5625 - 1e-6, true, false, 0.625}, {0.5625 + 1e-6, false, false, 0.5},
        {kNaN, true, false, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(bc::step(c.from, c.up, c.fine), c.to, kTolerance) << c.from << " " << c.up;
}

TEST(BrightnessCurve, ExtendedStepsContinueAboveOneOnTheSameGrid) {
    struct Case {
        double from;
        bool up;
        double to;
    };
    const Case cases[] = {
        {1.0, true, 1.0625},  // at 1, up enters the range above
        {1.0, false, 0.9375}, // and down stays below
        {1.0625, false, 1.0}, {1.5, true, 1.5625}, {1.97, true, 2.0}, {2.0, true, 2.0}, {0.03, false, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(bc::stepExtended(c.from, c.up, false), c.to, kTolerance) << c.from;
}

TEST(BrightnessCurve, AStepOnWholeLevelsAlwaysMovesTheLevel) {
    struct Case {
        std::uint16_t current, maximum;
        bool up, fine;
        std::uint16_t to;
    };
    const Case cases[] = {
        // 56 of 100 is 0.56: the next sixteenth, 0.5625, is 56 again, so the press goes on to 0.625.
        {56, 100, true, false, 63},  {63, 100, true, false, 69},  {56, 100, false, false, 50},
        {31, 100, false, false, 25}, {25, 100, false, false, 19}, {30, 100, true, false, 31},
        // Few levels: several sixteenths share one.
        {5, 10, true, false, 6},     {5, 10, false, false, 4},    {1, 3, true, false, 2},
        {50, 100, true, true, 52},   // fine: 33/64 is 51.6
        // The ends of the range stay; a level above the maximum only goes down.
        {100, 100, true, false, 100}, {0, 100, false, false, 0}, {120, 100, true, false, 120},
        {120, 100, false, false, 94}, {7, 0, true, false, 7},
        {99, 100, true, false, 100},  {1, 100, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bc::stepLevel(c.current, c.maximum, c.up, c.fine), c.to)
            << c.current << "/" << c.maximum << (c.up ? " up" : " down") << (c.fine ? " fine" : "");
}

TEST(BrightnessCurve, AChangingStepSkipsGridPointsThatChangeNothing) {
    // Changes only from 0.75 up: the press lands there, not on 0.5625.
    EXPECT_EQ(bc::stepChanging(0.5, true, false, false, [](double v) { return v >= 0.75; }), 0.75);
    // Nothing changes anywhere: the end of the range, inside 0 … 1 or 1 … 2.
    const auto never = [](double) { return false; };
    EXPECT_EQ(bc::stepChanging(0.5, true, false, false, never), 1.0);
    EXPECT_EQ(bc::stepChanging(0.5, true, false, true, never), 2.0);
    EXPECT_EQ(bc::stepChanging(0.5, false, false, true, never), 0.0);
    // Every point changes something: the plain step.
    EXPECT_EQ(bc::stepChanging(1.0, true, false, true, [](double) { return true; }), 1.0625);
}

TEST(BrightnessCurve, RestorableAndChiclets) {
    EXPECT_EQ(bc::restorable({0.4, 0.05}), (bc::Split{0.4, 0.15}));
    EXPECT_EQ(bc::restorable({0.4, 0.6}), (bc::Split{0.4, 0.6}));
    struct Case {
        double value;
        int chiclets;
    };
    for (Case c : {Case{0.5, 8}, Case{0.03, 0}, Case{0.97, 16}, Case{2, 16}, Case{1.0 / 32, 1}, Case{kNaN, 0}})
        EXPECT_EQ(bc::chiclets(c.value, 16), c.chiclets) << c.value;
}
