#pragma once
// The reconnect watcher: a second copy of the executable, started as
//   vistrel --reconnect-displays-after <pid> <id>,<id>...
// that waits for the application (process <pid>) to end and then switches the listed
// displays back on for the session. The application keeps one running while any display
// is switched off and replaces it whenever that list changes, so the watcher only acts
// when the application ends without switching them back on itself (a crash, kill -9).
//
// The X server keeps no memory of where a switched-off output was, so the application
// also leaves the places of its switched-off displays in a small private file that the
// watcher reads (placesFilePath()); a display without a usable place still comes back,
// where the system puts it.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/geometry.hpp"
#include "core/displays/display_id.hpp"
#include "os/backend.hpp"

namespace vistrel::ReconnectWatcher {

inline constexpr const char* kFlag = "--reconnect-displays-after";

struct Request {
    pid_t owner = 0;
    std::vector<std::uint32_t> displays; // in the order given
    friend bool operator==(const Request&, const Request&) = default;
};

// The first "--reconnect-displays-after" with at least two arguments after it, the first a
// signed 32-bit decimal process id. Pieces of the list that are empty or not an unsigned
// 32-bit decimal are skipped. Further arguments are ignored. Nothing: not watcher mode.
std::optional<Request> parse(const std::vector<std::string>& arguments);

// The three arguments after the executable: the flag, the owner's id, the ids joined by ",".
std::vector<std::string> arguments(pid_t owner, const std::vector<std::uint32_t>& displays);

// Blocks until process `pid` has ended: pidfd_open + poll, or kill(pid, 0) polling where
// pidfd is missing. Returns at once for a negative id or a process that is already gone.
void waitForExit(pid_t pid);

// The displays that are on, each with its bounds in global points, and the main one.
struct Arrangement {
    std::map<std::uint32_t, Rect> bounds;
    std::optional<std::uint32_t> main;
    friend bool operator==(const Arrangement&, const Arrangement&) = default;
};

// What the backend's displays show now.
Arrangement arrangementOf(os::Displays& displays);

// Where a display was when it was switched off: its top-left corner in global points and
// its mode, both as the backend counts them, whether it was the main display, and the
// whole arrangement just before and just after the switch-off. Switching a display off
// moves the others (they close the gap, and the main display may change), each by its own
// amount: only the arrangement before tells where every display goes back. Places from
// earlier versions have no arrangements.
struct Place {
    Place() = default;
    Place(Point origin, std::optional<std::int64_t> mode) : origin(origin), mode(mode) {}
    Point origin;
    std::optional<std::int64_t> mode;
    bool main = false;
    Arrangement before;
    Arrangement after;
    friend bool operator==(const Place&, const Place&) = default;
};

// "<runtime dir>/com.qelvora.vistrel.reconnect-<owner>.json"; nothing without a private
// runtime folder.
std::optional<std::string> placesFilePath(pid_t owner);
// Removes the places files whose application is gone (left by a crash, once its watcher
// has run or when none could start). Returns how many were removed.
int removeOrphanedPlaces();
// The places in the files whose application is gone, merged (a later switch-off of the same
// display wins by its file's name order, which is arbitrary: one run rarely leaves two).
std::map<std::uint32_t, Place> orphanedPlaces();
// Writes the file (mode 0600) atomically; removes it when `places` is empty. False when
// it could not be written.
bool writePlaces(const std::string& path, const std::map<std::uint32_t, Place>& places);
// What the file holds; empty when it is missing, unreadable or not owned by this user.
std::map<std::uint32_t, Place> readPlaces(const std::string& path);

// One session-scope transaction switching `id` on; with a place, at that place and mode,
// and when that is refused, again without it. True when the display was switched on.
bool switchOn(os::Configuration& configuration, DisplayId id, const std::optional<Place>& place = std::nullopt);

// How to switch `ids` (listed in the order they were switched off) back on, given the
// arrangement `now`. Walking back from the last switch-off: while what is on matches
// (up to a shift of every display alike) the arrangement just after that switch-off, the
// arrangement just before it is what to go back to. Those displays come back together
// with every display at its place then and the main display of then; the rest (the
// displays were rearranged since they went off) come back one by one where the system
// puts them, with their mode, main again when they were.
struct Restoration {
    std::vector<std::uint32_t> together;
    std::map<std::uint32_t, Point> origins; // every display on after the step of `together`
    std::optional<std::uint32_t> main;
    std::vector<std::uint32_t> alone;
    friend bool operator==(const Restoration&, const Restoration&) = default;
};
Restoration planRestoration(const std::vector<std::uint32_t>& ids, const std::map<std::uint32_t, Place>& places,
                            const Arrangement& now);

// Carries out planRestoration() on `configuration` with the arrangement `displays` shows.
// Answers the ids that came back on.
std::vector<std::uint32_t> switchOnAll(os::Configuration& configuration, os::Displays* displays,
                                       const std::vector<std::uint32_t>& ids,
                                       const std::map<std::uint32_t, Place>& places);

// The whole watcher: parse, wait, make the backend (only then, so nothing is held while
// waiting), switch every listed display on in order, remove the places file. Returns the
// exit status, always 0; -1 when `arguments` do not ask for watcher mode. Logs nothing.
int run(const std::vector<std::string>& arguments, const std::function<std::shared_ptr<os::Backend>()>& makeBackend);

} // namespace vistrel::ReconnectWatcher
