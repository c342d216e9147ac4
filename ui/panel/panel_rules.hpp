#pragma once
// What a display's block in the menu-bar panel shows, decided from plain values so the
// rules can be checked without widgets: the quick switches, whether the more menu has
// anything in it, whether the picture button shows a running picture, and the items of
// the resolution, refresh-rate and input menus.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/displays/display_info.hpp"
#include "core/model/display_modes.hpp"
#include "core/model/display_profile.hpp"
#include "core/pictures/stream_config.hpp"
#include "core/records/uuid.hpp"

namespace vistrel {

// The quick switches (HiDPI, notch area, XDR) the display offers for the picked
// `controls`, in that order. `current` and `modes` are the display's current mode and mode
// list; `headroom` the extended-range headroom of its screen (nothing: none).
// - HiDPI: picked, a current mode, and a mode of the same size with the other HiDPI flag.
// - Notch area: picked, a current mode, and a notch twin of it.
// - XDR: picked, the system drives the panel's backlight, and a headroom above 1.5.
std::vector<DisplayPanelControl> quickSwitches(const DisplayInfo& display, const std::set<DisplayPanelControl>& controls,
                                               const std::optional<DisplayModeInfo>& current,
                                               std::span<const DisplayModeInfo> modes, std::optional<double> headroom);

// The rotation choice: the display can turn, and it is not the built-in panel unless the
// risky-settings switch is on.
bool showsRotation(bool canRotate, DisplayKind kind, bool riskySettings);

// The more menu is offered when it is picked and would hold at least one item: rotation,
// the main-display and mirror items (two or more displays), or "Switch Off" (allowed now).
bool hasMoreMenu(const std::set<DisplayPanelControl>& controls, bool showsRotation, std::size_t displayCount,
                 bool mayBeSwitchedOff);

// Some stored picture of the display (by key) shows in a floating window and runs.
bool showsPicture(const std::string& displayKey, const std::vector<StreamConfig>& configs, const std::set<Uuid>& running);
// The running pictures shown across the whole display.
std::vector<Uuid> picturesAcross(const std::string& displayKey, const std::vector<StreamConfig>& configs,
                                 const std::set<Uuid>& running);

// One item of the resolution menu.
struct ResolutionMenuItem {
    DisplayResolution resolution;
    std::string text;   // the label, with " HiDPI" after a HiDPI resolution
    bool checked = false; // width, height and HiDPI flag equal the current mode's
    friend bool operator==(const ResolutionMenuItem&, const ResolutionMenuItem&) = default;
};

// The profile's favourites in stored order; without any, the slider resolutions of the
// current mode (same HiDPI flag and shape, smallest first). Empty without a current mode.
std::vector<ResolutionMenuItem> resolutionMenuItems(const std::vector<DisplayResolution>& favorites,
                                                    const std::optional<DisplayModeInfo>& current,
                                                    std::span<const DisplayModeInfo> modes);

// The whole refresh rates of the current mode's resolution, highest first; the menu shows
// only with two or more. Empty without a current mode.
std::vector<std::int64_t> rateMenuItems(const std::optional<DisplayModeInfo>& current,
                                        std::span<const DisplayModeInfo> modes);

// The common inputs (DisplayPort 1 and 2, HDMI 1 and 2, USB-C) by value, each named by the
// profile's own name for it, else its standard name.
std::vector<std::pair<std::uint16_t, std::string>> inputMenuItems(const std::map<std::uint16_t, std::string>& names);

} // namespace vistrel
