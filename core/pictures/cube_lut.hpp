#pragma once
// A 3D colour lookup table read from the cube text format. Values are kept as read (not
// clamped, not rescaled; domain lines have no effect), four floats per entry (red, green,
// blue, alpha 1), red varying fastest, then green, then blue.

#include <optional>
#include <string_view>
#include <vector>

namespace vistrel {

struct CubeLUT {
    static constexpr int kMinSize = 2;
    static constexpr int kMaxSize = 64;

    int size = 0;
    std::vector<float> values;

    // Nothing unless the text holds a usable 3D table: a "LUT_3D_SIZE n" line with
    // 2 ≤ n ≤ 64 (the last such line counts) and exactly n³ rows of three numbers. A
    // "LUT_1D_SIZE" line refuses the whole text; other lines are ignored.
    static std::optional<CubeLUT> parse(std::string_view text);

    bool operator==(const CubeLUT&) const = default;
};

} // namespace vistrel
