#pragma once
// The raw RandR picture of the screen and the careful way to change it. Root-window
// coordinates throughout; translation to the program's coordinates happens above this.

#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "os/x11/connection.hpp"

namespace vistrel::os::x11 {

// Rotation in the program's words: degrees clockwise.
// RandR counts counter-clockwise, so 90 clockwise is RandR's 270 and the reverse.
std::uint16_t randrRotation(int degreesClockwise);
int degreesFromRandr(std::uint16_t rotation);

struct RandrMode {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t dotClock = 0;
    std::uint32_t hTotal = 0;
    std::uint32_t vTotal = 0;
    std::uint64_t flags = 0;
    // dot clock / (h total × v total), doubled for interlace and halved for double scan.
    double refreshRate() const;
};

struct RandrCrtc {
    std::uint32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mode = 0; // 0: the CRTC is off
    std::uint16_t rotation = 1;
    std::uint16_t rotations = 1; // what the CRTC supports
    std::vector<std::uint32_t> outputs;
    std::vector<std::uint32_t> possibleOutputs;
};

struct RandrOutput {
    std::uint32_t id = 0;
    std::string name;
    bool connected = false;
    std::uint32_t crtc = 0; // 0: holds no CRTC
    std::vector<std::uint32_t> crtcs;  // possible CRTCs
    std::vector<std::uint32_t> modes;  // in the server's order
    std::uint32_t preferredMode = 0;   // 0: none
    std::uint64_t widthMillimeters = 0;
    std::uint64_t heightMillimeters = 0;
    std::vector<std::uint8_t> edid;    // empty when the output has no EDID property
};

struct RandrSnapshot {
    std::int32_t minWidth = 0;
    std::int32_t minHeight = 0;
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The screen's size in millimetres at `width` x `height`, at its density; 0 when unknown.
    std::int32_t widthMillimeters = 0;
    std::int32_t heightMillimeters = 0;
    std::uint32_t primary = 0;
    // When the server's set of outputs and modes last changed; a change names it so that
    // it is refused if the set changed since this was read.
    std::uint64_t configTimestamp = 0;
    std::vector<RandrOutput> outputs; // server order
    std::vector<RandrCrtc> crtcs;
    std::map<std::uint32_t, RandrMode> modes;

    const RandrOutput* output(std::uint32_t id) const;
    const RandrOutput* output(const std::string& name) const;
    const RandrCrtc* crtc(std::uint32_t id) const;
    const RandrMode* mode(std::uint32_t id) const;
};

// Reads outputs, CRTCs, modes, screen size and primary output. Nothing when the server
// does not answer.
// `probe` asks the server to look at the outputs again (slow on real hardware: it reads
// every monitor); otherwise the server's present knowledge is used.
// `edidsOf`: an earlier snapshot whose EDIDs are taken over, without asking the server, for
// the outputs whose connection is as it was there and that are not named in `edidChanged`.
std::optional<RandrSnapshot> readSnapshot(Connection& connection, bool withEdid = true, bool probe = false,
                                          const RandrSnapshot* edidsOf = nullptr,
                                          const std::set<std::uint32_t>& edidChanged = {});

// The EDID output property; empty when it is not set.
std::vector<std::uint8_t> readEdid(Connection& connection, std::uint32_t output);
// Sets (replaces) the EDID output property. False when the server refused it.
bool writeEdid(Connection& connection, std::uint32_t output, const std::vector<std::uint8_t>& bytes);

// What one output should show. Outputs not named in a layout keep their state.
struct OutputPlacement {
    bool enabled = true;
    std::uint32_t mode = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint16_t rotation = 1;
};

struct Layout {
    std::map<std::uint32_t, OutputPlacement> outputs;
    std::optional<std::uint32_t> primary;
};

enum class ApplyResult { applied, unchanged, refused, failed };

// Applies a layout the way a careful RandR client does: checks it against the snapshot
// (known outputs and modes, a free CRTC for every newly enabled output, supported
// rotations, at least one output left on, the screen size within limits), then grabs the
// server, grows the screen to hold both the old and the new layout, switches off the
// CRTCs that go off, sets the CRTCs that change, shrinks the screen to the new layout,
// sets the primary output and ungrabs. A refused layout changes nothing. A failure part
// way puts back what was set before.
// `current`: the screen as the caller has just read it, so that it is not read again
// (nothing: it is read here).
// `applied`, for an applied layout: the screen as the change left it, and the serials of
// the requests that made it. The server's notices about the change carry one of those
// serials, so the caller can take them as told instead of reading the screen again.
struct AppliedLayout {
    RandrSnapshot after;
    unsigned long firstSerial = 0;
    unsigned long lastSerial = 0;
};
ApplyResult applyLayout(Connection& connection, const Layout& layout, std::string* why = nullptr,
                        const RandrSnapshot* current = nullptr, AppliedLayout* applied = nullptr);

// The layout the server shows now, for outputs that hold a CRTC (to put it back later).
Layout currentLayout(const RandrSnapshot& snapshot);

} // namespace vistrel::os::x11
