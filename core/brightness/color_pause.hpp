#pragma once
// The rule of pausing night light and true tone while a display shows HDR: switch off what
// is on, and later switch back on exactly what was switched off.

#include <optional>

namespace vistrel {

// What the program holds paused. update() says what to switch; nothing = leave it.
struct ColorPause {
    bool pausedNightShift = false;
    bool pausedTrueTone = false;

    // Either flag is set. Part of the record though the controller reads the flags.
    bool isPaused() const { return pausedNightShift || pausedTrueTone; }

    struct Instructions {
        std::optional<bool> nightShift; // the state to switch night light to
        std::optional<bool> trueTone;
        friend bool operator==(const Instructions&, const Instructions&) = default;
    };

    // With HDR shown: pause each feature that is on and not yet paused (switch it off).
    // Without: switch back on what was paused, and clear both flags. A feature the user had
    // off before HDR came is never switched on.
    Instructions update(bool hdrShown, bool nightShiftOn, bool trueToneOn);

    friend bool operator==(const ColorPause&, const ColorPause&) = default;
};

} // namespace vistrel
