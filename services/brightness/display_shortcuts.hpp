#pragma once
// The display actions the keys share: showing a display's brightness on the on-screen
// display, and stepping or muting a DDC/CI monitor's loudspeakers. Main thread only.

#include "core/displays/display_info.hpp"
#include "os/keys/global_keys.hpp"
#include "services/brightness/osd_and_volume.hpp"

namespace vistrel {

class BrightnessController;
class DDCController;
class DisplayManager;
class DisplayOSD;
class XDRController;

class DisplayShortcuts : public OSDAndVolume {
public:
    DisplayShortcuts(DisplayManager& manager, BrightnessController& brightness, XDRController& xdr, DDCController& ddc,
                     DisplayOSD& osd);

    // The brightness as a share of the display's range (to 2 with extended brightness), with
    // its nits where they are known, else its percentage.
    void showBrightnessOSD(const DisplayInfo& display) override;
    // Mute toggles the monitor's mute control; the sound keys step its volume on a grid of
    // 16 (64 when fine), always to another level while there is room, and unmute it. Nothing
    // unless the monitor speaks DDC/CI and it is on, and no step for a monitor that answered
    // that it has no volume control. A step starts from the volume the
    // monitor reported, else from the saved one, else (the monitor's first reads are
    // through and it reports none) from the middle; false, with nothing sent, while neither
    // is known and the first reads are still running.
    bool changeVolume(const DisplayInfo& display, os::MediaKey key, bool fine) override;

private:
    DisplayManager& manager_;
    BrightnessController& brightness_;
    XDRController& xdr_;
    DDCController& ddc_;
    DisplayOSD& osd_;
};

} // namespace vistrel
