/*
 * Opens its own X connection to the test server, finds each output by name in a single RandR
 * snapshot, and writes the EDID built from what the caller's function gives for it.
 */
#include "tests/os/x11/monitors.hpp"

#include "os/x11/connection.hpp"
#include "os/x11/randr.hpp"

namespace vistrel::test {

std::optional<std::map<std::string, DisplayId>> publishMonitors(
    const XorgDummy& server, int count, const std::function<std::optional<EdidSpec>(int)>& spec) {
    auto raw = os::x11::Connection::open(server.displayName().c_str());
    if (!raw) return std::nullopt;
    auto snap = os::x11::readSnapshot(*raw, false, true);
    if (!snap) return std::nullopt;
    std::map<std::string, DisplayId> ids;
    for (int i = 0; i < count; ++i) {
        const std::string name = "DUMMY" + std::to_string(i);
        const auto* output = snap->output(name);
        if (!output) return std::nullopt;
        ids[name] = output->id;
        const auto monitor = spec(i);
        // A failure here ends the loop at once; outputs handled before it keep the EDID already
        // written.
        if (monitor && !os::x11::writeEdid(*raw, output->id, makeEdid(*monitor))) return std::nullopt;
    }
    return ids;
}

} // namespace vistrel::test
