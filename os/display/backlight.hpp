#pragma once
// Panel brightness driven by the system (a built-in panel's backlight).

#include <functional>
#include <optional>

#include "os/display/subscription.hpp"
#include "os/display/types.hpp"

namespace vistrel::os {

class Backlight {
public:
    virtual ~Backlight() = default;
    // The system can read and change this display's brightness.
    virtual bool canChange(DisplayId id) = 0;
    // Brightness as a fraction 0...1; nothing when unavailable.
    virtual std::optional<double> brightness(DisplayId id) = 0;
    // Sets a fraction 0...1 (clamped); false when unavailable or the write failed.
    virtual bool setBrightness(DisplayId id, double level) = 0;
    // The built-in panel's brightness in nits; nothing when unknown.
    virtual std::optional<double> builtInNits() = 0;
    // Brightness changes of any display (also those the program made), with the new level.
    virtual Subscription observe(std::function<void(DisplayId, double)> listener) = 0;
};

} // namespace vistrel::os
