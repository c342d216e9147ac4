#pragma once
// The one adapter between the display services and the os/ layer's optional features
// (rich mode records, panel features, colour features, light sensor, virtual displays,
// tablets, backlight). Every operation gives its unavailable answer (nothing, false, an
// empty list) when the backend lacks the concern or the operation; none throws or logs.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/common/geometry.hpp"
#include "core/displays/display_id.hpp"
#include "core/model/display_modes.hpp"
#include "os/backend.hpp"

namespace vistrel {

class RiskyWrite; // services/safety/display_safety.hpp

class DisplayFeatures {
public:
    // A reference preset of a display.
    struct Preset {
        std::int64_t id = 0;            // the preset's index
        std::string name;
        bool isFixedBrightness = false; // its host brightness limits are both given and equal
        friend bool operator==(const Preset&, const Preset&) = default;
    };
    struct Presets {
        std::vector<Preset> all;        // valid presets in the panel's order
        std::optional<std::int64_t> active;
        friend bool operator==(const Presets&, const Presets&) = default;
    };
    struct VirtualMode {
        std::int64_t width = 0;         // pixels
        std::int64_t height = 0;
        double refreshRate = 0;
        friend bool operator==(const VirtualMode&, const VirtualMode&) = default;
    };
    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
    };
    struct Tablet {
        std::string name;
        bool connected = false;
        friend bool operator==(const Tablet&, const Tablet&) = default;
    };

    explicit DisplayFeatures(std::shared_ptr<os::Backend> backend);

    const os::Backend& backend() const { return *backend_; }

    // ---- displays ----
    // Online display identifiers in the system's order, at most 16; empty when unknown.
    std::vector<std::uint32_t> onlineDisplays() const;
    std::optional<os::DisplayFacts> facts(DisplayId display) const;
    std::optional<std::uint32_t> mainDisplay() const;
    // The information dictionary; an empty object when unavailable.
    nlohmann::json info(DisplayId display) const;
    std::optional<Point> pointerLocation() const;

    // ---- modes ----
    // The rich mode source is there, together with a way to configure modes. When false
    // the mode controller uses publicModes().
    bool hasRichModes() const;
    // The display's rich mode records; nothing when the source is missing or the query
    // failed for this display.
    std::optional<std::vector<DisplayModeInfo>> modes(DisplayId display) const;
    // The public mode list; empty when unknown.
    std::vector<DisplayModeInfo> publicModes(DisplayId display) const;
    std::optional<std::int64_t> currentMode(DisplayId display) const;

    // ---- panel brightness ----
    bool canChangeBrightness(DisplayId display) const;
    std::optional<double> brightness(DisplayId display) const;
    bool setBrightness(DisplayId display, double level) const;
    std::optional<double> builtInNits() const;

    // ---- panel features ----
    bool hasHDRModes(DisplayId display) const;
    std::optional<bool> prefersHDR(DisplayId display) const;
    // Risky: only a step DisplaySafety runs may change it (`leave`).
    bool setPrefersHDR(bool on, DisplayId display, const RiskyWrite& leave) const;
    bool canRotate(DisplayId display) const;
    // Sends the orientation (degrees clockwise) as one permanent configuration. False when
    // the display cannot rotate or the system refused. Risky, as above.
    bool setRotation(int degrees, DisplayId display, const RiskyWrite& leave) const;
    // Dithering at a registry location (the connector name); nothing / false for "".
    std::optional<bool> dithering(const std::string& location) const;
    bool setDithering(bool on, const std::string& location) const;
    Presets presets(DisplayId display) const;
    // Activates the preset with that id, valid or not.
    bool setActivePreset(std::int64_t id, DisplayId display) const;

    // ---- colour features ----
    std::optional<bool> nightShiftIsOn() const;
    bool setNightShift(bool on) const;
    std::optional<double> nightShiftStrength() const;
    // Clamped to 0...1; a value that is not a number sends 0.
    bool setNightShiftStrength(double value) const;
    std::optional<bool> trueToneIsOn() const;
    bool setTrueTone(bool on) const;

    // ---- light ----
    std::optional<double> ambientLux() const;

    // ---- virtual displays and tablets ----
    bool canMakeVirtualDisplays() const;
    // The caller holds the object for as long as the display is to exist; nullptr when it
    // cannot be made.
    std::unique_ptr<os::VirtualDisplay> makeVirtualDisplay(const std::string& name, std::uint32_t serial,
                                                           PixelSize maxPixels, Size sizeInMillimeters,
                                                           const std::vector<VirtualMode>& modes, bool hiDPI,
                                                           bool hdr) const;
    std::vector<Tablet> sidecarDevices() const;
    // Asks to connect or disconnect; the outcome shows in sidecarDevices() later.
    void setSidecar(const std::string& name, bool connected) const;

private:
    std::shared_ptr<os::Backend> backend_;
};

} // namespace vistrel
