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
#include "core/layout/reconnect_places.hpp"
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

// The record of places (core/layout/reconnect_places.hpp), under the names the watcher
// has always used.
using ReconnectPlaces::Arrangement;
using ReconnectPlaces::Place;
using ReconnectPlaces::Restoration;
using ReconnectPlaces::planRestoration;

// What the backend's displays show now, asked afresh (not what the backend last read):
// the displays that are on and show their own picture, and the main one.
Arrangement arrangementOf(os::Displays& displays);

// "<runtime dir>/com.qelvora.vistrel.reconnect-<owner>.json"; nothing without a private
// runtime folder.
std::optional<std::string> placesFilePath(pid_t owner);
// Removes the places files whose application is gone (left by a crash, once its watcher
// has run or when none could start). Returns how many were removed.
int removeOrphanedPlaces();
// The places in the files whose application is gone (at most 32 files), merged (a later
// switch-off of the same display wins by its file's name order, which is arbitrary: one run
// rarely leaves two). A file that cannot be read, or holds no record, is moved aside with a
// log line (os/common/runtime_record.hpp), so no later start reads it again.
std::map<std::uint32_t, Place> orphanedPlaces();
// Writes the file (mode 0600) atomically; removes it when `places` is empty. False when
// it could not be written.
bool writePlaces(const std::string& path, const std::map<std::uint32_t, Place>& places);
// What the file holds; empty when it is missing, unreadable, not owned by this user or no
// record (reconnect_places.hpp says what of a record is kept).
std::map<std::uint32_t, Place> readPlaces(const std::string& path);

// One session-scope transaction switching `id` on; with a place, at that place and mode,
// and when that is refused, again without it. True when the display was switched on.
bool switchOn(os::Configuration& configuration, DisplayId id, const std::optional<Place>& place = std::nullopt);

// Carries out planRestoration() on `configuration` with the arrangement `displays` shows,
// in one transaction where the system takes it (places, modes and the main display);
// refused, the displays come back with their modes and are then arranged, and failing
// that one by one. Whatever the places say, no display it switched on is left over
// another: one that is goes to the nearest free place beside the others. Answers the ids
// that came back on.
std::vector<std::uint32_t> switchOnAll(os::Configuration& configuration, os::Displays* displays,
                                       const std::vector<std::uint32_t>& ids,
                                       const std::map<std::uint32_t, Place>& places);

// The whole watcher: parse, wait, make the backend (only then, so nothing is held while
// waiting), switch every listed display on in order, remove the places file. Returns the
// exit status, always 0; -1 when `arguments` do not ask for watcher mode. Logs nothing.
int run(const std::vector<std::string>& arguments, const std::function<std::shared_ptr<os::Backend>()>& makeBackend);

} // namespace vistrel::ReconnectWatcher
