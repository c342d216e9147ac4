#pragma once
// The expected pixels of the picture filters, shared by the tests of the CPU road and of
// the GL road: tables made from a function, a direct Gaussian, the colour steps in doubles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>
#include <tuple>

#include "core/pictures/image_filter.hpp"

namespace vistrel::test {

using Kind = FilterStep::Kind;

// A cube of size n whose entry at (r, g, b) is f(r, g, b), coordinates in the domain.
template <typename F>
std::shared_ptr<const CubeLUT> makeLut(int n, F f, float lo = 0, float hi = 1) {
    // f is sampled over the domain lo…hi of every channel.
    auto lut = std::make_shared<CubeLUT>();
    lut->size = n;
    lut->domainMin = {lo, lo, lo};
    lut->domainMax = {hi, hi, hi};
    const float d = static_cast<float>(n - 1), span = hi - lo;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                auto [x, y, z] = f(lo + span * r / d, lo + span * g / d, lo + span * b / d);
                lut->values.insert(lut->values.end(), {x, y, z, 1.0f});
            }
    return lut;
}

inline std::uint32_t filtered(std::uint32_t pixel, const FilterChain& chain) {
    Image image(1, 1, pixel);
    ImageFilter(chain).apply(image);
    return image.pixels[0];
}

inline void expectNear(std::uint32_t actual, std::uint32_t expected, int tolerance, const char* what) {
    EXPECT_NEAR(redOf(actual), redOf(expected), tolerance) << what;
    EXPECT_NEAR(greenOf(actual), greenOf(expected), tolerance) << what;
    EXPECT_NEAR(blueOf(actual), blueOf(expected), tolerance) << what;
}

// A direct Gaussian convolution (σ, kernel to 4σ, edges repeated), to hold the fast blur to.
inline Image referenceBlur(const Image& in, double sigma) {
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
inline Image noise(int w, int h, std::uint32_t seed) {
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
inline std::uint32_t exactColour(std::uint32_t p, const FilterChain& chain) {
    double v[3] = {redOf(p) / 255.0, greenOf(p) / 255.0, blueOf(p) / 255.0};
    for (const auto& step : chain) {
        if (step.kind == Kind::lookupTable) {
            const int n = step.lut->size;
            int i[3];
            double f[3];
            for (int c = 0; c < 3; ++c) {
                const double lo = step.lut->domainMin[static_cast<std::size_t>(c)], hi = step.lut->domainMax[static_cast<std::size_t>(c)];
                const double pos = std::clamp((v[c] - lo) / (hi - lo), 0.0, 1.0) * (n - 1);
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
inline int worstDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16, 24})
            worst = std::max(worst, std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                                             static_cast<int>((b.pixels[i] >> shift) & 0xFF)));
    return worst;
}

// One pixel through a chain, and what it must become (within 1).
struct PixelCase {
    const char* what;
    FilterChain chain;
    std::uint32_t in, expected;
};

inline std::vector<PixelCase> perPixelCases() {
    const auto swapRB = makeLut(17, [](float r, float g, float b) { return std::tuple{b, g, r}; });
    const auto halfRed = makeLut(2, [](float r, float g, float b) { return std::tuple{r * 0.5f, g, b}; });
    // Red only where all three inputs are full: trilinear gives r·g·b inside the cube.
    const auto corner = makeLut(2, [](float r, float g, float b) { return std::tuple{r * g * b, 0.0f, 0.0f}; });
    return std::vector<PixelCase>{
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
        // The input goes through the table's domain: an identity over 0…2 keeps 100 at 100.
        {"identity table over the domain 0…2",
         {{Kind::lookupTable, 0, makeLut(3, [](float r, float g, float b) { return std::tuple{r, g, b}; }, 0, 2)}},
         rgb(100, 40, 250), rgb(100, 40, 250)},
        {"table over the domain −0.1…1.5",
         {{Kind::lookupTable, 0, makeLut(17, [](float r, float g, float b) { return std::tuple{r, 1 - g, b}; }, -0.1f, 1.5f)}},
         rgb(100, 50, 200), rgb(100, 205, 200)},
        {"input beyond a domain of 0.25…0.75 clamps to it",
         {{Kind::lookupTable, 0, makeLut(2, [](float r, float g, float b) { return std::tuple{r, g, b}; }, 0.25f, 0.75f)}},
         rgb(0, 128, 255), rgb(64, 128, 191)},
    };
}

// Worst and mean difference of red, green and blue between two frames.
inline std::pair<int, double> channelDifference(const Image& a, const Image& b) {
    int worst = 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const int d = std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF));
            worst = std::max(worst, d);
            sum += d;
        }
    return {worst, a.pixels.empty() ? 0.0 : sum / static_cast<double>(a.pixels.size() * 3)};
}

// Sharpen in doubles: amount × (luma − [1 2 1]² luma) added to every channel, rounded once,
// edges repeated.
inline Image sharpenedExactly(const Image& source, double amount) {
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
    return expected;
}

} // namespace vistrel::test
