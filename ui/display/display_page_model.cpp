/*
 * Turns values reported about a display into section flags, labels, lists and choices, without
 * keeping any state. Fractional values that become whole numbers in a label or an index pass
 * through roundedWhole(), so a value that is not finite or too large leads to a fallback instead
 * of an undefined conversion. extendedBrightnessCapable() decides both the extended-brightness
 * section and the upper brightness bound, which keeps the two in step. Finding modes and
 * resolutions is left to DisplayModes; the functions here guard its input and discard results that
 * offer nothing new.
 */
#include "ui/display/display_page_model.hpp"

#include "core/common/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace vistrel {

// ---- sections ----

bool extendedBrightnessCapable(const DisplayInfo& display, std::optional<double> headroom) {
    // The optional is tested before it is read. An infinite headroom counts as not capable; with a
    // working backlight, 1.6 passes and 1.5 does not.
    return display.hasAppleBrightness && headroom && std::isfinite(*headroom) && *headroom > 1.5;
}

PageSections pageSections(const DisplayInfo& display, std::size_t displayCount, std::optional<double> headroom) {
    PageSections s;
    s.xdr = extendedBrightnessCapable(display, headroom);
    // AirPlay, tablet and virtual displays are left out, so they get neither picture nor scaling.
    const bool panel = display.kind == DisplayKind::builtIn || display.kind == DisplayKind::external ||
                       display.kind == DisplayKind::tv;
    s.picture = panel;
    s.scaling = panel;
    s.ddc = display.kind == DisplayKind::external || display.kind == DisplayKind::tv;
    // With a single display only a built-in one gets this section: one external monitor alone
    // gives false, and two displays give true for both.
    s.connection = displayCount >= 2 || display.kind == DisplayKind::builtIn;
    return s;
}

bool colorSectionShows(DisplayKind kind, bool hasPresets, bool hasHDR, bool hasProfiles, bool hasDithering) {
    return hasPresets || hasHDR || (!isSoftwareOnly(kind) && (hasProfiles || hasDithering));
}

bool panelControlOffered(DisplayPanelControl control, const PanelMachine& machine) {
    switch (control) {
    case DisplayPanelControl::preset: return machine.presets;
    case DisplayPanelControl::hiDPI:
    case DisplayPanelControl::notch: return machine.richModes;
    case DisplayPanelControl::xdr: return machine.extendedRange;
    // Controls without a case are offered on every machine, so a new one that depends on the
    // hardware needs its own case above.
    default: return true;
    }
}

// ---- overview ----

const char* kindText(DisplayKind kind) {
    switch (kind) {
    case DisplayKind::builtIn: return "Built-in display";
    case DisplayKind::external: return "External display";
    case DisplayKind::tv: return "TV";
    case DisplayKind::airPlay: return "AirPlay display";
    case DisplayKind::sidecar: return "Tablet";
    case DisplayKind::virtualDisplay: return "Virtual display";
    }
    // Reached only by a value outside the listed kinds. The switch has no default, which lets a
    // compiler warn when a new kind is not handled.
    return "External display";
}

const char* methodText(BrightnessMethod method) {
    switch (method) {
    case BrightnessMethod::automatic: return "Automatic";
    case BrightnessMethod::apple: return "The display's backlight";
    case BrightnessMethod::ddc: return "The monitor's own brightness (DDC)";
    case BrightnessMethod::gamma: return "The color table";
    case BrightnessMethod::overlay: return "A dark overlay";
    }
    return "Automatic";
}

std::optional<std::int64_t> roundedWhole(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value); // halves away from zero
    // The two bounds differ on purpose. The smallest int64, -2^63, is exact as a double and is
    // accepted; the largest, 2^63 - 1, rounds up to 2^63, which no longer fits, so equality is
    // refused there.
    if (r < static_cast<double>(std::numeric_limits<std::int64_t>::min()) ||
        r >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

std::string nowText(const DisplayModeInfo& mode) {
    std::string text = mode.resolution().label();
    if (mode.isHiDPI) text += " HiDPI";
    // The rate is shown whole: 59.94 becomes "60 Hz".
    if (auto rate = roundedWhole(mode.refreshRate)) text += fmt::format(", {} Hz", *rate);
    return text;
}

std::optional<std::string> storedName(std::string_view typed, std::string_view systemName) {
    // Written out because std::isspace is undefined for a negative char, which a byte of UTF-8
    // text can be.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!typed.empty() && space(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && space(typed.back())) typed.remove_suffix(1);
    // A control character pasted into the field is stored as U+FFFD, as in a name read in.
    std::string name = text::shownName(typed);
    // Compared after trimming, so typing " Monitor " for a system name of "Monitor" stores nothing
    // and shownName() goes on following the system's name.
    if (name.empty() || name == systemName) return std::nullopt;
    return name;
}

std::string shownName(const DisplayInfo& display, const DisplayProfile& profile) {
    return profile.name ? *profile.name : display.systemName;
}

// ---- brightness ----

double brightnessUpperBound(const DisplayInfo& display, std::optional<double> headroom, bool xdrBoost) {
    return extendedBrightnessCapable(display, headroom) && xdrBoost ? 2.0 : 1.0;
}

std::string brightnessLabel(double value, std::optional<double> extendedNits, bool builtIn, bool anyExtended,
                            std::optional<double> builtInNits) {
    // Nits that can't be rounded to a whole number don't end the search; the next choice is tried,
    // down to the percentage.
    if (extendedNits) {
        if (auto n = roundedWhole(*extendedNits)) return fmt::format("{} nits", *n);
    }
    if (builtIn && !anyExtended && builtInNits) {
        if (auto n = roundedWhole(*builtInNits)) return fmt::format("{} nits", *n);
    }
    // 0.456 gives "46%", 1.6 is cut to "100%" and a value that is not finite gives "0%".
    const double shown = std::isfinite(value) ? std::min(value, 1.0) * 100 : 0;
    return fmt::format("{}%", roundedWhole(shown).value_or(0));
}

// ---- resolution ----

namespace {

// Works byte by byte without harming a multi-byte sign such as the one in a resolution label,
// since no part of such a UTF-8 sequence equals a space.
std::string withoutSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

} // namespace

std::vector<DisplayResolution> listedResolutions(std::span<const DisplayModeInfo> modes,
                                                 const std::vector<DisplayResolution>& favorites, bool showAll,
                                                 std::string_view search) {
    // The search applies only to the full list; favorites come back whole and in their stored
    // order.
    if (!showAll) return favorites;
    std::vector<DisplayResolution> all = DisplayModes::resolutions(modes);
    while (!search.empty() && (search.front() == ' ' || search.front() == '\t')) search.remove_prefix(1);
    while (!search.empty() && (search.back() == ' ' || search.back() == '\t')) search.remove_suffix(1);
    if (all.empty() || search.empty()) return all;
    // A match may start anywhere in the label, so both "1512×982" and "512" find "1512 × 982".
    const std::string query = withoutSpaces(search);
    std::vector<DisplayResolution> out;
    for (const auto& r : all)
        if (withoutSpaces(r.label()).find(query) != std::string::npos) out.push_back(r);
    return out;
}

std::optional<SliderStops> sliderStops(const DisplayModeInfo& current, std::span<const DisplayModeInfo> modes) {
    SliderStops s;
    s.stops = DisplayModes::sliderResolutions(current, modes);
    if (s.stops.size() < 3) return std::nullopt;
    const auto it = std::find(s.stops.begin(), s.stops.end(), current.resolution());
    // Without a stop for the current resolution the slider would have no true resting place, so
    // none is offered.
    if (it == s.stops.end()) return std::nullopt;
    s.resting = static_cast<std::size_t>(it - s.stops.begin());
    return s;
}

std::size_t stopIndex(double position, std::size_t count) {
    // Also keeps std::clamp below from getting an upper bound of -1, under its lower one. The 0
    // returned is no valid index here, so an empty list must not be read with it.
    if (count == 0) return 0;
    const auto rounded = roundedWhole(position);
    if (!rounded) return 0;
    // With 5 stops, 2.5 gives 3, 7.2 gives 4 and -1 gives 0.
    return static_cast<std::size_t>(std::clamp<std::int64_t>(*rounded, 0, static_cast<std::int64_t>(count) - 1));
}

std::optional<DisplayModeInfo> modeToUse(const DisplayResolution& resolution, const std::optional<DisplayModeInfo>& current,
                                         std::span<const DisplayModeInfo> modes) {
    double rate = current ? current->refreshRate : 60.0;
    // A current mode with an unusable rate is treated like no current mode.
    if (!std::isfinite(rate)) rate = 60.0;
    return DisplayModes::mode(resolution, rate, modes);
}

std::optional<DisplayResolution> textSizeTarget(double otherWidthPoints, double otherWidthMillimeters,
                                                double widthMillimeters, const DisplayModeInfo& current,
                                                std::span<const DisplayModeInfo> modes) {
    // Written as !(x > 0) rather than x <= 0 so that NaN is refused too; this also rules out
    // dividing by zero below.
    if (!(otherWidthMillimeters > 0) || !(otherWidthPoints > 0) || !std::isfinite(otherWidthPoints) ||
        !std::isfinite(otherWidthMillimeters))
        return std::nullopt;
    // For example, 1500 points over 300 mm are 5 points per mm, so a display 600 mm wide calls for
    // about 3000 points across.
    const double density = otherWidthPoints / otherWidthMillimeters;
    if (!std::isfinite(widthMillimeters)) return std::nullopt;
    auto target = DisplayModes::resolution(density, widthMillimeters, current, modes);
    // The closest match can be what is already in use, and then there is nothing to suggest.
    if (!target || *target == current.resolution()) return std::nullopt;
    return target;
}

// ---- information ----

std::string makerAndModel(const DisplayIdentity& identity, const std::optional<EDID>& edid) {
    // The hexadecimal numbers are padded to four digits: a product of 0x2F shows as "002F".
    const std::string maker = edid ? edid->manufacturer : fmt::format("{:04X}", identity.vendor);
    return fmt::format("{} {:04X}", maker, identity.product);
}

std::optional<std::string> madeText(const DisplayIdentity& identity) {
    if (identity.year < 1) return std::nullopt;
    if (identity.week < 1) return fmt::format("{}", identity.year);
    return fmt::format("{}, week {}", identity.year, identity.week);
}

std::optional<std::string> sizeText(double w, double h) {
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return std::nullopt;
    // The diagonal by Pythagoras, with 25.4 mm to the inch: 600 × 340 mm gives 689.6 mm, shown as
    // 27.2.
    const double inches = std::sqrt(w * w + h * h) / 25.4;
    return fmt::format("{:.1f}\u2033 ({:.0f} \u00d7 {:.0f} mm)", inches, w, h);
}

std::optional<std::string> panelText(std::span<const DisplayModeInfo> modes) {
    for (const auto& m : modes)
        if (m.isNative) return fmt::format("{} \u00d7 {} px", m.pixelWidth, m.pixelHeight);
    return std::nullopt;
}

std::optional<std::string> peakText(const std::optional<EDID>& edid) {
    if (!edid || !edid->maxLuminance) return std::nullopt;
    const auto n = roundedWhole(*edid->maxLuminance);
    if (!n) return std::nullopt;
    return fmt::format("{} nits", *n);
}

std::string serialText(const DisplayIdentity& identity) {
    // A display without a text serial shows its number even when that is 0.
    return identity.alphanumericSerial.empty() ? fmt::format("{}", identity.serial) : identity.alphanumericSerial;
}

std::string edidFileName(std::string_view systemName) {
    std::string name;
    // The byte is read as unsigned: as a negative char, each byte of a non-ASCII letter would fall
    // below 0x20 and be replaced. "Desk/Left" becomes "Desk_Left".
    for (unsigned char c : systemName) name.push_back(c == '/' || c < 0x20 || c == 0x7f ? '_' : static_cast<char>(c));
    // A name of dots alone would name a folder.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "display";
    return name + ".edid.bin";
}

// ---- notices ----

namespace {

// Programs that write colour tables or drive brightness themselves.
constexpr std::array<DisplayApp, 9> kDisplayApps{{
    {"gammastep", "Gammastep"},
    {"redshift", "Redshift"},
    {"redshift-gtk", "Redshift"},
    {"wlsunset", "wlsunset"},
    {"sct", "sct"},
    {"clight", "Clight"},
    {"clightd", "Clight"},
    {"ddcui", "ddcui"},
    {"xflux", "f.lux"},
}};

} // namespace

// Names must match whole and in case, which is why redshift-gtk has a table row besides redshift.
// The outer loop runs over the processes, so their order, not the table's, decides which program
// is named.
std::optional<std::string> runningDisplayApp(const std::vector<std::string>& running) {
    for (const auto& process : running)
        for (const auto& app : kDisplayApps)
            if (process == app.process) return std::string(app.shown);
    return std::nullopt;
}

} // namespace vistrel
