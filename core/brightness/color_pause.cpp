/*
 * Asks for night shift and true tone to go off while HDR shows, and remembers which ones it paused
 * so that only those come back on.
 */
#include "core/brightness/color_pause.hpp"

namespace vistrel {

ColorPause::Instructions ColorPause::update(bool hdrShown, bool nightShiftOn, bool trueToneOn) {
    Instructions out;
    if (!hdrShown) {
        if (pausedNightShift) out.nightShift = true;
        if (pausedTrueTone) out.trueTone = true;
        pausedNightShift = pausedTrueTone = false;
        return out;
    }
    // The flag limits this to one request per HDR period.
    if (nightShiftOn && !pausedNightShift) {
        pausedNightShift = true;
        out.nightShift = false;
    }
    if (trueToneOn && !pausedTrueTone) {
        pausedTrueTone = true;
        out.trueTone = false;
    }
    return out;
}

} // namespace vistrel
