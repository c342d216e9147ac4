#pragma once
// What the display actions call of the display shortcuts (DisplayShortcuts implements it):
// the brightness on the on-screen display after a brightness step, and a DDC/CI monitor's
// loudspeakers.

#include "core/displays/display_info.hpp"
#include "os/keys/global_keys.hpp"

namespace vistrel {

class OSDAndVolume {
public:
    virtual ~OSDAndVolume() = default;

    // Shows the display's brightness on the on-screen display.
    virtual void showBrightnessOSD(const DisplayInfo& display) = 0;
    // Steps (the sound keys) or mutes the monitor's loudspeakers (fine: 1/64 steps). False
    // when a step was refused because the monitor's volume is not known yet.
    virtual bool changeVolume(const DisplayInfo& display, os::MediaKey key, bool fine) = 0;
};

} // namespace vistrel
