#pragma once
// Where the session and system D-Bus are, read from the environment alone, and whether
// something there answers as a bus does, asked with a bounded wait.
//
// The bus library, left to itself, starts a session bus of its own when no address is
// set (autolaunch): it runs a helper program and reads its answer without any limit, and
// it does so for every library of the process that asks (Qt, the secret store, the sound
// server). This program never does: no address means no session bus.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vistrel::os::bus {

// Reads one environment variable; nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment processEnvironment();

// The session bus's address: when DBUS_SESSION_BUS_ADDRESS is set, its entries less those
// that would start a bus ("autolaunch:") or that say there is none ("disabled:"); when it
// is not, the user bus socket $XDG_RUNTIME_DIR/bus if that is a socket of this user's.
// Nothing when that leaves no address.
std::optional<std::string> sessionAddress(const Environment& environment);

// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS when set, else the standard socket.
std::string systemAddress(const Environment& environment);

// Says, in this process's environment, where the session bus is or that there is none, so
// that every library of the process (and every program it starts) connects there or
// nowhere, and none of them starts a bus: with no address, or with one where nothing
// answers the handshake within `limit`, DBUS_SESSION_BUS_ADDRESS becomes "disabled:",
// which the bus libraries take as "no bus" at once. The check matters because the bus
// library waits for a bus's handshake without any limit, and Qt's own platform code (the
// tray, global menus, accessibility) connects to the session bus on the main thread by
// itself. Returns the address kept; nothing for none. Waits at most `limit`, and only when
// there is an address. To be called before any thread is started.
std::optional<std::string> settleSessionAddress(std::chrono::milliseconds limit);

enum class Probe {
    answers, // a bus took the connection and answered the start of the handshake
    silent,  // nothing there, refused, or no answer within the limit
    unknown, // an address of a kind that cannot be asked without connecting for real
};

// Connects to the first entry of `address` that can be reached and starts the handshake
// (authentication) there; waits at most `limit` in all. Blocks the calling thread: never
// call it on the main thread.
Probe probe(const std::string& address, std::chrono::milliseconds limit);

} // namespace vistrel::os::bus
