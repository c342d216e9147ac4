#pragma once
// How one user brightness (0 darkest … 1 full) is split between a monitor's own backlight
// (over DDC/CI) and software dimming (colour table or overlay), how such a pair reads back
// as one value, and the one step rule every stepped control uses (brightness keys, actions
// and commands, a monitor's volume). Pure and total: every input gives an answer, a NaN
// counts as 0.

#include <cstdint>
#include <functional>

namespace vistrel::BrightnessCurve {

// The lowest software level used while a display must not go fully black.
inline constexpr double softwareFloor = 0.15;
// The bottom of the user range that combined dimming serves with software alone.
inline constexpr double softwareShare = 0.2;

struct Split {
    double hardware = 1; // fraction of the monitor's own brightness maximum
    double software = 1; // fraction of the light software lets through (1: no dimming)
    friend bool operator==(const Split&, const Split&) = default;
};

// hasHardware: the display is dimmed over DDC/CI. combined: hardware and software together,
// so the range goes on below the monitor's minimum. allowBlack: software may reach 0.
Split split(double value, bool hasHardware, bool combined, bool allowBlack);
// The inverse of split under the same switches.
double value(double hardware, double software, bool hasHardware, bool combined, bool allowBlack);
// One press on a grid of 16 steps (64 when fine), within 0 … 1.
double step(double from, bool up, bool fine);
// One press with the range above 1 (extended brightness): from 1 or above, up (and down
// while above 1) moves on the same grid inside 1 … 2; otherwise step(). The caller clamps
// the result to what the display allows.
double stepExtended(double from, bool up, bool fine);
// One press that always changes what the control does: the grid points in the pressed
// direction (stepExtended() when `extended`, else step()) are tried in turn from `from`, and
// the first one for which `changes` holds is the answer. At the end of the range the last
// grid point is answered, whether it changes anything or not.
double stepChanging(double from, bool up, bool fine, bool extended, const std::function<bool(double)>& changes);
// One press on a control of whole levels 0 … maximum (a monitor's volume): the first grid
// point in the pressed direction whose level (fraction × maximum, halves away from zero)
// differs from `current`, so a press moves the monitor whenever there is room; at the end of
// the range (also a current level above the maximum, going up) the level stays.
std::uint16_t stepLevel(std::uint16_t current, std::uint16_t maximum, bool up, bool fine);
// The split with its software part raised to at least softwareFloor: what a start restores.
Split restorable(Split split);
// How many of `total` equal segments a value fills (halves away from zero).
int chiclets(double value, int total);

} // namespace vistrel::BrightnessCurve
