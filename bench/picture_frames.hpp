#pragma once
// The frame and the chain both picture benchmarks (CPU road, GL road) draw, so their
// figures compare: a 1920 × 1080 gradient with a pattern, a gently curved 33³ table, and
// the full chain (table, saturation, hue, invert, sharpen, blur 10).

#include <cmath>
#include <cstdint>
#include <memory>

#include "core/pictures/image_filter.hpp"

namespace vistrel::bench {

inline Image testFrame() {
    Image image(1920, 1080);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.at(x, y) = rgb(static_cast<std::uint8_t>(x * 255 / 1919), static_cast<std::uint8_t>(y * 255 / 1079),
                                 static_cast<std::uint8_t>((x ^ y) & 0xFF));
    return image;
}

inline std::shared_ptr<const CubeLUT> warmLut(int n) {
    auto lut = std::make_shared<CubeLUT>();
    lut->size = n;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const float d = static_cast<float>(n - 1);
                lut->values.insert(lut->values.end(), {std::pow(r / d, 0.8f), g / d, std::pow(b / d, 1.2f), 1.0f});
            }
    return lut;
}

inline FilterChain fullChain() {
    using Kind = FilterStep::Kind;
    return {{Kind::lookupTable, 0, warmLut(33)},  {Kind::colorControls, 1.4, nullptr},     {Kind::hueAdjust, 0.35, nullptr},
            {Kind::invert, 0, nullptr},           {Kind::sharpenLuminance, 0.5, nullptr}, {Kind::gaussianBlur, 10, nullptr}};
}

} // namespace vistrel::bench
