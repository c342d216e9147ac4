#pragma once

// A top-level window's place on the X server as the server has it, in the server's pixels:
// Qt's own idea of it can lag behind the window manager's framing for a while (at mixed
// scales it may even be given in another screen's points), so a test of where the window
// manager put a window asks the server.

#include <optional>
#include <string>

namespace vistrel::test {

struct ServerFrame {
    int frameTop = 0;  // the window manager's frame around the window (its title bar's top)
    int clientTop = 0; // the window's own inside
};

// Empty while the window is not viewable or the server can't be reached.
std::optional<ServerFrame> serverFrameOf(const std::string& displayName, unsigned long window);

} // namespace vistrel::test
