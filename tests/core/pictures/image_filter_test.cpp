#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/pictures/image_filter.hpp"

using namespace vistrel;
using Kind = FilterStep::Kind;

namespace {

// A cube of size n whose entry at (r, g, b) is f(r, g, b), coordinates in 0…1.
template <typename F>
std::shared_ptr<const CubeLUT> makeLut(int n, F f) {
    auto lut = std::make_shared<CubeLUT>();
    lut->size = n;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const float d = static_cast<float>(n - 1);
                auto [x, y, z] = f(r / d, g / d, b / d);
                lut->values.insert(lut->values.end(), {x, y, z, 1.0f});
            }
    return lut;
}

std::uint32_t filtered(std::uint32_t pixel, const FilterChain& chain) {
    Image image(1, 1, pixel);
    ImageFilter(chain).apply(image);
    return image.pixels[0];
}

void expectNear(std::uint32_t actual, std::uint32_t expected, int tolerance, const char* what) {
    EXPECT_NEAR(redOf(actual), redOf(expected), tolerance) << what;
    EXPECT_NEAR(greenOf(actual), greenOf(expected), tolerance) << what;
    EXPECT_NEAR(blueOf(actual), blueOf(expected), tolerance) << what;
}

// A direct Gaussian convolution (σ, kernel to 4σ, edges repeated), to hold the fast blur to.
Image referenceBlur(const Image& in, double sigma) {
    const int radius = static_cast<int>(std::ceil(4 * sigma));
    std::vector<double> kernel(2 * radius + 1);
    double total = 0;
    for (int i = -radius; i <= radius; ++i) total += kernel[i + radius] = std::exp(-i * i / (2 * sigma * sigma));
    for (auto& k : kernel) k /= total;
    std::vector<double> tmp(in.pixels.size() * 3), out(in.pixels.size() * 3);
    auto chan = [&](std::uint32_t p, int c) { return static_cast<double>((p >> (16 - 8 * c)) & 0xFF); };
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0;
                for (int i = -radius; i <= radius; ++i) s += kernel[i + radius] * chan(in.at(std::clamp(x + i, 0, in.width - 1), y), c);
                tmp[(y * in.width + x) * 3 + c] = s;
            }
    Image result(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            std::uint8_t v[3];
            for (int c = 0; c < 3; ++c) {
                double s = 0;
                for (int i = -radius; i <= radius; ++i)
                    s += kernel[i + radius] * tmp[(std::clamp(y + i, 0, in.height - 1) * in.width + x) * 3 + c];
                v[c] = static_cast<std::uint8_t>(std::lround(s));
            }
            result.at(x, y) = rgb(v[0], v[1], v[2]);
        }
    return result;
}

// Pseudo-random pixels (alpha too) so that every byte value and every lane of the
// vector loops is met; an odd width leaves a tail for the plain loop.
Image noise(int w, int h, std::uint32_t seed) {
    Image image(w, h);
    std::uint32_t x = seed;
    for (auto& p : image.pixels) {
        x = x * 1664525u + 1013904223u;
        p = x ^ (x >> 13);
    }
    return image;
}

// What the colour steps compute, in doubles: trilinear lookup, then saturation, hue and
// invert as the chain gives them, rounded to bytes once.
std::uint32_t exactColour(std::uint32_t p, const FilterChain& chain) {
    double v[3] = {redOf(p) / 255.0, greenOf(p) / 255.0, blueOf(p) / 255.0};
    for (const auto& step : chain) {
        if (step.kind == Kind::lookupTable) {
            const int n = step.lut->size;
            int i[3];
            double f[3];
            for (int c = 0; c < 3; ++c) {
                const double pos = v[c] * (n - 1);
                i[c] = std::min(static_cast<int>(pos), n - 2);
                f[c] = pos - i[c];
            }
            double out[3] = {0, 0, 0};
            for (int corner = 0; corner < 8; ++corner) {
                const int dr = corner & 1, dg = (corner >> 1) & 1, db = corner >> 2;
                const double weight = (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
                const std::size_t at = static_cast<std::size_t>(((i[2] + db) * n + i[1] + dg) * n + i[0] + dr) * 4;
                for (int c = 0; c < 3; ++c) out[c] += weight * step.lut->values[at + static_cast<std::size_t>(c)];
            }
            for (int c = 0; c < 3; ++c) v[c] = out[c];
        } else if (step.kind == Kind::colorControls) {
            const double luma = 0.2125 * v[0] + 0.7154 * v[1] + 0.0721 * v[2];
            for (auto& c : v) c = luma + step.amount * (c - luma);
        } else if (step.kind == Kind::hueAdjust) {
            const double cs = std::cos(step.amount), sn = std::sin(step.amount), k = std::sqrt(1.0 / 3.0), t = (1 - cs) / 3;
            const double r = v[0], g = v[1], b = v[2];
            v[0] = (cs + t) * r + (t - k * sn) * g + (t + k * sn) * b;
            v[1] = (t + k * sn) * r + (cs + t) * g + (t - k * sn) * b;
            v[2] = (t - k * sn) * r + (t + k * sn) * g + (cs + t) * b;
        } else if (step.kind == Kind::invert) {
            for (auto& c : v) c = 1 - c;
        }
    }
    auto byte = [](double c) { return static_cast<std::uint8_t>(std::clamp(std::floor(c * 255 + 0.5), 0.0, 255.0)); };
    return (p & 0xFF000000u) | (std::uint32_t{byte(v[0])} << 16) | (std::uint32_t{byte(v[1])} << 8) | byte(v[2]);
}

// The largest difference of any channel (alpha included) between two frames.
int worstDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16, 24})
            worst = std::max(worst, std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                                             static_cast<int>((b.pixels[i] >> shift) & 0xFF)));
    return worst;
}

} // namespace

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
    const auto swapRB = makeLut(17, [](float r, float g, float b) { return std::tuple{b, g, r}; });
    const auto halfRed = makeLut(2, [](float r, float g, float b) { return std::tuple{r * 0.5f, g, b}; });
    // Red only where all three inputs are full: trilinear gives r·g·b inside the cube.
    const auto corner = makeLut(2, [](float r, float g, float b) { return std::tuple{r * g * b, 0.0f, 0.0f}; });
    struct Case {
        const char* what;
        FilterChain chain;
        std::uint32_t in, expected;
    };
    const std::vector<Case> cases = {
        {"identity table", {{Kind::lookupTable, 0, makeLut(2, [](float r, float g, float b) { return std::tuple{r, g, b}; })}},
         rgb(200, 100, 50), rgb(200, 100, 50)},
        {"swap red and blue", {{Kind::lookupTable, 0, swapRB}}, rgb(200, 100, 50), rgb(50, 100, 200)},
        {"trilinear, not along the diagonal", {{Kind::lookupTable, 0, corner}}, rgb(128, 128, 128), rgb(32, 0, 0)},
        {"monochrome", {{Kind::colorControls, 0, nullptr}}, rgb(255, 0, 0), rgb(54, 54, 54)},
        {"monochrome of green", {{Kind::colorControls, 0, nullptr}}, rgb(0, 255, 0), rgb(182, 182, 182)},
        {"saturation of grey", {{Kind::colorControls, 3, nullptr}}, rgb(90, 90, 90), rgb(90, 90, 90)},
        {"saturation 2", {{Kind::colorControls, 2, nullptr}}, rgb(150, 100, 100), rgb(189, 89, 89)},
        {"hue +120°: red to green", {{Kind::hueAdjust, 2 * std::numbers::pi / 3, nullptr}}, rgb(255, 0, 0), rgb(0, 255, 0)},
        {"hue keeps grey", {{Kind::hueAdjust, 1, nullptr}}, rgb(77, 77, 77), rgb(77, 77, 77)},
        {"invert", {{Kind::invert, 0, nullptr}}, rgb(200, 100, 0), rgb(55, 155, 255)},
        {"table before invert", {{Kind::lookupTable, 0, halfRed}, {Kind::invert, 0, nullptr}}, rgb(200, 0, 0), rgb(155, 255, 255)},
        {"saturation before invert", {{Kind::colorControls, 0, nullptr}, {Kind::invert, 0, nullptr}}, rgb(255, 0, 0), rgb(201, 201, 201)},
    };
    for (const auto& c : cases) expectNear(filtered(c.in, c.chain), c.expected, 1, c.what);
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
    // 96 × 80 divides by the 2- and 4-fold reductions of σ 6 and 12; 99 × 77 does not.
    const std::vector<std::tuple<double, int, int>> cases = {{2.0, 96, 80}, {6.0, 96, 80}, {12.0, 96, 80}, {6.0, 99, 77}, {12.0, 99, 77}};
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
    Image flat(40, 30, rgb(9, 99, 199));
    ImageFilter({{Kind::gaussianBlur, 30, nullptr}}).apply(flat);
    EXPECT_EQ(flat, Image(40, 30, rgb(9, 99, 199)));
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
        {"sharpen", {{Kind::sharpenLuminance, 0.7, nullptr}}},
        {"huge sharpen", {{Kind::sharpenLuminance, 1e30, nullptr}}},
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
    for (const auto& chain : {chains.back().second, colourAndBlur}) {
        Image together = source;
        ImageFilter(chain).apply(together);
        EXPECT_EQ(worstDifference(together, oneByOne(source, chain)), 0) << chain.size() << " steps, one by one";
    }
}

// Sharpen against the formula in doubles: amount × (luma − [1 2 1]² luma) on every channel.
TEST(ImageFilter, SharpenStaysWithinOneOfTheFormula) {
    const Image source = noise(45, 31, 3);
    const double amount = 0.8;
    auto luma = [&](int x, int y) {
        const std::uint32_t p = source.at(std::clamp(x, 0, source.width - 1), std::clamp(y, 0, source.height - 1));
        return 0.2125 * redOf(p) + 0.7154 * greenOf(p) + 0.0721 * blueOf(p);
    };
    Image expected = source;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            double blurred = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) blurred += (dx ? 1 : 2) * (dy ? 1 : 2) * luma(x + dx, y + dy) / 16;
            const double d = amount * (luma(x, y) - blurred);
            const std::uint32_t p = source.at(x, y);
            auto ch = [&](std::uint8_t c) { return static_cast<std::uint32_t>(std::clamp(std::floor(c + d + 0.5), 0.0, 255.0)); };
            expected.at(x, y) = (p & 0xFF000000u) | (ch(redOf(p)) << 16) | (ch(greenOf(p)) << 8) | ch(blueOf(p));
        }
    for (auto road : {ImageFilter::Road::best, ImageFilter::Road::portable}) {
        Image image = source;
        ImageFilter({{Kind::sharpenLuminance, amount, nullptr}}, road).apply(image);
        EXPECT_LE(worstDifference(image, expected), 1);
    }
}
