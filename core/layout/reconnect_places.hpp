#pragma once
// Where displays switched off go back to: the record the application keeps of every display
// it switched off (its place, its mode, whether it was main, and the whole arrangement just
// before and just after the switch-off), its text, and how a set of such displays comes back.
//
// The record outlives a crash: the reconnect watcher and the next start read it. So reading
// trusts nothing in it: numbers out of range, arrangements whose displays cover one another
// and entries past a bound are left out, and what remains can only ever put displays side
// by side, never over one another.
//
// Global points throughout (the main display's top-left corner at (0, 0), y downward).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/geometry.hpp"

namespace vistrel::ReconnectPlaces {

// The displays that are on and show their own picture, each with its bounds, the main one,
// and the displays that show another's picture, each with the display it mirrors (one of
// `bounds`).
struct Arrangement {
    std::map<std::uint32_t, Rect> bounds;
    std::optional<std::uint32_t> main;
    std::map<std::uint32_t, std::uint32_t> mirrors;
    friend bool operator==(const Arrangement&, const Arrangement&) = default;
};

// Where a display was when it was switched off: its top-left corner and its mode (both as
// the backend counts them), whether it was main, and the arrangements just before and just
// after. Switching a display off moves the others (they close the gap, and the main display
// may change), each by its own amount: only the arrangement before tells where every display
// goes back. Records of earlier versions have no arrangements; a corner that was out of
// range is left out, the mode still counts.
struct Place {
    Place() = default;
    Place(Point origin, std::optional<std::int64_t> mode) : origin(origin), mode(mode) {}
    std::optional<Point> origin;
    std::optional<std::int64_t> mode;
    bool main = false;
    // The display it mirrored; its size and rotation (degrees clockwise) when it went off.
    // Records of earlier versions have none of these.
    std::optional<std::uint32_t> mirrorOf;
    std::optional<Size> size;
    std::optional<int> rotation;
    Arrangement before;
    Arrangement after;
    friend bool operator==(const Place&, const Place&) = default;
};

using Places = std::map<std::uint32_t, Place>;

// The bounds reading keeps to: X11 positions and sizes are 16-bit, and no machine has more
// displays than this.
inline constexpr double kMaxCoordinate = 32767;
inline constexpr std::size_t kMaxEntries = 64;
// A record is a few hundred bytes a display; anything larger is not one of ours.
inline constexpr std::size_t kMaxRecordBytes = 1 << 20;

// Whether the arrangement could stand on a screen: every bound finite and in range, every
// size positive, no display over another, every mirror showing a display of the arrangement.
bool isSound(const Arrangement& arrangement);

// Whether every display of `bounds` is joined to every other through displays that share a
// stretch of edge: no gap splits the arrangement. True for none or one.
bool isJoined(const std::map<std::uint32_t, Rect>& bounds);

// The record of switching display `id` off: `bounds` where it stood (a mirror: over its
// source), its mode and rotation then, and the arrangements just before and just after, as
// the system settled on them. The corner is given in the coordinates that hold after (those
// of the main display then, which stayed where it stood). Arrangements that do not fit
// together (fromText) are left out.
Place recordSwitchOff(std::uint32_t id, const Rect& bounds, std::optional<std::int64_t> mode, std::optional<int> rotation,
                      const Arrangement& before, const Arrangement& after);

// The record's text: a JSON array of {"id", "x", "y", "mode", "main", "mirrorOf", "width",
// "height", "rotation", "before", "after"}; an arrangement is {"main", "displays": [{"id",
// "x", "y", "width", "height"}], "mirrors": [{"id", "of"}]}.
std::optional<std::string> toText(const Places& places);
// What a record says. Nothing when the text is no record at all (not JSON, not an array,
// larger than kMaxRecordBytes): it is then of no use to anyone. Only the first kMaxEntries
// entries are looked at; one that is no object or has no usable id is skipped; a corner out
// of range is left out; arrangements that are not sound, do not hold the display before and
// lack it after, do not hold the same other displays at the same sizes, or (before) have a
// gap the arrangement after has not, are left out (both or neither).
std::optional<Places> fromText(std::string_view text);

// How to switch `ids` (listed in the order they were switched off) back on, given the
// arrangement `now`. Walking back from the last switch-off: while what is on matches (up to a
// shift of every display alike, with the same mirrors and main display) the arrangement just
// after that switch-off, the arrangement
// just before it is what to go back to. Those displays come back together with every display
// at its place then and the main display of then; the rest (the displays were rearranged
// since they went off) come back one by one where the system puts them, with their mode,
// main again when they were.
struct Restoration {
    std::vector<std::uint32_t> together;
    std::map<std::uint32_t, Point> origins; // every display on after the step of `together`
    std::optional<std::uint32_t> main;
    std::vector<std::uint32_t> alone;
    friend bool operator==(const Restoration&, const Restoration&) = default;
};
Restoration planRestoration(const std::vector<std::uint32_t>& ids, const Places& places, const Arrangement& now);

// The arrangement to set when `ids` (listed in the order they were switched off) come back
// on, from their records and the arrangement `now`; what every way of switching them back on
// sets (the application's own, the watcher's and the next start's). One rule:
// - while what is on is still the arrangement recorded just after the last switch-offs
//   (planRestoration), the arrangement before them comes back whole: places, mirrors, main;
// - otherwise the displays that stayed on keep their places and mirrors;
// - a display coming back goes where it was (beside the display it touched, as it touched
//   it) when that place is free and touches a display that is on, else to the nearest free
//   place beside the others, touching one: never with a gap between, never over one;
// - a mirror comes back as a mirror of its source while its source is on;
// - the main display recorded is main again.
// A display whose record gives no size (records of earlier versions) keeps the corner it
// gives, unchecked, or none.
struct Target {
    std::vector<std::uint32_t> on;                // the displays to switch on, in the order given
    std::map<std::uint32_t, Point> origins;       // every display showing its own picture
    std::map<std::uint32_t, std::uint32_t> mirrors; // every mirror, with its source
    std::optional<std::uint32_t> main;
    friend bool operator==(const Target&, const Target&) = default;
};
Target restore(const std::vector<std::uint32_t>& ids, const Places& places, const Arrangement& now);

// The displays of `movable` that cover another display in `now`, moved one by one (in the
// order given) to the nearest free place beside the others, as a drop on the arrangement
// canvas goes. Only the origins that change; nothing when no display covers another.
std::map<std::uint32_t, Point> separate(const Arrangement& now, const std::vector<std::uint32_t>& movable);

} // namespace vistrel::ReconnectPlaces
