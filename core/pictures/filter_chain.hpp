#pragma once
// The ordered filter chain of a picture's colour and detail settings. Each step appears
// only under its condition; neutral settings give an empty chain.
//
//   1 lookup table   lutPath set and the table loads
//   2 colour controls monochrome, or saturation ≠ 1 (monochrome wins: saturation 0)
//   3 hue rotation   hue ≠ 0 (radians)
//   4 invert
//   5 sharpen        sharpen > 0 (luminance only)
//   6 Gaussian blur  blur > 0 (radius)
//
// Comparisons are exact: a NaN saturation or hue adds its step; a negative or NaN sharpen
// or blur adds nothing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/pictures/cube_lut.hpp"
#include "core/pictures/stream_config.hpp"

namespace vistrel {

struct FilterStep {
    enum class Kind { lookupTable, colorControls, hueAdjust, invert, sharpenLuminance, gaussianBlur };
    Kind kind;
    double amount = 0; // saturation, angle in radians, sharpness or radius; 0 for the others
    std::shared_ptr<const CubeLUT> lut; // lookupTable only

    bool operator==(const FilterStep& o) const { return kind == o.kind && amount == o.amount && lut == o.lut; }
};

using FilterChain = std::vector<FilterStep>;

// Loads (or returns the cached) table of a path; null when it cannot be had.
using LutSource = std::function<std::shared_ptr<const CubeLUT>(const std::string& path)>;

FilterChain filterChain(const StreamFilters& filters, const LutSource& luts);

// Blur radii above this are drawn at this radius (the editor's slider ends here too).
inline constexpr double kMaxBlurRadius = 30;

} // namespace vistrel
