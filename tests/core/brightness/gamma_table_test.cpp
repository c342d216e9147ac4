/*
 * Checks how a picture adjustment turns a base colour table into the table to show: each step on a
 * single sample, the white gains for a colour temperature, and the scaling of each channel. Cases
 * start from the neutral adjustment and change only what they name, so a failure points at one
 * step. The rest covers comparing tables within a tolerance and converting samples to and from 16
 * bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/brightness/gamma_table.hpp"

using namespace vistrel;
namespace gt = vistrel::GammaTable;

namespace {

// One sample through every channel, the picture otherwise neutral.
float through(double sample, const std::function<void(PictureAdjustment&)>& change) {
    PictureAdjustment a = PictureAdjustment::neutral();
    change(a);
    const float x = static_cast<float>(sample);
    // Only green is read back, so a case that wants a gain to show has to set greenGain.
    return gt::apply(a, gt::Channels{{x}, {x}, {x}}).green.front();
}

} // namespace

TEST(GammaTable, NeutralReproducesTheBaseExactly) {
    gt::Channels base = gt::identity(1024);
    base.red[5] = 0.9f; // a calibrated table is not the identity
    base.blue[1000] = 0.1f;
    // Compared without a tolerance: a neutral adjustment must hand back the very same floats, and
    // an empty table stays empty.
    EXPECT_EQ(gt::apply(PictureAdjustment::neutral(), base), base);
    EXPECT_EQ(gt::apply(PictureAdjustment::neutral(), gt::Channels{}), gt::Channels{});
}

TEST(GammaTable, EachStepOnOneSample) {
    struct Case {
        const char* what;
        double sample;
        std::function<void(PictureAdjustment&)> change;
        double expected;
    };
    // Contrast scales the distance from the middle by 1 + contrast: 0.5 + (0.25 - 0.5) * 1.5 =
    // 0.125, and -1 flattens everything to 0.5. Four levels lie at thirds, so 0.4 goes to 1/3,
    // while one level means no quantization. A boost below 1 counts as 1, and the boost is also
    // the ceiling: 1.2 * 1.6 = 1.92 comes out as 1.6.
    const Case cases[] = {
        {"invert", 0.25, [](auto& a) { a.invert = true; }, 0.75},
        {"gamma 2.2", 0.25, [](auto& a) { a.gamma = 2.2; }, 0.047366},
        {"contrast 0.5", 0.25, [](auto& a) { a.contrast = 0.5; }, 0.125},
        {"contrast -1", 0.25, [](auto& a) { a.contrast = -1; }, 0.5},
        {"contrast -1", 0.9, [](auto& a) { a.contrast = -1; }, 0.5},
        {"quantization 4", 0.4, [](auto& a) { a.quantization = 4; }, 1.0 / 3},
        {"quantization 1", 0.4, [](auto& a) { a.quantization = 1; }, 0.4},
        {"brightness 0.5", 0.9, [](auto& a) { a.brightness = 0.5; }, 0.45},
        {"boost 1.5", 0.9, [](auto& a) { a.boost = 1.5; }, 1.35},
        {"boost 0.5", 0.9, [](auto& a) { a.boost = 0.5; }, 0.9},
        {"gain 1.2, boost 1.6", 1.0, [](auto& a) { a.greenGain = 1.2; a.boost = 1.6; }, 1.6},
        {"below 0 clamps before scaling", 0.1, [](auto& a) { a.contrast = 1; }, 0},
        {"NaN brightness", 0.5, [](auto& a) { a.brightness = std::numeric_limits<double>::quiet_NaN(); }, 0},
        {"negative gain", 0.5, [](auto& a) { a.greenGain = -1; }, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(through(c.sample, c.change), c.expected, 1e-6) << c.what;
}

TEST(GammaTable, TemperatureGainsFromTheirOwnFormula) {
    struct Case {
        double kelvin, red, green, blue;
    };
    // The largest gain is 1 in every case, so a temperature darkens channels and brightens none.
    // Values below 1000 count as 1000, as does not a number, and values above 40000 count as
    // 40000. The gains are relative to 6500: at 6600 the raw values are equal, yet red and green
    // still end below 1.
    const Case cases[] = {
        {6500, 1, 1, 1},
        {3000, 1, 0.697337, 0.439595},
        {10000, 0.775618, 0.841488, 1},
        {1000, 1, 0.267287, 0},
        {500, 1, 0.267287, 0},
        {std::numeric_limits<double>::quiet_NaN(), 1, 0.267287, 0},
        {40000, 0.583236, 0.715918, 1},
        {50000, 0.583236, 0.715918, 1},
        {6600, 0.980557, 0.983990, 1}, // at t = 66 all three raw values reach 255
    };
    for (const Case& c : cases) {
        const gt::WhiteGains g = gt::temperatureGains(c.kelvin);
        EXPECT_NEAR(g.red, c.red, 1e-6) << c.kelvin;
        EXPECT_NEAR(g.green, c.green, 1e-6) << c.kelvin;
        EXPECT_NEAR(g.blue, c.blue, 1e-6) << c.kelvin;
    }
}

TEST(GammaTable, TemperatureAndGainsScaleEachChannelAlone) {
    PictureAdjustment a = PictureAdjustment::neutral();
    a.temperature = 3000;
    a.redGain = 0.5;
    const gt::Channels out = gt::apply(a, gt::Channels{{1.0f}, {1.0f}, {1.0f}});
    // At 3000 red has a gain of 1, so only redGain shows here. Green and blue keep their
    // temperature gains and are not raised to make up for the darker red.
    EXPECT_NEAR(out.red[0], 0.5, 1e-6);
    EXPECT_NEAR(out.green[0], 0.697337, 1e-6);
    EXPECT_NEAR(out.blue[0], 0.439595, 1e-6);
}

TEST(GammaTable, MatchesWithinATolerance) {
    const gt::Channels a{{0.500f}, {0.2f}, {0.1f}};
    EXPECT_TRUE(gt::matches(a, gt::Channels{{0.503f}, {0.2f}, {0.1f}}, 0.004f));
    EXPECT_FALSE(gt::matches(a, gt::Channels{{0.505f}, {0.2f}, {0.1f}}, 0.004f));
    EXPECT_FALSE(gt::matches(a, gt::Channels{{0.5f, 0.6f}, {0.2f}, {0.1f}}, 0.004f)) << "lengths differ";
    // Not a number is within no tolerance, so such a table never counts as matching.
    EXPECT_FALSE(gt::matches(a, gt::Channels{{0.5f}, {0.2f}, {std::nanf("")}}, 0.004f));
    EXPECT_TRUE(gt::matches(gt::Channels{}, gt::Channels{}, 0));
}

TEST(GammaTable, SixteenBitSamplesRoundTrip) {
    const std::vector<std::uint16_t> samples{0, 1, 32768, 65534, 65535};
    // A float holds 16-bit values closely enough for an exact return, even for the neighbours
    // 65534 and 65535.
    EXPECT_EQ(gt::toSamples(gt::fromSamples(samples)), samples);
    // Samples outside 0 to 1 are limited before the conversion, and not a number becomes 0.
    EXPECT_EQ(gt::toSamples({-0.5f, 1.5f, std::nanf("")}), (std::vector<std::uint16_t>{0, 65535, 0}));
}
