#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/pictures/image_filter.hpp"
#include "tests/core/pictures/filter_expectations.hpp"

using namespace vistrel;
using Kind = FilterStep::Kind;

using namespace vistrel::test;

TEST(FilterChain, OrderAndConditions) {
    auto lut = makeLut(2, [](float r, float g, float b) { return std::tuple{r, g, b}; });
    int loads = 0;
    LutSource source = [&](const std::string& path) -> std::shared_ptr<const CubeLUT> {
        ++loads;
        return path == "/ok.cube" ? lut : nullptr;
    };
    StreamFilters all{true, true, 2, -30, 10, 0.5, "/ok.cube"};
    const FilterChain chain = filterChain(all, source);
    ASSERT_EQ(chain.size(), 6u);
    const Kind order[] = {Kind::lookupTable, Kind::colorControls, Kind::hueAdjust, Kind::invert,
                          Kind::sharpenLuminance, Kind::gaussianBlur};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(chain[i].kind, order[i]);
    EXPECT_EQ(chain[0].lut, lut);
    EXPECT_EQ(chain[1].amount, 0) << "monochrome wins over saturation 2";
    EXPECT_DOUBLE_EQ(chain[2].amount, -std::numbers::pi / 6);
    EXPECT_EQ(chain[4].amount, 0.5);
    EXPECT_EQ(chain[5].amount, 10);

    EXPECT_TRUE(filterChain(StreamFilters{}, source).empty());

    StreamFilters missing;
    missing.lutPath = "/missing.cube";
    missing.saturation = std::nan("");
    missing.blur = -1;
    missing.sharpen = std::nan("");
    const FilterChain rest = filterChain(missing, source);
    ASSERT_EQ(rest.size(), 1u) << "no table, a NaN saturation adds its step, negative blur and NaN sharpen add none";
    EXPECT_EQ(rest[0].kind, Kind::colorControls);
    loads = 0;
    filterChain(missing, source);
    filterChain(missing, source);
    EXPECT_EQ(loads, 2) << "the table is asked for at every build";
}

TEST(ImageFilter, PerPixelFilters) {
    for (const auto& c : perPixelCases()) expectNear(filtered(c.in, c.chain), c.expected, 1, c.what);
}

TEST(ImageFilter, SharpenRaisesEdgeContrastInLuminanceOnly) {
    Image image(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) image.at(x, y) = x < 4 ? rgb(60, 80, 100) : rgb(160, 180, 200);
    Image flat(8, 4, rgb(60, 80, 100));
    const ImageFilter sharpen({{Kind::sharpenLuminance, 1, nullptr}});
    sharpen.apply(image);
    sharpen.apply(flat);
    EXPECT_EQ(flat, Image(8, 4, rgb(60, 80, 100)));
    const std::uint32_t dark = image.at(3, 1), bright = image.at(4, 1);
    EXPECT_LT(redOf(dark), 60);
    EXPECT_GT(redOf(bright), 160);
    // The same amount on every channel: the colour's differences stay.
    EXPECT_EQ(greenOf(dark) - redOf(dark), 20);
    EXPECT_EQ(blueOf(bright) - greenOf(bright), 20);
    EXPECT_EQ(image.at(0, 0), rgb(60, 80, 100)) << "far from the edge nothing changes";
}

TEST(ImageFilter, BlurMatchesAGaussianOfTheRadius) {
    // 96 × 80 divides by the 2- and 4-fold reductions of σ 2 … 12; 99 × 77 does not.
    // 99 × 77 also leaves a short last strip for the full-size road. Below σ 1.25 three
    // boxes cannot come near a Gaussian (σ 1 missed it by 25 at a corner).
    const std::vector<std::tuple<double, int, int>> cases = {
        {2.0, 96, 80},  {6.0, 96, 80}, {12.0, 96, 80}, {6.0, 99, 77}, {12.0, 99, 77}, {4.0, 99, 77},
        {1.0, 96, 80},  {1.0, 99, 77}, {0.6, 99, 77},  {1.75, 99, 77}, {3.0, 99, 77}, {3.5, 96, 80},
        // Either side of where the roads change: direct kernel / full-size boxes / halved copy.
        {1.49, 99, 77}, {1.5, 99, 77}, {4.99, 99, 77}, {5.0, 99, 77}};
    for (const auto& [sigma, w, h] : cases) {
        Image image(w, h, rgb(20, 40, 60));
        for (int y = 30; y < 50; ++y)
            for (int x = 20; x < 60; ++x) image.at(x, y) = rgb(240, 200, 10);
        const Image expected = referenceBlur(image, sigma);
        ImageFilter({{Kind::gaussianBlur, sigma, nullptr}}).apply(image);
        int worst = 0;
        double sum = 0;
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            for (int shift : {0, 8, 16}) {
                const int d = std::abs(static_cast<int>((image.pixels[i] >> shift) & 0xFF) -
                                       static_cast<int>((expected.pixels[i] >> shift) & 0xFF));
                worst = std::max(worst, d);
                sum += d;
            }
        EXPECT_LE(worst, 12) << sigma << " on " << w << " × " << h;
        EXPECT_LE(sum / (image.pixels.size() * 3), 1.5) << sigma << " on " << w << " × " << h;
    }
    for (double sigma : {30.0, 3.0, 1.0, 0.01}) {
        Image flat(40, 30, rgb(9, 99, 199));
        ImageFilter({{Kind::gaussianBlur, sigma, nullptr}}).apply(flat);
        EXPECT_EQ(flat, Image(40, 30, rgb(9, 99, 199))) << "a flat frame stays flat at σ " << sigma;
    }
}

TEST(ImageFilter, EmptyOrMismatchedImagesAreLeftAlone) {
    const ImageFilter all({{Kind::colorControls, 0, nullptr}, {Kind::sharpenLuminance, 1, nullptr}, {Kind::gaussianBlur, 3, nullptr}});
    Image empty;
    all.apply(empty);
    EXPECT_TRUE(empty.pixels.empty());
    Image wrong(4, 4);
    wrong.pixels.resize(3);
    all.apply(wrong);
    EXPECT_EQ(wrong.pixels.size(), 3u);
    Image tiny(1, 1, rgb(1, 2, 3));
    all.apply(tiny); // a one-pixel frame runs every stage without reading past it
    EXPECT_EQ(tiny.pixels.size(), 1u);
}

// The lookup table runs on rows expanded to 10 bits a channel, with the colour steps
// folded into its entries; every pixel stays within one step of the exact value. A table
// whose values span more than the rows can hold (here −4…6) is drawn exactly instead.
TEST(ImageFilter, LookupTableStaysWithinOneOfExactTrilinear) {
    const auto warm = makeLut(33, [](float r, float g, float b) {
        return std::tuple{std::pow(r, 0.8f), g * g, 0.2f + 0.6f * b * r};
    });
    const auto small = makeLut(2, [](float r, float g, float b) { return std::tuple{r * g * b, 1 - g, b}; });
    const auto odd = makeLut(17, [](float r, float g, float b) { return std::tuple{b, std::sin(6 * g) * 0.5f + 0.5f, r}; });
    const auto overshoot = makeLut(5, [](float r, float g, float b) { return std::tuple{1.3f * r - 0.2f, g, 1.2f - b}; });
    const auto wide = makeLut(9, [](float r, float g, float b) { return std::tuple{10 * r - 4, g, b * b}; });
    // A domain of −0.1…1.5, as some camera tables have: the input is mapped through it.
    const auto widerDomain = makeLut(
        33, [](float r, float g, float b) { return std::tuple{std::pow(std::max(r, 0.0f), 0.45f), g * g, 1 - b}; }, -0.1f, 1.5f);
    struct Case {
        const char* what;
        FilterChain chain;
    };
    const std::vector<Case> cases = {
        {"table 33", {{Kind::lookupTable, 0, warm}}},
        {"table 2", {{Kind::lookupTable, 0, small}}},
        {"table 17", {{Kind::lookupTable, 0, odd}}},
        {"table beyond 0…1, then saturation and invert",
         {{Kind::lookupTable, 0, overshoot}, {Kind::colorControls, 1.6, nullptr}, {Kind::invert, 0, nullptr}}},
        {"table, saturation, hue, invert",
         {{Kind::lookupTable, 0, warm}, {Kind::colorControls, 1.4, nullptr}, {Kind::hueAdjust, 0.35, nullptr},
          {Kind::invert, 0, nullptr}}},
        {"wide table, drawn exactly", {{Kind::lookupTable, 0, wide}, {Kind::hueAdjust, -1, nullptr}}},
        {"table over the domain −0.1…1.5, then saturation", {{Kind::lookupTable, 0, widerDomain}, {Kind::colorControls, 1.3, nullptr}}},
        {"saturation, hue, invert", {{Kind::colorControls, 0.3, nullptr}, {Kind::hueAdjust, 2, nullptr}, {Kind::invert, 0, nullptr}}},
    };
    const Image source = noise(131, 97, 7);
    for (const auto& c : cases)
        for (auto road : {ImageFilter::Road::best, ImageFilter::Road::portable}) {
            Image image = source;
            ImageFilter(c.chain, road).apply(image);
            Image expected = source;
            for (auto& p : expected.pixels) p = exactColour(p, c.chain);
            EXPECT_LE(worstDifference(image, expected), 1) << c.what << (road == ImageFilter::Road::best ? "" : " (portable)");
        }
}

// The AVX2 road (where the processor has it) and the plain one give the same pixels, alpha
// kept, for every kind of step, on a frame whose width leaves a tail after the 8-pixel
// blocks.
TEST(ImageFilter, BothRoadsGiveTheSamePixels) {
    const auto warm = makeLut(33, [](float r, float g, float b) { return std::tuple{std::pow(r, 0.8f), g, std::pow(b, 1.2f)}; });
    const std::vector<std::pair<const char*, FilterChain>> chains = {
        {"table", {{Kind::lookupTable, 0, warm}}},
        {"colour", {{Kind::colorControls, 1.4, nullptr}, {Kind::hueAdjust, 0.35, nullptr}, {Kind::invert, 0, nullptr}}},
        // Outputs far past a byte either way (the vector road clamps them otherwise).
        {"table, huge saturation", {{Kind::lookupTable, 0, warm}, {Kind::colorControls, 1e12, nullptr}}},
        {"sharpen", {{Kind::sharpenLuminance, 0.7, nullptr}}},
        {"huge sharpen", {{Kind::sharpenLuminance, 1e30, nullptr}}},
        {"blur 1", {{Kind::gaussianBlur, 1, nullptr}}},
        {"blur 1.5", {{Kind::gaussianBlur, 1.5, nullptr}}},
        {"blur 1.75", {{Kind::gaussianBlur, 1.75, nullptr}}},
        {"blur 4.99", {{Kind::gaussianBlur, 4.99, nullptr}}},
        {"blur 2", {{Kind::gaussianBlur, 2, nullptr}}},
        {"blur 6", {{Kind::gaussianBlur, 6, nullptr}}},
        {"blur 30", {{Kind::gaussianBlur, 30, nullptr}}},
        {"all", {{Kind::lookupTable, 0, warm}, {Kind::colorControls, 1.4, nullptr}, {Kind::hueAdjust, 0.35, nullptr},
                 {Kind::invert, 0, nullptr}, {Kind::sharpenLuminance, 0.5, nullptr}, {Kind::gaussianBlur, 10, nullptr}}},
    };
    const Image source = noise(203, 121, 11);
    for (const auto& [what, chain] : chains) {
        Image fast = source, plain = source;
        ImageFilter(chain, ImageFilter::Road::best).apply(fast);
        ImageFilter(chain, ImageFilter::Road::portable).apply(plain);
        EXPECT_EQ(worstDifference(fast, plain), 0) << what;
        bool alphaKept = true;
        for (std::size_t i = 0; i < source.pixels.size(); ++i) alphaKept &= (fast.pixels[i] >> 24) == (source.pixels[i] >> 24);
        EXPECT_TRUE(alphaKept) << what;
    }
    EXPECT_FALSE(ImageFilter({}, ImageFilter::Road::portable).vectorRoad());

    // Colour, sharpen and blur share their passes over the frame; one by one, each its own
    // filter (the colour steps together, as they are one map), gives the same pixels.
    auto oneByOne = [](Image image, const FilterChain& chain) {
        FilterChain colour;
        for (const auto& step : chain) {
            if (step.kind != Kind::sharpenLuminance && step.kind != Kind::gaussianBlur) {
                colour.push_back(step);
                continue;
            }
            ImageFilter(colour).apply(image);
            colour.clear();
            ImageFilter({step}).apply(image);
        }
        ImageFilter(colour).apply(image);
        return image;
    };
    const FilterChain colourAndBlur = {{Kind::invert, 0, nullptr}, {Kind::gaussianBlur, 8, nullptr}};
    const FilterChain colourAndSmallBlur = {{Kind::lookupTable, 0, warm}, {Kind::gaussianBlur, 1, nullptr}};
    const FilterChain sharpenAndSmallBlur = {{Kind::invert, 0, nullptr}, {Kind::sharpenLuminance, 0.5, nullptr}, {Kind::gaussianBlur, 0.8, nullptr}};
    for (const auto& chain : {chains.back().second, colourAndBlur, colourAndSmallBlur, sharpenAndSmallBlur}) {
        Image together = source;
        ImageFilter(chain).apply(together);
        EXPECT_EQ(worstDifference(together, oneByOne(source, chain)), 0) << chain.size() << " steps, one by one";
    }
}

// The small-σ blur on frames narrower or shorter than its reach (σ 1.49 reaches 5 pixels
// each way), where every tap near an edge falls past it: both roads give the same pixels,
// near the Gaussian, alpha kept.
TEST(ImageFilter, SmallBlurOnFramesNarrowerThanItsReach) {
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 7}, {3, 2}, {5, 1}, {7, 9}, {11, 4}})
        for (double sigma : {0.6, 1.0, 1.49}) {
            const Image source = noise(w, h, static_cast<std::uint32_t>(w * 31 + h));
            Image fast = source, plain = source;
            const FilterChain chain = {{Kind::gaussianBlur, sigma, nullptr}};
            ImageFilter(chain, ImageFilter::Road::best).apply(fast);
            ImageFilter(chain, ImageFilter::Road::portable).apply(plain);
            EXPECT_EQ(worstDifference(fast, plain), 0) << w << " × " << h << " at σ " << sigma;
            EXPECT_LE(channelDifference(plain, referenceBlur(source, sigma)).first, 12) << w << " × " << h << " at σ " << sigma;
            bool alphaKept = true;
            for (std::size_t i = 0; i < source.pixels.size(); ++i) alphaKept &= (plain.pixels[i] >> 24) == (source.pixels[i] >> 24);
            EXPECT_TRUE(alphaKept) << w << " × " << h << " at σ " << sigma;
        }
}

// Sharpen against the formula in doubles: amount × (luma − [1 2 1]² luma) on every channel.
TEST(ImageFilter, SharpenStaysWithinOneOfTheFormula) {
    const Image source = noise(45, 31, 3);
    const double amount = 0.8;
    const Image expected = sharpenedExactly(source, amount);
    for (auto road : {ImageFilter::Road::best, ImageFilter::Road::portable}) {
        Image image = source;
        ImageFilter({{Kind::sharpenLuminance, amount, nullptr}}, road).apply(image);
        EXPECT_LE(worstDifference(image, expected), 1);
    }
}
