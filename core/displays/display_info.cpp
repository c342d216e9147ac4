/*
 * Turns a reported angle into an int, saturating at the int limits because casting an out-of-range
 * double is undefined behaviour.
 */
#include "core/displays/display_info.hpp"

#include <cmath>
#include <limits>

namespace vistrel {

int roundedRotation(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    double r = std::round(degrees); // halves away from zero
    if (r > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (r < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

} // namespace vistrel
