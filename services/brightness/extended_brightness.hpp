#pragma once
// The two ends of extended brightness. The brightness controller carries every brightness
// value to the extended-brightness controller, which boosts the displays above 1 and asks
// back how software dims each one. Each side sees the other only through these.

#include <optional>

#include "core/brightness/xdr_boost.hpp"
#include "core/displays/display_info.hpp"
#include "core/records/picture_adjustment.hpp"

namespace vistrel {

// What the brightness controller and the display actions call of extended brightness
// (XDRController implements it).
class ExtendedBrightness {
public:
    virtual ~ExtendedBrightness() = default;

    // The display's panel can run above 1.
    virtual bool isCapable(const DisplayInfo& display) const = 0;
    // Capable and the profile allows it: the brightness range runs to 2.
    virtual bool isAllowed(const DisplayInfo& display) const = 0;
    // Why no boost can run now although one is allowed (a low battery, heat); nothing
    // when one can. While so, the brightness range ends at 1.
    virtual std::optional<XDRBoost::StopReason> heldBack() const { return std::nullopt; }
    // Stores the profile's switch; off ends the display's boost.
    virtual void setEnabled(bool on, const DisplayInfo& display) = 0;
    // Every new brightness value of a display, also 1 and below (which end its boost).
    virtual void setSlider(double value, const DisplayInfo& display) = 0;
    // Ends the display's boost.
    virtual void stop(DisplayId id) = 0;
};

// What the extended-brightness controller calls of the brightness controller
// (BrightnessController implements it).
class SoftwareBrightness {
public:
    virtual ~SoftwareBrightness() = default;

    // How software dims the display: gamma or overlay.
    virtual BrightnessMethod softwareMethod(const DisplayInfo& display) const = 0;
    // Every remembered brightness above 1 falls back to 1.
    virtual void boostEnded() = 0;
};

} // namespace vistrel
