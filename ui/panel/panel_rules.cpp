/*
 * Decides what a display's block offers, as free functions that work from their arguments and keep
 * no state. The yes-or-no rules test what the user picked together with what the display can do,
 * while the menu functions turn modes, favourites and names into items in display order. A missing
 * current mode means no HiDPI or notch switch and an empty resolution or rate menu. Pictures count
 * only when their id is in the running set.
 */
#include "ui/panel/panel_rules.hpp"

#include <algorithm>
#include <variant>

#include "core/ddc/vcp.hpp"

namespace vistrel {

namespace {
// Above this, a screen's headroom makes room for extended brightness (exactly 1.5 does not).
constexpr double kCapableHeadroom = 1.5;
} // namespace

std::vector<DisplayPanelControl> quickSwitches(const DisplayInfo& display, const std::set<DisplayPanelControl>& controls,
                                               const std::optional<DisplayModeInfo>& current,
                                               std::span<const DisplayModeInfo> modes, std::optional<double> headroom) {
    std::vector<DisplayPanelControl> out;
    // The test of current comes before the twin lookup because the lookup dereferences it; the
    // order of the three tests here is also the order of the switches.
    if (controls.contains(DisplayPanelControl::hiDPI) && current && DisplayModes::hiDPITwin(*current, modes))
        out.push_back(DisplayPanelControl::hiDPI);
    if (controls.contains(DisplayPanelControl::notch) && current && DisplayModes::notchTwin(*current, modes))
        out.push_back(DisplayPanelControl::notch);
    if (controls.contains(DisplayPanelControl::xdr) && display.hasAppleBrightness && headroom &&
        *headroom > kCapableHeadroom)
        out.push_back(DisplayPanelControl::xdr);
    return out;
}

bool showsRotation(bool canRotate, DisplayKind kind, bool riskySettings) {
    return canRotate && (kind != DisplayKind::builtIn || riskySettings);
}

// The parameter showsRotation hides the function of the same name here, so the caller works that
// answer out first and passes it in.
bool hasMoreMenu(const std::set<DisplayPanelControl>& controls, bool showsRotation, std::size_t displayCount,
                 bool mayBeSwitchedOff) {
    return controls.contains(DisplayPanelControl::more) && (showsRotation || displayCount >= 2 || mayBeSwitchedOff);
}

bool showsPicture(const std::string& displayKey, const std::vector<StreamConfig>& configs, const std::set<Uuid>& running) {
    return std::any_of(configs.begin(), configs.end(), [&](const StreamConfig& c) {
        // get_if gives null for a picture with another kind of source, which then simply does not
        // match.
        const auto* source = std::get_if<StreamConfig::DisplaySource>(&c.source);
        return source && source->key == displayKey && std::holds_alternative<StreamConfig::FloatingWindow>(c.target) &&
               running.contains(c.id);
    });
}

std::vector<Uuid> picturesAcross(const std::string& displayKey, const std::vector<StreamConfig>& configs,
                                 const std::set<Uuid>& running) {
    std::vector<Uuid> across;
    for (const auto& c : configs) {
        // Looks at where a picture is shown, not at what it shows, so its source plays no part.
        const auto* target = std::get_if<StreamConfig::DisplayTarget>(&c.target);
        if (target && target->key == displayKey && running.contains(c.id)) across.push_back(c.id);
    }
    return across;
}

std::vector<ResolutionMenuItem> resolutionMenuItems(const std::vector<DisplayResolution>& favorites,
                                                    const std::optional<DisplayModeInfo>& current,
                                                    std::span<const DisplayModeInfo> modes) {
    if (!current) return {};
    const std::vector<DisplayResolution> listed =
        favorites.empty() ? DisplayModes::sliderResolutions(*current, modes) : favorites;
    std::vector<ResolutionMenuItem> items;
    items.reserve(listed.size());
    for (const DisplayResolution& r : listed) {
        // Favourites are not checked against modes, and when none equals the current resolution no
        // item is checked.
        items.push_back({r, r.label() + (r.isHiDPI ? " HiDPI" : ""), r == current->resolution()});
    }
    return items;
}

std::vector<std::int64_t> rateMenuItems(const std::optional<DisplayModeInfo>& current,
                                        std::span<const DisplayModeInfo> modes) {
    if (!current) return {};
    return DisplayModes::refreshRates(current->resolution(), modes);
}

std::vector<std::pair<std::uint16_t, std::string>> inputMenuItems(const std::map<std::uint16_t, std::string>& names) {
    std::vector<std::pair<std::uint16_t, std::string>> items;
    for (const DDCInput& input : DDCInput::common()) {
        // A stored name for a value outside the common list adds no item.
        const auto named = names.find(input.value);
        items.emplace_back(input.value, named != names.end() ? named->second : input.standardName());
    }
    return items;
}

} // namespace vistrel
