#pragma once
// A saved arrangement of one set of displays: where each display sits relative to
// another, what it mirrors, its rotation, mode, colour profile and HDR preference. The
// set is named by its display-set signature (the sorted display keys joined with "|").
//
// Pure value logic: capture a layout from a live snapshot, compute the absolute origins
// its anchors describe, and the ordered steps that bring a live snapshot back to it. The
// layout guard (services/layout) saves, loads and applies layouts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/common/geometry.hpp"
#include "core/common/json.hpp"
#include "core/model/display_modes.hpp"

namespace vistrel {

struct DisplayLayout {
    // The side of the reference display on which a display sits. Global coordinates: the
    // main display's top-left corner at (0, 0), y growing downward.
    enum class Edge { left, right, above, below };

    struct Anchor {
        std::string to; // key of the reference display
        Edge edge = Edge::right;
        // left/right: (own top − reference top) ÷ reference height; above/below: (own left
        // − reference left) ÷ reference width. May be negative or beyond 1.
        double offset = 0;

        friend bool operator==(const Anchor&, const Anchor&) = default;
        json::Json toJson() const;
        static std::optional<Anchor> fromJson(const json::Json& value);
    };

    struct Item {
        std::string key;
        std::optional<Anchor> anchor;          // none for the root and for mirrors
        std::int64_t rotation = 0;             // degrees
        std::optional<std::string> mirrorOf;   // key of the display it mirrors
        std::optional<DisplayResolution> resolution;
        std::optional<std::int64_t> refreshRate; // whole Hz
        std::optional<std::string> colorProfile; // file path
        std::optional<bool> hdr;               // none for a display without HDR modes

        friend bool operator==(const Item&, const Item&) = default;
        // Absent values are left out, never written as null.
        json::Json toJson() const;
        // "key" and "rotation" required; a missing or null optional reads as absent; a
        // present value of the wrong type makes the item unreadable.
        static std::optional<Item> fromJson(const json::Json& value);
    };

    // One connected display as it stands now; never stored.
    struct Placed {
        std::string key;
        Rect frame;                            // global points
        bool isMain = false;
        std::int64_t rotation = 0;
        std::optional<std::string> mirrorOf;
        std::optional<DisplayResolution> resolution;
        std::optional<std::int64_t> refreshRate;
        std::optional<std::string> colorProfile;
        std::optional<bool> hdr;

        friend bool operator==(const Placed&, const Placed&) = default;
    };

    // The restoring steps, in the order the kinds are applied phase by phase.
    struct StopMirroring {
        std::string key;
        friend bool operator==(const StopMirroring&, const StopMirroring&) = default;
    };
    struct Rotate {
        std::string key;
        std::int64_t degrees = 0;
        friend bool operator==(const Rotate&, const Rotate&) = default;
    };
    struct SetMode {
        std::string key;
        DisplayResolution resolution;
        std::optional<std::int64_t> refreshRate;
        friend bool operator==(const SetMode&, const SetMode&) = default;
    };
    struct Mirror {
        std::string key;
        std::string of;
        friend bool operator==(const Mirror&, const Mirror&) = default;
    };
    // Every display of the map moves to its origin; the main display's is (0, 0).
    struct Arrange {
        std::map<std::string, Point> origins;
        friend bool operator==(const Arrange&, const Arrange&) = default;
    };
    // No path: the assignment is removed.
    struct SetColorProfile {
        std::string key;
        std::optional<std::string> path;
        friend bool operator==(const SetColorProfile&, const SetColorProfile&) = default;
    };
    struct SetHDR {
        std::string key;
        bool on = false;
        friend bool operator==(const SetHDR&, const SetHDR&) = default;
    };
    using Operation = std::variant<StopMirroring, Rotate, SetMode, Mirror, Arrange, SetColorProfile, SetHDR>;

    // The root (main display) first, then the displays in the order they were anchored,
    // then the mirroring displays.
    std::vector<Item> items;

    friend bool operator==(const DisplayLayout&, const DisplayLayout&) = default;

    // Sorted in byte order, duplicates kept, joined with "|"; "" for no keys.
    static std::string signature(std::vector<std::string> keys);
    // The signature of the items' keys: the layout's storage key.
    std::string signature() const;
    // The first item with neither an anchor nor a mirror target.
    std::optional<std::string> mainKey() const;

    // The layout of a live snapshot, listed in the registry's order.
    static DisplayLayout capture(const std::vector<Placed>& placed);
    // Where `frame` sits relative to `reference`: the touching side when they share an
    // edge; otherwise none when `touching`, else the side of the larger gap.
    static std::optional<Anchor> anchor(const Rect& frame, const Rect& reference, const std::string& key,
                                        bool touching);

    // Absolute origins of the layout's displays for the sizes they will have, the main
    // display at (0, 0), rounded to whole points. An item whose anchor chain does not reach
    // the main display, or whose origin would not fit the system's 32-bit coordinates, gets
    // none.
    std::map<std::string, Point> origins(const std::map<std::string, Size>& sizes) const;
    // The steps that bring `live` back to this layout; none when the live set of displays
    // is another.
    std::vector<Operation> operations(const std::vector<Placed>& live) const;

    json::Json toJson() const;
    // Unreadable (nothing) when "items" is missing or any item is unreadable.
    static std::optional<DisplayLayout> fromJson(const json::Json& value);
};

inline constexpr json::NameTable<DisplayLayout::Edge, 4> kDisplayLayoutEdgeNames{{
    {DisplayLayout::Edge::left, "left"},
    {DisplayLayout::Edge::right, "right"},
    {DisplayLayout::Edge::above, "above"},
    {DisplayLayout::Edge::below, "below"},
}};

std::string_view rawValue(DisplayLayout::Edge edge);

} // namespace vistrel
