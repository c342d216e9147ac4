/*
 * Folds the differences of all byte positions into one value and looks at it only after the last.
 */
#include "core/command/constant_time.hpp"

#include <algorithm>

namespace vistrel::ConstantTime {

bool equal(std::string_view a, std::string_view b) {
    // Starting at 1 for unequal lengths keeps "a" apart from "a" plus a zero byte, since missing
    // places read as 0.
    volatile unsigned char difference = a.size() != b.size() ? 1 : 0;
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference = difference | static_cast<unsigned char>(x ^ y);
    }
    return difference == 0;
}

} // namespace vistrel::ConstantTime
