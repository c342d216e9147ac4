#pragma once
// Plain facts about displays as the operating system reports them, in the program's own
// words. Backends fill these; the display services turn them into the program's model.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/geometry.hpp"
#include "core/displays/display_id.hpp"
#include "core/model/edid.hpp"

namespace vistrel::os {

// Everything a backend knows about one connected display at this moment.
struct DisplayFacts {
    DisplayId id = 0;
    // Where the display is attached, e.g. "DP-1", "eDP-1". Stable across reconnects on the
    // same port; the display key's last escalation step uses it.
    std::string connector;
    // The name the system presents for the display (monitor name, else connector); may be empty.
    std::string name;
    // Raw EDID bytes (base block and extensions); empty when the system has none.
    std::vector<std::uint8_t> edid;
    // Their parse, made once where the bytes are read; nothing when they do not parse.
    // Set both with setEdid.
    std::optional<EDID> parsedEdid;
    // The machine's own panel (eDP, LVDS, DSI).
    bool builtIn = false;
    // Switched on and showing part of the desktop. A connected display that is switched off
    // keeps its id and facts but is not online and has empty bounds.
    bool enabled = true;
    // Global points: main display's top-left is (0, 0), y grows downward.
    Rect bounds;
    // Degrees clockwise as the system reports it (0, 90, 180, 270; may be fractional).
    double rotation = 0;
    // The display whose picture this one shows, when mirrored.
    std::optional<DisplayId> mirrorOf;
    // The orientation can be changed.
    bool canRotate = false;
    // Physical size in millimetres, when known.
    std::optional<Size> sizeMillimeters;
    // Software-only and special kinds; X11 reports none of them.
    bool isTV = false;
    bool isAirPlay = false;
    bool isSidecar = false;
    bool isVirtual = false;

    friend bool operator==(const DisplayFacts&, const DisplayFacts&) = default;

    void setEdid(std::vector<std::uint8_t> bytes);
};

// What a display-change notice says changed. A bit set; several may come together.
namespace change {
inline constexpr std::uint32_t beginConfiguration = 1u << 0; // a configuration is about to change
inline constexpr std::uint32_t moved = 1u << 1;
inline constexpr std::uint32_t setMain = 1u << 2;
inline constexpr std::uint32_t setMode = 1u << 3;
inline constexpr std::uint32_t added = 1u << 4;
inline constexpr std::uint32_t removed = 1u << 5;
inline constexpr std::uint32_t enabled = 1u << 8;
inline constexpr std::uint32_t disabled = 1u << 9;
inline constexpr std::uint32_t mirror = 1u << 10;
inline constexpr std::uint32_t unmirror = 1u << 11;
inline constexpr std::uint32_t rotated = 1u << 12;
} // namespace change

// One display-reconfiguration notice.
struct DisplayNotice {
    DisplayId display = 0;
    std::uint32_t flags = 0;   // bits of `change`
    friend bool operator==(const DisplayNotice&, const DisplayNotice&) = default;
};

} // namespace vistrel::os
