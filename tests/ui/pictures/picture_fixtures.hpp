#pragma once
// What the picture window tests (offscreen and on the X server) show: a frame of four
// coloured quadrants, so crop, rotation and flips can be read at the quarter points, and a
// floating picture of display "a".

#include <memory>

#include "core/pictures/image_filter.hpp"
#include "core/pictures/stream_config.hpp"

namespace vistrel::test {

// Four quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
inline std::shared_ptr<const Image> quadrants(int w = 160, int h = 90) {
    auto image = std::make_shared<Image>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = 2 * x >= w, bottom = 2 * y >= h;
            image->at(x, y) = !bottom ? (right ? rgb(0, 255, 0) : rgb(255, 0, 0)) : (right ? rgb(255, 255, 255) : rgb(0, 0, 255));
        }
    return image;
}

inline StreamConfig floating() {
    return StreamConfig::makeNew(*Uuid::parse("0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0"), "Side", StreamConfig::DisplaySource{"a"});
}

} // namespace vistrel::test
