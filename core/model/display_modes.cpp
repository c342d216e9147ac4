/*
 * Picks display modes out of a list the caller passes in, and carries resolutions and modes to and
 * from JSON. The choices build on one another: the distinct resolutions are sorted, then narrowed
 * to those shaped like a given mode, and both stepping to a neighbor and matching a physical width
 * work on that narrowed list. A chosen resolution becomes an actual mode by taking the nearest
 * refresh rate. No state is kept between calls, and a choice that finds nothing gives an empty
 * result.
 */
#include "core/model/display_modes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

namespace vistrel {

namespace {

// The running hash feeds into each step, so the order of the calls counts: 800 by 600 and 600 by
// 800 are mixed differently.
template <typename T>
void hashMix(std::size_t& h, const T& v) {
    h ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

// The HiDPI flag is part of a resolution, so the same width and height with and without it are two
// separate choices.
bool sameResolution(const DisplayModeInfo& m, const DisplayResolution& r) {
    return m.width == r.width && m.height == r.height && m.isHiDPI == r.isHiDPI;
}

} // namespace

// ---- DisplayResolution

std::string DisplayResolution::label() const {
    return fmt::format("{} \u00D7 {}", width, height);
}

json::Json DisplayResolution::toJson() const {
    return json::Json{{"width", width}, {"height", height}, {"isHiDPI", isHiDPI}};
}

// All three members must be present and readable; there are no defaults for a partial record.
std::optional<DisplayResolution> DisplayResolution::fromJson(const json::Json& value) {
    const auto* w = json::member(value, "width");
    const auto* h = json::member(value, "height");
    const auto* hi = json::member(value, "isHiDPI");
    if (!w || !h || !hi) return std::nullopt;
    auto width = json::readInteger<std::int64_t>(*w);
    auto height = json::readInteger<std::int64_t>(*h);
    auto hidpi = json::readBool(*hi);
    if (!width || !height || !hidpi) return std::nullopt;
    return DisplayResolution{*width, *height, *hidpi};
}

std::size_t DisplayResolutionHash::operator()(const DisplayResolution& r) const {
    std::size_t h = 0;
    hashMix(h, r.width);
    hashMix(h, r.height);
    hashMix(h, r.isHiDPI);
    return h;
}

// ---- DisplayModeInfo

std::int64_t DisplayModeInfo::roundedRate() const {
    // NaN and the infinities count as rate 0, because converting them to an integer is undefined.
    // An ordinary rate such as 59.94 becomes 60.
    if (!std::isfinite(refreshRate)) return 0;
    double r = std::round(refreshRate);  // halves away from zero
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (r >= limit) return std::numeric_limits<std::int64_t>::max();
    // The lower test is strict because -2^63 itself fits in the integer, while +2^63 does not.
    if (r < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

json::Json DisplayModeInfo::toJson() const {
    return json::Json{
        {"number", number},
        {"width", width},
        {"height", height},
        {"pixelWidth", pixelWidth},
        {"pixelHeight", pixelHeight},
        {"refreshRate", refreshRate},
        {"isHiDPI", isHiDPI},
        {"isNative", isNative},
        {"isVariableRate", isVariableRate},
        {"isProMotion", isProMotion},
        {"bitsPerSample", bitsPerSample},
    };
}

// One missing or unreadable field rejects the whole mode, so a caller never gets one partly filled
// with defaults.
std::optional<DisplayModeInfo> DisplayModeInfo::fromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    DisplayModeInfo m;
    auto integer = [&](const char* name, std::int64_t& out) {
        const auto* v = json::member(value, name);
        if (!v) return false;
        auto i = json::readInteger<std::int64_t>(*v);
        if (!i) return false;
        out = *i;
        return true;
    };
    auto boolean = [&](const char* name, bool& out) {
        const auto* v = json::member(value, name);
        if (!v) return false;
        auto b = json::readBool(*v);
        if (!b) return false;
        out = *b;
        return true;
    };
    const auto* rate = json::member(value, "refreshRate");
    if (!rate) return std::nullopt;
    auto r = json::readDouble(*rate);
    if (!r) return std::nullopt;
    m.refreshRate = *r;
    if (!integer("number", m.number) || !integer("width", m.width) || !integer("height", m.height) ||
        !integer("pixelWidth", m.pixelWidth) || !integer("pixelHeight", m.pixelHeight) ||
        !integer("bitsPerSample", m.bitsPerSample) || !boolean("isHiDPI", m.isHiDPI) ||
        !boolean("isNative", m.isNative) || !boolean("isVariableRate", m.isVariableRate) ||
        !boolean("isProMotion", m.isProMotion))
        return std::nullopt;
    return m;
}

std::size_t DisplayModeInfoHash::operator()(const DisplayModeInfo& m) const {
    std::size_t h = 0;
    hashMix(h, m.number);
    hashMix(h, m.width);
    hashMix(h, m.height);
    hashMix(h, m.pixelWidth);
    hashMix(h, m.pixelHeight);
    hashMix(h, m.refreshRate);
    hashMix(h, m.isHiDPI);
    hashMix(h, m.isNative);
    hashMix(h, m.isVariableRate);
    hashMix(h, m.isProMotion);
    hashMix(h, m.bitsPerSample);
    return h;
}

// ---- DisplayModes

std::vector<DisplayResolution> DisplayModes::resolutions(Modes modes) {
    // The same resolution usually appears once per refresh rate; the set lets only its first
    // appearance through.
    std::vector<DisplayResolution> result;
    std::unordered_set<DisplayResolution, DisplayResolutionHash> seen;
    for (const auto& m : modes)
        if (seen.insert(m.resolution()).second) result.push_back(m.resolution());
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<std::int64_t> DisplayModes::refreshRates(const DisplayResolution& resolution, Modes modes) {
    std::vector<std::int64_t> rates;
    for (const auto& m : modes)
        if (sameResolution(m, resolution)) rates.push_back(m.roundedRate());
    // Sorting comes before the removal of duplicates, which only drops equal neighbors. Modes at
    // 59.94 and 60 both round to 60 and leave one entry, highest rate first.
    std::sort(rates.begin(), rates.end(), std::greater<>());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    return rates;
}

// Takes the mode whose rate is nearest, however far off it is. For a rate near 60, a 60.0 mode
// beats a 59.94 one whatever their bit depths.
std::optional<DisplayModeInfo> DisplayModes::mode(const DisplayResolution& resolution, double near, Modes modes) {
    const DisplayModeInfo* best = nullptr;
    for (const auto& candidate : modes) {
        if (!sameResolution(candidate, resolution)) continue;
        if (!best) {
            best = &candidate;
            continue;
        }
        double candidateDistance = std::abs(candidate.refreshRate - near);
        double bestDistance = std::abs(best->refreshRate - near);
        // Distances within 0.001 Hz count as equal, and then the greater bit depth decides. With
        // equal depth the earlier mode in the list stays.
        if (std::abs(candidateDistance - bestDistance) > 0.001) {
            if (candidateDistance < bestDistance) best = &candidate;
        } else if (candidate.bitsPerSample > best->bitsPerSample) {
            best = &candidate;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// Filtering by rounded rate first makes the rate a requirement: asking for 60 when the resolution
// has only 120 gives nothing, where the nearest-rate search alone would return the 120 mode.
std::optional<DisplayModeInfo> DisplayModes::mode(const DisplayModeInfo& like, std::int64_t atRate, Modes modes) {
    std::vector<DisplayModeInfo> atThatRate;
    for (const auto& m : modes)
        if (m.roundedRate() == atRate) atThatRate.push_back(m);
    return mode(like.resolution(), static_cast<double>(atRate), atThatRate);
}

// Looks for a mode of the same width and HiDPI flag whose height differs by less than 6 percent of
// this mode's height. Heights 1117 and 1080 pair up, as 37 / 1117 is about 0.033. Among several,
// the nearest refresh rate wins, and the first one on a tie.
std::optional<DisplayModeInfo> DisplayModes::notchTwin(const DisplayModeInfo& mode, Modes modes) {
    if (mode.height == 0) return std::nullopt;
    const DisplayModeInfo* best = nullptr;
    for (const auto& candidate : modes) {
        if (candidate.width != mode.width || candidate.isHiDPI != mode.isHiDPI || candidate.height == mode.height)
            continue;
        double relative = std::abs(static_cast<double>(candidate.height) - static_cast<double>(mode.height)) /
                          static_cast<double>(mode.height);
        if (!(relative < 0.06)) continue;
        if (!best || std::abs(candidate.refreshRate - mode.refreshRate) < std::abs(best->refreshRate - mode.refreshRate))
            best = &candidate;
    }
    if (!best) return std::nullopt;
    return *best;
}

// The taller of the two twins is the one taken to show the notch: true for 1117 with a twin of
// 1080, false the other way round. Without a twin the question has no answer, which is not the
// same as false.
std::optional<bool> DisplayModes::showsNotch(const DisplayModeInfo& mode, Modes modes) {
    auto twin = notchTwin(mode, modes);
    if (!twin) return std::nullopt;
    return twin->height < mode.height;
}

// Keeps resolutions with the same HiDPI flag and an aspect ratio within 1 percent. For 1920 by
// 1080 (1.7778), 1366 by 768 (1.7786) stays and 1920 by 1200 (1.6) goes. Zero sizes are turned
// away before they reach a division.
std::vector<DisplayResolution> DisplayModes::sliderResolutions(const DisplayModeInfo& like, Modes modes) {
    std::vector<DisplayResolution> result;
    if (like.width == 0 || like.height == 0) return result;
    double aspect = static_cast<double>(like.width) / static_cast<double>(like.height);
    for (const auto& r : resolutions(modes)) {
        if (r.isHiDPI != like.isHiDPI || r.height == 0) continue;
        double a = static_cast<double>(r.width) / static_cast<double>(r.height);
        if (std::abs(a - aspect) / aspect < 0.01) result.push_back(r);
    }
    // The list runs opposite to the order of resolutions(); neighbor() relies on this direction
    // for its steps.
    std::reverse(result.begin(), result.end());
    return result;
}

// Moves one place along the slider list, towards its end when larger is set. There is no wrapping:
// past either end, or when the mode's own resolution is not in the list, the result is empty.
std::optional<DisplayModeInfo> DisplayModes::neighbor(const DisplayModeInfo& mode, Modes modes, bool larger) {
    auto slider = sliderResolutions(mode, modes);
    auto it = std::find(slider.begin(), slider.end(), mode.resolution());
    if (it == slider.end()) return std::nullopt;
    auto index = static_cast<std::size_t>(it - slider.begin());
    if (larger) {
        if (index + 1 >= slider.size()) return std::nullopt;
        ++index;
    } else {
        if (index == 0) return std::nullopt;
        --index;
    }
    // The class name is needed here because the parameter called mode hides the function. The
    // current refresh rate is kept as closely as the new resolution allows.
    return DisplayModes::mode(slider[index], mode.refreshRate, modes);
}

std::optional<DisplayModeInfo> DisplayModes::hiDPITwin(const DisplayModeInfo& mode, Modes modes) {
    return DisplayModes::mode(DisplayResolution{mode.width, mode.height, !mode.isHiDPI}, mode.refreshRate, modes);
}

std::optional<DisplayResolution> DisplayModes::resolution(double matching, double widthMillimeters,
                                                          const DisplayModeInfo& like, Modes modes) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values.
    if (!(matching > 0) || !(widthMillimeters > 0)) return std::nullopt;
    // The product is the width wanted: 4 per millimeter over 600 mm gives 2400, so 2560 (160 away)
    // is chosen over 1920 (480 away).
    double target = matching * widthMillimeters;
    std::optional<DisplayResolution> best;
    for (const auto& r : sliderResolutions(like, modes)) {
        if (!best || std::abs(static_cast<double>(r.width) - target) < std::abs(static_cast<double>(best->width) - target))
            best = r;
    }
    return best;
}

// Adds a limit to the nearest match, as a fraction of the wanted width. With 2400 wanted and 2560
// found, 0.1 allows 240 and accepts it, while 0.05 allows 120 and gives nothing.
std::optional<DisplayResolution> DisplayModes::resolution(double matching, double widthMillimeters,
                                                          const DisplayModeInfo& like, Modes modes, double within) {
    auto best = resolution(matching, widthMillimeters, like, modes);
    if (!best) return std::nullopt;
    double target = matching * widthMillimeters;
    if (!(std::abs(static_cast<double>(best->width) - target) <= within * target)) return std::nullopt;
    return best;
}

} // namespace vistrel
