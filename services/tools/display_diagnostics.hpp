#pragma once
// The diagnostic report: a plain-text description of the program, the machine and every
// connected display, for when something does not work. Serial numbers stay out of it.
// Reads the live services at each call; main thread; never fails.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/displays/display_info.hpp"
#include "core/model/edid.hpp"
#include "core/records/picture_adjustment.hpp"

namespace vistrel {

class BrightnessReading;
class ConnectionController;
class DDCController;
class DisplayManager;
class ModeController;

class DisplayDiagnostics {
public:
    // Over the brightness controller (as it reads) and the monitors' DDC/CI connections.
    DisplayDiagnostics(DisplayManager& manager, ModeController& modes, ConnectionController& connection,
                       const BrightnessReading& brightness, const DDCController& ddc);

    // The report: lines joined by line feeds, with a line feed at the end.
    std::string report() const;

    // The connection lines (without their indent) of one system entry as
    // os::SystemInfo::connection gives it: "link …", "product …" without serial members,
    // "native format …" and the link attributes.
    static std::vector<std::string> connectionLines(const nlohmann::json& entry);
    // A double as its shortest round-trip text, always with a fraction ("60.0", "0.5").
    static std::string decimal(double value);
    // A refresh rate to two decimals, as displays' settings show it ("60.02", "59.94",
    // "60.0"); what RandR computes from the pixel clock carries noise beyond that.
    static std::string rate(double hertz);

private:
    DisplayManager& manager_;
    ModeController& modes_;
    ConnectionController& connection_;
    const BrightnessReading& brightness_;
    const DDCController& ddc_;
};

} // namespace vistrel
