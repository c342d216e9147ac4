#pragma once
// What a display's page shows, as plain functions of what the services report: which
// sections it has, the texts of its rows, the resolutions it lists and the slider bounds.
// The widgets (display_sections.hpp) only lay these out; the tests check them here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/displays/display_info.hpp"
#include "core/model/display_modes.hpp"
#include "core/model/display_profile.hpp"
#include "core/model/edid.hpp"
#include "core/records/picture_adjustment.hpp"

namespace vistrel {

// ---- sections ----

// The optional sections of a page, decided afresh at every redraw.
struct PageSections {
    bool xdr = false;        // extended brightness
    bool picture = false;    // colour-table adjustments
    bool scaling = false;    // more (scaled) resolutions
    bool ddc = false;        // monitor controls
    bool connection = false; // switching off
    friend bool operator==(const PageSections&, const PageSections&) = default;
};

// `headroom`: the display's screen's greatest extended-range headroom, nothing without one.
PageSections pageSections(const DisplayInfo& display, std::size_t displayCount, std::optional<double> headroom);
// Extended brightness: the backlight works and the screen reaches above 1.5 (not 1.5 itself).
bool extendedBrightnessCapable(const DisplayInfo& display, std::optional<double> headroom);
// The Color section: shown when it holds a control that can act here: presets, HDR, or for
// a display of glass, colour profiles to choose from (none on X11) or dithering.
bool colorSectionShows(DisplayKind kind, bool hasPresets, bool hasHDR, bool hasProfiles, bool hasDithering);

// What the machine can have in a panel block at all.
struct PanelMachine {
    bool presets = false;       // the panel features (reference presets)
    bool richModes = false;     // HiDPI and camera-housing modes
    bool extendedRange = false; // brightness above the standard range
};
// Whether the "In the Menu Bar Panel" list offers `control`: a control the machine can never
// show (no presets, HiDPI, camera-housing or extended-brightness switch on X11) is not listed.
bool panelControlOffered(DisplayPanelControl control, const PanelMachine& machine);

// ---- overview ----

// Localization keys.
const char* kindText(DisplayKind kind);
const char* methodText(BrightnessMethod method);

// "1512 × 982 HiDPI, 120 Hz"; a rate that is not a finite number leaves the rate out.
std::string nowText(const DisplayModeInfo& mode);
// The name stored for what the Name field holds: trimmed; nothing when empty or the
// system's own name.
std::optional<std::string> storedName(std::string_view typed, std::string_view systemName);
// The profile's name, else the system's.
std::string shownName(const DisplayInfo& display, const DisplayProfile& profile);

// ---- brightness ----

// 2 on a capable panel with the boost on, else 1.
double brightnessUpperBound(const DisplayInfo& display, std::optional<double> headroom, bool xdrBoost);
// "<n> nits" from the running extra brightness, else the built-in panel's nits while no
// display runs extra brightness, else the value in percent (above 1 shows 100%).
std::string brightnessLabel(double value, std::optional<double> extendedNits, bool builtIn, bool anyExtended,
                            std::optional<double> builtInNits);

// ---- resolution ----

// Halves away from zero; nothing for values that are not finite or do not fit.
std::optional<std::int64_t> roundedWhole(double value);

// The rows of the resolution list: the favourites as stored, or every resolution of the
// modes, filtered by the search (spaces and tabs trimmed; labels and query compared
// without spaces, case-sensitively).
std::vector<DisplayResolution> listedResolutions(std::span<const DisplayModeInfo> modes,
                                                 const std::vector<DisplayResolution>& favorites, bool showAll,
                                                 std::string_view search);

// The resolution slider of the current mode: its stops and the current one's index;
// nothing with fewer than three stops or a current resolution that is not a stop.
struct SliderStops {
    std::vector<DisplayResolution> stops;
    std::size_t resting = 0;
};
std::optional<SliderStops> sliderStops(const DisplayModeInfo& current, std::span<const DisplayModeInfo> modes);
// The stop a slider position stands for: rounded, clamped to the list.
std::size_t stopIndex(double position, std::size_t count);

// The mode "Use" picks for a resolution: nearest the current rate, or 60 Hz without one.
std::optional<DisplayModeInfo> modeToUse(const DisplayResolution& resolution, const std::optional<DisplayModeInfo>& current,
                                         std::span<const DisplayModeInfo> modes);

// The resolution that shows things as big as another display: `otherWidthPoints` over
// `otherWidthMillimeters` points per millimetre, times this display's width in mm.
// Nothing when a size is unknown or the resolution is the current one.
std::optional<DisplayResolution> textSizeTarget(double otherWidthPoints, double otherWidthMillimeters,
                                                double widthMillimeters, const DisplayModeInfo& current,
                                                std::span<const DisplayModeInfo> modes);

// ---- information ----

// Maker ("ABC", or the vendor as %04X without a parsed EDID), a space, the product as %04X.
std::string makerAndModel(const DisplayIdentity& identity, const std::optional<EDID>& edid);
// "2023" or "2023, week 12"; nothing for a year below 1.
std::optional<std::string> madeText(const DisplayIdentity& identity);
// "27.2″ (600 × 340 mm)"; nothing unless both sides are finite and above 0.
std::optional<std::string> sizeText(double widthMillimeters, double heightMillimeters);
// "2560 × 1600 px" of the first native mode.
std::optional<std::string> panelText(std::span<const DisplayModeInfo> modes);
// "<n> nits"; nothing without a finite peak.
std::optional<std::string> peakText(const std::optional<EDID>& edid);
// The text serial, else the number in decimal.
std::string serialText(const DisplayIdentity& identity);
// The export's suggested file name: the system name with "/" and control characters
// replaced by "_", then ".edid.bin" (an empty name gives "display.edid.bin").
std::string edidFileName(std::string_view systemName);

// ---- notices ----

// Other programs that change display colours or brightness, by process name, with the
// name shown for each.
struct DisplayApp {
    const char* process;
    const char* shown;
};
// The shown name of the first process of `running` (in its order) that is in the table.
std::optional<std::string> runningDisplayApp(const std::vector<std::string>& running);

} // namespace vistrel
