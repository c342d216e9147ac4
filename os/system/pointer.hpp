#pragma once
// The mouse pointer.

#include <optional>

#include "core/common/geometry.hpp"

namespace vistrel::os {

class Pointer {
public:
    virtual ~Pointer() = default;
    // The pointer's position in global points; nothing when it cannot be read.
    virtual std::optional<Point> location() = 0;
    // Hides or shows the pointer everywhere (balanced by the caller: one hide, then one
    // show). False when that is unavailable.
    virtual bool setHidden(bool) { return false; }
};

} // namespace vistrel::os
