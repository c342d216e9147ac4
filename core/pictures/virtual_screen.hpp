#pragma once
// One stored virtual screen: a display the program asks the system to make although nothing
// is plugged in. Its JSON form below is the only stored form (table virtual_screen and the
// settings archive). Pure values and functions; decoding never checks validity, so a stored
// record out of range is carried unchanged and only the operations that need a valid screen
// refuse it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/records/uuid.hpp"

namespace vistrel {

struct VirtualScreen {
    // Points for a HiDPI screen, pixels otherwise.
    struct Mode {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t refreshRate = 0;
        bool operator==(const Mode&) const = default;
    };
    // A size offered for new screens; its title is also its identity.
    struct Template {
        std::string_view id;
        std::int64_t pixelWidth = 0;
        std::int64_t pixelHeight = 0;
    };
    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const PixelSize&) const = default;
    };

    static constexpr std::int64_t minimumSide = 480;
    static constexpr std::int64_t maximumSide = 16384;
    static constexpr std::size_t maximumModes = 100;
    static constexpr std::array<std::int64_t, 11> allowedRefreshRates{24, 30, 50, 60, 75, 90, 100, 120, 144, 165, 240};
    // The first serial handed out, and the lowest one taken when the serials run out at the top.
    static constexpr std::uint32_t firstSerial = 4097;
    static const std::array<Template, 7> templates;

    Uuid id;
    std::string name;
    std::uint32_t serial = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    bool hiDPI = true;
    std::vector<std::int64_t> refreshRates{60};
    bool hdr = false;
    bool connectAtLaunch = true;
    std::optional<std::string> matchedDisplay; // the display key this screen was made to match

    // A name that is not blank, both sides within 480...16384, and a rate list that is not
    // empty and holds allowed rates only (repeats allowed).
    bool isValid() const;

    // What the system is asked to offer: ten scales of the base size (halved for HiDPI),
    // even sides, none under 320 × 200, no size twice; each at every rate, highest first;
    // at most 100. Sides too large to compute with give an empty list.
    std::vector<Mode> modes() const;

    // The serial for a new screen: 4097 for none, else the largest plus one. When the
    // largest is already the largest 32-bit number, the lowest unused serial from 4097 up;
    // nothing when every one of those is taken.
    static std::optional<std::uint32_t> nextSerial(const std::vector<VirtualScreen>& screens);

    // A screen shaped like a display of width × height: its long side becomes `longSide`,
    // the other keeps the aspect, both even. A side below 1 gives a square of `longSide`.
    // Results beyond the 64-bit range saturate.
    static PixelSize matching(std::int64_t width, std::int64_t height, std::int64_t longSide);

    static bool isAllowedRefreshRate(std::int64_t rate);

    // The row key: the identifier's upper-case text.
    std::string key() const;

    bool operator==(const VirtualScreen&) const = default;

    json::Json toJson() const;
    // Nothing for a document that lacks a required key or holds a value that does not fit.
    static std::optional<VirtualScreen> fromJson(const json::Json& value);
};

} // namespace vistrel
