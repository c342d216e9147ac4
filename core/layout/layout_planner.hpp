#pragma once
// The placement rules of a display configuration, shared by every backend: given the
// displays as they are and the changes one transaction asks for, where each display ends
// up, which one is the main display, and in what order the changes are made. Pure: the
// backends describe their displays in these terms and apply the plan their own way.
//
// Global points throughout: the main display's top-left corner is (0, 0), y downward.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/geometry.hpp"
#include "core/displays/display_id.hpp"
#include "core/model/display_modes.hpp"

namespace vistrel::LayoutPlanner {

// One connected display as it is before the transaction.
struct Display {
    DisplayId id = 0;
    bool on = false;
    // On: the present mode. Off: the mode it comes back with (0 = its preferred mode, else
    // its first one).
    std::int64_t mode = 0;
    std::int64_t preferredMode = 0;
    // On: where it stands. Off: where it stood when the program switched it off; nothing =
    // right of the others when it comes back.
    std::optional<Point> origin;
    int rotation = 0; // degrees clockwise
    std::optional<DisplayId> mirrorOf;
    std::vector<DisplayModeInfo> modes; // sizes in points, before rotation
};

// The displays in the system's order (which decides ties), and the present main display.
struct Layout {
    std::vector<Display> displays;
    std::optional<DisplayId> main;
};

// One change a transaction asks for, in the order it was asked.
struct Change {
    enum class Kind { origin, mirror, mode, enabled, rotation, main };
    Kind kind = Kind::origin;
    DisplayId id = 0;
    Point origin{};
    std::optional<DisplayId> source{}; // mirror: nothing ends mirroring
    std::int64_t mode = 0;
    bool on = true;
    int rotation = 0;

    static Change moveTo(DisplayId id, Point origin);
    static Change mirror(DisplayId id, std::optional<DisplayId> source);
    static Change setMode(DisplayId id, std::int64_t mode);
    static Change enable(DisplayId id, bool on);
    static Change rotate(DisplayId id, int degrees);
    static Change makeMain(DisplayId id);
};

struct Options {
    // A mirror must show its source's picture at the same size (RandR clones share one
    // CRTC timing): without a mode of that size the mirror is refused. Otherwise a mirror
    // without such a mode keeps its own.
    bool mirrorNeedsSameSize = false;
};

// Where a display ends up.
struct Placement {
    DisplayId id = 0;
    bool on = false;
    std::int64_t mode = 0;
    Point origin{};            // meaningful while on, and for a display switched off here
    bool placed = false;       // origin known (false: a display that stays off, never placed)
    int rotation = 0;
    std::optional<DisplayId> mirrorOf;
    Size size{};               // the mode's size after rotation; zero while off

    Rect bounds() const { return on ? Rect{origin.x, origin.y, size.width, size.height} : Rect{}; }
    friend bool operator==(const Placement&, const Placement&) = default;
};

// One step of applying the plan; displays that go off first (so a display that comes on
// or grows finds its room and its output free), then each display that changes, then the
// main display.
struct Step {
    enum class Kind { switchOff, place, setMain };
    Kind kind = Kind::place;
    DisplayId id = 0;
    friend bool operator==(const Step&, const Step&) = default;
};

struct Plan {
    std::vector<Placement> displays; // the input's order
    DisplayId main = 0;
    std::vector<Step> steps;
    // How far every origin moved so the main display's corner is (0, 0) again.
    Point shift{};

    const Placement* find(DisplayId id) const;
    // The smallest rectangle holding every display that is on.
    Rect extent() const;
};

// The plan, or why the transaction cannot be made (nothing then changes).
struct Result {
    std::optional<Plan> plan;
    std::string refusal;
};

// The rules:
// - an origin change puts the display there; a display mirroring another stands where its
//   source stands and moves along with it;
// - a display switched on goes back where it was switched off (with its mode, when it still
//   has it), else right of the others at the top;
// - a mirror takes its source's place and rotation and, when it has one, a mode of the
//   source's size (the nearest refresh rate); unmirrored, it goes right of the others
//   unless the same transaction gives it an origin;
// - the main display is the one asked for; else the present one while it stays at (0, 0);
//   else the first display moved to (0, 0); else the present one while it stays on; else
//   the first display that is on;
// - a main display that comes to mirror another hands over to the display it mirrors;
// - a display that goes off while others mirror it leaves its place to the first of them
//   (the system's order), which shows its own picture there from now on; the others mirror
//   that one;
// - when sizes change (a mode, a rotation, a display off or on, into or out of a mirror),
//   displays that touched keep touching: from the main display, which stays, and from the
//   displays this transaction places, every neighbour moves up against the display it
//   shared an edge with, keeping its place along that edge; a display gone off or into a
//   mirror counts as shrunk to nothing where it stood (unless a mirror of it stays there:
//   then as resized to that mirror), one coming back as grown from nothing; displays that
//   stood together and are left apart that way (they hung on one gone to nothing) move
//   together to the nearest free place beside the others; a display coming back where another now stands goes right of the others;
// - every origin then shifts so the main display's corner is (0, 0).
// Refused: a change naming a display that is not there, every display off, the main
// display asked for off, a mirror of a display that is off, a mode the display lacks, a
// mirror without a mode of its source's size where one is needed.
Result plan(const Layout& now, const std::vector<Change>& changes, const Options& options = {});

} // namespace vistrel::LayoutPlanner
