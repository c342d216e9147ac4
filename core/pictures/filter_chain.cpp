/*
 * Turns filter settings into a list of steps; the order of the pushes is the order of the chain,
 * so moving one changes the result.
 */
#include "core/pictures/filter_chain.hpp"

#include <numbers>

namespace vistrel {

FilterChain filterChain(const StreamFilters& f, const LutSource& luts) {
    FilterChain chain;
    // luts is tested first because calling an empty std::function throws.
    if (f.lutPath && luts)
        if (auto lut = luts(*f.lutPath)) chain.push_back({FilterStep::Kind::lookupTable, 0, std::move(lut)});
    if (f.monochrome || !(f.saturation == 1))
        chain.push_back({FilterStep::Kind::colorControls, f.monochrome ? 0.0 : f.saturation, nullptr});
    // Degrees to radians: 90 becomes about 1.5708.
    if (!(f.hue == 0)) chain.push_back({FilterStep::Kind::hueAdjust, f.hue * std::numbers::pi / 180.0, nullptr});
    if (f.invert) chain.push_back({FilterStep::Kind::invert, 0, nullptr});
    if (f.sharpen > 0) chain.push_back({FilterStep::Kind::sharpenLuminance, f.sharpen, nullptr});
    if (f.blur > 0) chain.push_back({FilterStep::Kind::gaussianBlur, f.blur, nullptr});
    return chain;
}

} // namespace vistrel
