#pragma once
// Per-display panel features the system may offer: reference presets, the HDR preference
// and dithering. X11 offers none of them; `sim` does where the rig says so.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/display/types.hpp"

namespace vistrel::os {

// One reference preset as the system describes it.
struct PresetRecord {
    std::int64_t index = 0;
    std::string name;
    bool valid = true;
    // The preset's host slider brightness limits, when it states them.
    std::optional<double> hostMinBrightness;
    std::optional<double> hostMaxBrightness;
    friend bool operator==(const PresetRecord&, const PresetRecord&) = default;
};

struct PresetList {
    std::vector<PresetRecord> all;          // the panel's order, invalid ones included
    std::optional<std::int64_t> active;     // index of the active preset
    friend bool operator==(const PresetList&, const PresetList&) = default;
};

class PanelFeatures {
public:
    virtual ~PanelFeatures() = default;

    // Nothing when the display has no presets.
    virtual std::optional<PresetList> presets(DisplayId id) = 0;
    // Activates the preset with that index (valid or not); false when there is none.
    virtual bool activatePreset(DisplayId id, std::int64_t index) = 0;

    virtual bool hasHDRModes(DisplayId id) = 0;
    // Nothing when the display has no HDR preference.
    virtual std::optional<bool> prefersHDR(DisplayId id) = 0;
    virtual bool setPrefersHDR(DisplayId id, bool on) = 0;

    // Dithering of the display on a connector ("DP-1"); nothing when unknown.
    virtual std::optional<bool> dithering(const std::string& connector) = 0;
    virtual bool setDithering(const std::string& connector, bool on) = 0;
};

} // namespace vistrel::os
