#pragma once
// What a report reads of the brightness controller (BrightnessController implements it):
// how each display is dimmed and how far, and whether colour tables work here at all.

#include "core/displays/display_info.hpp"
#include "core/records/picture_adjustment.hpp"

namespace vistrel {

class BrightnessReading {
public:
    virtual ~BrightnessReading() = default;

    // The effective method, never automatic.
    virtual BrightnessMethod method(const DisplayInfo& display) const = 0;
    // The remembered value, else what the method reads back.
    virtual double value(const DisplayInfo& display) const = 0;
    // Colour tables change nothing on this machine.
    virtual bool gammaHasNoEffect() const = 0;
};

} // namespace vistrel
