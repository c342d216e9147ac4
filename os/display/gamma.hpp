#pragma once
// Gamma ramps per display: 16-bit samples, one ramp per channel, of the size the system uses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "os/display/types.hpp"

namespace vistrel::os {

struct GammaRamp {
    std::vector<std::uint16_t> red, green, blue; // equal lengths
    friend bool operator==(const GammaRamp&, const GammaRamp&) = default;
};

class Gamma {
public:
    virtual ~Gamma() = default;
    // Samples per channel (256, 1024, 4096 ...); nothing when the display has no ramp.
    virtual std::optional<std::size_t> rampSize(DisplayId id) = 0;
    // The ramp in effect now; nothing when it cannot be read.
    virtual std::optional<GammaRamp> ramp(DisplayId id) = 0;
    // Writes a ramp whose channels have exactly rampSize() samples; false otherwise or when
    // the write fails.
    virtual bool setRamp(DisplayId id, const GammaRamp& ramp) = 0;
    // The display's own ramp: the one it had before the program first changed it (an
    // all-zero one given as the identity). Nothing where the backend keeps none; the ramp
    // in effect is then the display's own whenever the program's is not.
    virtual std::optional<GammaRamp> original(DisplayId) { return std::nullopt; }
    // Puts back the ramp the display had when the program first read or wrote it (an
    // all-zero original counts as the identity). False when there is nothing to restore to.
    virtual bool restore(DisplayId id) = 0;
    // restore() for every display the program touched, also those that are off now: the
    // system may keep a ramp for a display that is switched off (X11 keeps it on the CRTC).
    virtual void restoreAll() = 0;
    // Ramps are taken but change nothing on screen (some hardware): dimming must then use
    // overlay windows.
    virtual bool hasNoEffect() { return false; }
    // A ramp stays on the display after the program that wrote it ended (X11): only a
    // watcher or the next start can put the original back after a crash.
    virtual bool keptAfterExit() { return false; }
};

} // namespace vistrel::os
