#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "core/pictures/frame_ops.hpp"
#include "tests/core/pictures/filter_expectations.hpp"

using namespace vistrel;
using namespace vistrel::test;

namespace {

// 2 × 2 block averages channel by channel, an odd last row or column repeated; opaque.
Image halvedExactly(const Image& in) {
    Image out((in.width + 1) / 2, (in.height + 1) / 2);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const int x1 = std::min(2 * x + 1, in.width - 1), y1 = std::min(2 * y + 1, in.height - 1);
            std::uint32_t p = 0xFF000000u;
            for (int shift : {0, 8, 16}) {
                const auto c = [&](int px, int py) { return (in.at(px, py) >> shift) & 0xFFu; };
                p |= ((c(2 * x, 2 * y) + c(x1, 2 * y) + c(2 * x, y1) + c(x1, y1) + 2) / 4) << shift;
            }
            out.at(x, y) = p;
        }
    return out;
}

} // namespace

// A capture scaled by whole halvings (the display at least twice the picture each time) is
// the block averages of the display's pixels, read straight from rows that are longer than
// the picture (a shared-memory image's padding, here filled with noise that must not leak
// in). Widths leave a tail after the 16-pixel steps of the vector road, or none.
TEST(FrameOps, HalvingsAreBlockAveragesOfTheSourceRows) {
    const std::vector<std::tuple<int, int, int, int>> cases = {
        {68, 34, 34, 17}, // one halving, a tail of two
        {72, 36, 18, 9},  // two halvings
        {32, 4, 16, 2},   // whole vector steps, no tail
        {6, 2, 3, 1},     // narrower than a step
        {1920, 1080, 480, 270},
    };
    for (const auto& [w, h, tw, th] : cases) {
        const Image display = noise(w, h, static_cast<std::uint32_t>(w * 31 + h));
        const int stride = w + 5;
        std::vector<std::uint32_t> memory = noise(stride, h, 99).pixels;
        for (int y = 0; y < h; ++y)
            std::copy_n(display.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w, w, memory.begin() + static_cast<std::ptrdiff_t>(y) * stride);
        Image expected = halvedExactly(display);
        while (expected.width > tw) expected = halvedExactly(expected);
        ASSERT_EQ(expected.width, tw);
        ASSERT_EQ(expected.height, th);
        Image frame;
        scaleInto(PixelRows{memory.data(), w, h, static_cast<std::size_t>(stride)}, frame, tw, th);
        ASSERT_EQ(frame.pixels.size(), expected.pixels.size());
        for (std::size_t i = 0; i < frame.pixels.size(); ++i)
            if (frame.pixels[i] != expected.pixels[i]) {
                ADD_FAILURE() << w << " × " << h << " to " << tw << " × " << th << ": pixel " << i << " is " << std::hex
                              << frame.pixels[i] << ", not " << expected.pixels[i];
                break;
            }
    }
}
