/*
 * Builds the plain-text report by asking the live services in turn and collecting lines, which are
 * joined only at the end. The head describes the system and which facilities answer; then comes
 * one block per connected display, closed by an empty line, and last the displays switched off by
 * the program. Values that cannot be had are shown as a placeholder such as "?" or their line is
 * left out, so one silent service does not stop the rest. The static helpers turn system entries
 * and numbers into text and need no instance.
 */
#include "services/tools/display_diagnostics.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/model/display_modes.hpp"
#include "core/model/edid.hpp"
#include "os/ddc/i2c_ports.hpp"
#include "services/brightness/brightness_reading.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/displays/display_features.hpp"
#include "services/modes/mode_controller.hpp"

namespace vistrel {

namespace {

const char* truth(bool value) { return value ? "true" : "false"; }

// Works on its own copy of the key, lowered for ASCII letters only, so "SerialNumber" and
// "AlphanumericSerialNumber" both match "serial".
bool mentionsSerial(std::string key) {
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key.find("serial") != std::string::npos;
}

// A value of the system's entry as plain text: numbers in decimal, texts unchanged.
std::string plain(const nlohmann::json& value) {
    // Texts are taken out first because dump would put them in quotes.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_float()) return DisplayDiagnostics::decimal(value.get<double>());
    // What is left is written as JSON: integers in decimal, null as "null", and nested lists or
    // objects in compact form.
    return value.dump();
}

// Members sorted by key, each "key=value", joined with one blank.
std::string members(const nlohmann::json& object, bool dropSerials) {
    // With {"b": 2, "a": true} the result is "a=1 b=2". An empty object gives an empty text.
    std::vector<std::string> parts;
    for (const auto& [key, value] : object.items()) { // nlohmann keeps objects sorted by key
        if (dropSerials && mentionsSerial(key)) continue;
        parts.push_back(key + "=" + plain(value));
    }
    return fmt::format("{}", fmt::join(parts, " "));
}

std::string hex4(std::uint32_t value) { return fmt::format("{:04x}", value); }

} // namespace

DisplayDiagnostics::DisplayDiagnostics(DisplayManager& manager, ModeController& modes,
                                       ConnectionController& connection, const BrightnessReading& brightness,
                                       const DDCController& ddc)
    : manager_(manager), modes_(modes), connection_(connection), brightness_(brightness), ddc_(ddc) {}

std::string DisplayDiagnostics::decimal(double value) {
    // The formatter may print 60.0 as "60", which the check below turns into "60.0". Texts with a
    // point, an exponent or letters, such as "0.5", "1e+20" or "nan", fail the digit test and stay
    // as they are.
    std::string text = fmt::format("{}", value);
    const bool digitsOnly = std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    if (digitsOnly) text += ".0";
    return text;
}

std::string DisplayDiagnostics::rate(double hertz) {
    if (!std::isfinite(hertz)) return decimal(hertz);
    // For example 59.9402 becomes 5994.02, then 5994, then "59.94"; 59.996 rounds up to 60 and
    // shows as "60.0".
    return decimal(std::round(hertz * 100.0) / 100.0);
}

std::vector<std::string> DisplayDiagnostics::connectionLines(const nlohmann::json& entry) {
    std::vector<std::string> lines;
    // A null or otherwise unusable entry simply gives no lines, so the caller need not test it.
    if (!entry.is_object()) return lines;
    if (const auto transport = entry.find("Transport"); transport != entry.end() && transport->is_object())
        lines.push_back(fmt::format("link {}", members(*transport, false)));
    const auto attributes = entry.find("DisplayAttributes");
    // The link line, if there was one, is already in the list and is still returned.
    if (attributes == entry.end() || !attributes->is_object() || attributes->empty()) return lines;
    if (const auto product = attributes->find("ProductAttributes"); product != attributes->end() && product->is_object())
        lines.push_back(fmt::format("product {}", members(*product, true)));
    const auto h = attributes->find("NativeFormatHorizontalPixels");
    const auto v = attributes->find("NativeFormatVerticalPixels");
    // Both halves are needed; one alone would make a misleading size, so the line is dropped.
    if (h != attributes->end() && v != attributes->end())
        lines.push_back(fmt::format("native format {}x{}", plain(*h), plain(*v)));
    // The order of this list is the order of the lines, whatever the order in the entry. Keys not
    // present are skipped.
    for (const char* key : {"SupportsHDRMode", "SupportsBT2020cYCC", "SupportsVariableRefreshRate", "MaxVerticalRate",
                            "MinVerticalRate"}) {
        if (const auto value = attributes->find(key); value != attributes->end())
            lines.push_back(fmt::format("{} {}", key, plain(*value)));
    }
    return lines;
}

std::string DisplayDiagnostics::report() const {
    const DisplayFeatures& apis = *manager_.features();
    const os::Backend& backend = apis.backend();
    std::vector<std::string> lines;

    // Without a system information service both texts are empty; the kernel then shows as "?",
    // while the chip is left blank.
    const std::string kernel = backend.systemInfo ? backend.systemInfo->kernelRelease() : std::string();
    const std::string chip = backend.systemInfo ? backend.systemInfo->processor() : std::string();
    lines.push_back(fmt::format("Vistrel {} on Linux {}, {}", VISTREL_VERSION, kernel.empty() ? "?" : kernel, chip));
    // For night shift, true tone and the light sensor the question is whether a state can be read,
    // not whether it is on: a feature that is switched off but readable shows as true.
    lines.push_back(fmt::format(
        "Calls found: modes {}, switch off {}, DDC {}, virtual displays {}, night shift {}, true tone {}, light sensor {}",
        truth(apis.hasRichModes()), truth(backend.configuration != nullptr), truth(backend.i2c != nullptr),
        truth(apis.canMakeVirtualDisplays()), truth(apis.nightShiftIsOn().has_value()),
        truth(apis.trueToneIsOn().has_value()), truth(apis.ambientLux().has_value())));
    // The service answers the opposite question, hence the negation.
    lines.push_back(fmt::format("Colour table changes the picture on this chip: {}",
                                truth(!brightness_.gammaHasNoEffect())));
    lines.push_back(fmt::format("DDC ports found: {}", backend.i2c ? backend.i2c->externalPorts().size() : 0));
    lines.emplace_back();

    for (const DisplayInfo& display : manager_.displays()) {
        lines.push_back(fmt::format("== {} ({}{})", display.systemName, rawValue(display.kind),
                                    display.isMain ? ", main" : ""));
        lines.push_back(fmt::format("   vendor {} product {} made {} week {}", hex4(display.identity.vendor),
                                    hex4(display.identity.product), display.identity.year, display.identity.week));
        // Cuts toward zero instead of rounding, so 1079.9 shows as 1079 and -0.5 as 0.
        const auto whole = [](double v) { return static_cast<long long>(std::trunc(v)); };
        lines.push_back(fmt::format("   bounds {},{} {}x{} rotation {} mirrors {}", whole(display.bounds.x),
                                    whole(display.bounds.y), whole(display.bounds.width),
                                    whole(display.bounds.height), display.rotation,
                                    display.mirrorOf ? std::to_string(*display.mirrorOf) : std::string("nothing")));
        const auto modes = modes_.modes(display.id);
        // A display without a current mode loses only this line; the panel line below depends on
        // the mode list alone.
        if (const auto mode = modes_.current(display.id)) {
            lines.push_back(fmt::format("   mode {}x{} {} {} Hz, {} bits, {} modes in all, {} sizes", mode->width,
                                        mode->height, mode->isHiDPI ? "HiDPI" : "plain", rate(mode->refreshRate),
                                        mode->bitsPerSample, modes.size(), DisplayModes::resolutions(modes).size()));
        }
        const auto native = std::find_if(modes.begin(), modes.end(), [](const DisplayModeInfo& m) { return m.isNative; });
        if (native != modes.end()) lines.push_back(fmt::format("   panel {}x{}", native->pixelWidth, native->pixelHeight));

        const BrightnessMethod method = brightness_.method(display);
        const double value = brightness_.value(display);
        // Looked up apart from the brightness method, so the line can show that DDC was found even
        // when brightness goes through something else.
        const bool ddc = ddc_.available().count(display.id) > 0;
        lines.push_back(fmt::format("   brightness through {}, value {}, DDC {}", rawValue(method), decimal(value),
                                    ddc ? "found" : "not found"));
        const auto presets = apis.presets(display.id);
        if (!presets.all.empty()) {
            // The count can be known without the active preset, which then shows as "?".
            lines.push_back(fmt::format("   presets {}, active {}", presets.all.size(),
                                        presets.active ? std::to_string(*presets.active) : std::string("?")));
        }
        lines.push_back(fmt::format("   HDR modes {}, can rotate {}", truth(apis.hasHDRModes(display.id)),
                                    truth(apis.canRotate(display.id))));
        // Printed only if the EDID could be parsed. An EDID that names no native size shows 0x0,
        // and an absent peak luminance shows "?".
        if (const auto edid = ddc_.parsedEdid(display)) {
            lines.push_back(fmt::format(
                "   EDID {} {} v{}, native {}x{}, HDR10 {}, peak {}", edid->manufacturer, hex4(edid->productCode),
                edid->version, edid->nativeWidth.value_or(0), edid->nativeHeight.value_or(0),
                truth(edid->supportsHDR10),
                edid->maxLuminance ? fmt::format("{} nits", whole(*edid->maxLuminance)) : std::string("?")));
        }
        // The location is the lookup key for the system's entry, so a display without one gets no
        // connection lines. The three blanks added below line them up with the block.
        if (!display.identity.location.empty() && backend.systemInfo) {
            for (const auto& line : connectionLines(backend.systemInfo->connection(display.identity.location)))
                lines.push_back("   " + line);
        }
        lines.emplace_back();
    }

    const auto& off = connection_.disconnected();
    // These displays are not covered by the loop above, so they are named here by the names kept
    // when they were switched off.
    if (!off.empty()) {
        std::vector<std::string> names;
        for (const auto& entry : off) names.push_back(entry.name);
        lines.push_back(fmt::format("Switched off by Vistrel: {}", fmt::join(names, ", ")));
    }

    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

} // namespace vistrel
