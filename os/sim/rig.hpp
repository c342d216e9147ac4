#pragma once
// The rig: the simulated machine's description, read from a JSON file (docs/sim-rig.md).
// Reading is all or nothing: a rig that does not read completely is refused with a
// RigError naming the file and the problem, so the program never starts on half a rig.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/common/geometry.hpp"
#include "core/model/display_modes.hpp"
#include "os/display/panel.hpp"
#include "os/display/types.hpp"
#include "os/display/virtual_displays.hpp"
#include "os/system/audio_output.hpp"
#include "os/system/power.hpp"

namespace vistrel::os::sim {

class RigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RigDisplay {
    DisplayId id = 0;
    std::string connector;
    std::string name;
    std::vector<std::uint8_t> edid;
    // "builtIn", "external", "tv", "airPlay", "sidecar", "virtual"
    std::string kind = "external";
    bool connected = true;     // plugged in when the machine starts
    bool enabled = true;       // switched on
    Point origin;
    int rotation = 0;
    bool canRotate = false;
    std::optional<DisplayId> mirrorOf;
    std::optional<Size> sizeMillimeters;
    std::vector<DisplayModeInfo> modes;       // the rich list
    std::vector<DisplayModeInfo> publicModes; // the public list (defaults to `modes` without flags)
    std::int64_t mode = 0;                  // current mode number
    std::optional<double> backlight;        // level 0...1; present = has a backlight
    std::optional<double> nits;             // the panel's brightness in nits at full level
    std::size_t gammaSize = 256;            // 0 = no gamma ramp
    std::optional<PresetList> presets;
    bool hdrModes = false;
    std::optional<bool> prefersHDR;
    std::optional<bool> dithering;
    // The panel's extended-dynamic-range headroom (above 1: it can show white brighter than
    // SDR white); none: no such panel.
    std::optional<double> edrHeadroom;
    nlohmann::json info = nlohmann::json::object();
    // The "ddc" member as written, for the sim monitors of os/ddc; null when absent.
    nlohmann::json ddc;
    // What the system tells about the display's link (os::SystemInfo::connection); null
    // when the system has no entry for it.
    nlohmann::json connection;

    bool builtIn() const { return kind == "builtIn"; }
};

struct Rig {
    std::string source;     // the file it came from, or "built-in default rig"
    std::string name;
    bool richModes = true;
    std::optional<DisplayId> main;
    std::optional<Point> pointer;
    std::optional<double> lux;
    std::optional<BatteryState> battery;
    bool keepAwake = true;
    std::optional<bool> nightLight;
    std::optional<double> nightLightStrength;
    std::optional<bool> trueTone;
    // The sound server's default output; none: no sound server.
    std::optional<AudioOutputInfo> audioOutput;
    bool virtualDisplays = false;
    bool compositor = true;         // see-through windows blend (dimming overlays work)
    bool gammaHasNoEffect = false;  // gamma ramps are taken but change nothing
    std::optional<std::vector<Tablet>> tablets;
    // "system": the kernel release and processor the machine reports.
    std::string kernelRelease = "6.1.0-sim";
    std::string processor = "Simulated Processor";
    // The machine reads display override files (the override folders exist).
    bool overrideFiles = true;
    // "fileRoot": the folder that stands for the machine's file system root (override
    // files are written under it); none: a fresh temporary folder made on first use.
    std::optional<std::string> fileRoot;
    std::vector<RigDisplay> displays;
};

// Reads a rig from JSON text; `source` names it in errors. Throws RigError.
Rig parseRig(std::string_view text, const std::string& source);
// Reads one display object (the "plug" control command uses it). Throws RigError.
RigDisplay parseRigDisplay(const nlohmann::json& value, const std::string& where);
// Reads a rig file. Throws RigError (also for a file that cannot be read).
Rig loadRig(const std::string& path);
// The default rig that ships with the program (resources/rigs/default.json, built in).
Rig defaultRig();
std::string_view defaultRigText();

// Hex text (white space allowed) to bytes; nothing when it is not hex of whole bytes.
std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view hex);

} // namespace vistrel::os::sim
