#pragma once
// What a display can show: one mode, one resolution (size in points with the HiDPI
// flag), and the pure queries over a display's mode list. The list's order is the
// order its source gave; that order decides the ties below.

#include <compare>
#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/common/json.hpp"

namespace vistrel {

struct DisplayResolution {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool isHiDPI = false;

    friend bool operator==(const DisplayResolution&, const DisplayResolution&) = default;
    // Largest first: wider, then taller, then HiDPI before non-HiDPI come earlier.
    friend std::strong_ordering operator<=>(const DisplayResolution& a, const DisplayResolution& b) {
        if (auto c = b.width <=> a.width; c != 0) return c;
        if (auto c = b.height <=> a.height; c != 0) return c;
        return b.isHiDPI <=> a.isHiDPI;
    }

    // "1920 × 1080" (U+00D7 between single spaces); the HiDPI flag is not shown.
    std::string label() const;

    json::Json toJson() const;
    // All three keys required.
    static std::optional<DisplayResolution> fromJson(const json::Json& value);
};

struct DisplayResolutionHash {
    std::size_t operator()(const DisplayResolution& r) const;
};

struct DisplayModeInfo {
    std::int64_t number = 0;
    std::int64_t width = 0;        // points
    std::int64_t height = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double refreshRate = 0;        // Hz, as the source reports it
    bool isHiDPI = false;
    bool isNative = false;
    bool isVariableRate = false;
    bool isProMotion = false;
    std::int64_t bitsPerSample = 0;

    friend bool operator==(const DisplayModeInfo&, const DisplayModeInfo&) = default;

    std::int64_t id() const { return number; }
    DisplayResolution resolution() const { return {width, height, isHiDPI}; }
    // Nearest integer, halves away from zero (59.94 → 60, 74.5 → 75). A rate that is
    // not finite gives 0; one beyond the 64-bit range is clamped.
    std::int64_t roundedRate() const;

    json::Json toJson() const;
    // Every key required.
    static std::optional<DisplayModeInfo> fromJson(const json::Json& value);
};

struct DisplayModeInfoHash {
    std::size_t operator()(const DisplayModeInfo& m) const;
};

// The queries are pure; every one answers an empty list or nothing rather than failing.
struct DisplayModes {
    DisplayModes() = delete;
    using Modes = std::span<const DisplayModeInfo>;

    // Distinct resolutions, largest first.
    static std::vector<DisplayResolution> resolutions(Modes modes);
    // Distinct rounded rates of one resolution, highest first.
    static std::vector<std::int64_t> refreshRates(const DisplayResolution& resolution, Modes modes);
    // The mode of that resolution nearest `near` Hz. Ties (within 0.001 Hz) go to more
    // bits per sample, then to the earlier mode of the list.
    static std::optional<DisplayModeInfo> mode(const DisplayResolution& resolution, double near, Modes modes);
    // The mode of `like`'s resolution whose rounded rate is `atRate`.
    static std::optional<DisplayModeInfo> mode(const DisplayModeInfo& like, std::int64_t atRate, Modes modes);
    // Same width and HiDPI flag, height within 6 %, nearest refresh rate (first wins).
    static std::optional<DisplayModeInfo> notchTwin(const DisplayModeInfo& mode, Modes modes);
    // True when the mode is the taller one of a notch pair; nothing without a twin.
    static std::optional<bool> showsNotch(const DisplayModeInfo& mode, Modes modes);
    // Same HiDPI flag and aspect (within 1 %), smallest first.
    static std::vector<DisplayResolution> sliderResolutions(const DisplayModeInfo& like, Modes modes);
    // One slider step larger or smaller, at the mode's refresh rate.
    static std::optional<DisplayModeInfo> neighbor(const DisplayModeInfo& mode, Modes modes, bool larger);
    // Same size, other HiDPI flag, nearest the mode's refresh rate.
    static std::optional<DisplayModeInfo> hiDPITwin(const DisplayModeInfo& mode, Modes modes);
    // The slider resolution whose width is nearest density × widthMillimeters (points);
    // of two equally near, the smaller.
    static std::optional<DisplayResolution> resolution(double matching, double widthMillimeters,
                                                       const DisplayModeInfo& like, Modes modes);
    // Same, but nothing when the best is farther than `within` × target from the target.
    static std::optional<DisplayResolution> resolution(double matching, double widthMillimeters,
                                                       const DisplayModeInfo& like, Modes modes, double within);
};

} // namespace vistrel

template <>
struct std::hash<vistrel::DisplayResolution> : vistrel::DisplayResolutionHash {};
template <>
struct std::hash<vistrel::DisplayModeInfo> : vistrel::DisplayModeInfoHash {};
