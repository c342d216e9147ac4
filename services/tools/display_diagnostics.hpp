#pragma once
// The diagnostic report: a plain-text description of the program, the machine and every
// connected display, for when something does not work. Serial numbers stay out of it.
// Reads the live services at each call; main thread; never fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/displays/display_info.hpp"
#include "core/model/edid.hpp"
#include "core/records/picture_adjustment.hpp"

namespace vistrel {

class ConnectionController;
class DisplayManager;
class ModeController;

class DisplayDiagnostics {
public:
    // What the report asks of the services around it.
    struct Sources {
        // The method in effect for a display ("automatic" resolved) and its brightness.
        std::function<std::pair<BrightnessMethod, double>(const DisplayInfo&)> brightness;
        // Colour tables do not change the picture on this processor.
        std::function<bool()> gammaHasNoEffect;
        // Displays with a working DDC/CI connection.
        std::function<bool(DisplayId display)> ddcAvailable;
        // The parsed EDID the display's DDC transport gives; nothing without one.
        std::function<std::optional<EDID>(const DisplayInfo&)> edid;
    };

    DisplayDiagnostics(DisplayManager& manager, ModeController& modes, ConnectionController& connection,
                       Sources sources);

    // The report: lines joined by line feeds, with a line feed at the end.
    std::string report() const;

    // The connection lines (without their indent) of one system entry as
    // os::SystemInfo::connection gives it: "link …", "product …" without serial members,
    // "native format …" and the link attributes.
    static std::vector<std::string> connectionLines(const nlohmann::json& entry);
    // A double as its shortest round-trip text, always with a fraction ("60.0", "0.5").
    static std::string decimal(double value);

private:
    DisplayManager& manager_;
    ModeController& modes_;
    ConnectionController& connection_;
    Sources sources_;
};

} // namespace vistrel
