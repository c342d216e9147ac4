#pragma once
// The pure geometry of the drag-and-drop arrangement editor: snapping a dragged display
// to the edges and centres of the others, attaching a dropped display to the nearest free
// place that touches another, the canvas mapping, and the origins a drop hands on. Global
// display points throughout (main display's top-left at (0, 0), y downward).

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/common/geometry.hpp"

namespace vistrel::ArrangementGeometry {

// One snapping line: vertical at an x position, else horizontal at a y position.
struct Guide {
    bool vertical = false;
    double position = 0;
    friend bool operator==(const Guide&, const Guide&) = default;
};

struct Snapped {
    Point origin;
    std::vector<Guide> guides; // x guide first, then y guide
    friend bool operator==(const Snapped&, const Snapped&) = default;
};

// The smallest rectangle holding every frame; the zero rectangle for none.
Rect unionOf(const std::vector<Rect>& frames);

// The frame's origin moved so that its nearest line (left, centre, right; top, middle,
// bottom) lies on a line of another frame within `tolerance`, per axis independently.
Snapped snap(const Rect& frame, const std::vector<Rect>& others, double tolerance);

// The frame moved to the nearest place beside another frame (at least 1 point of shared
// edge) that overlaps none of the others; unchanged when there are no others or no such
// place.
Rect attach(const Rect& frame, const std::vector<Rect>& others);

// How global points map to a canvas of `canvas` size: p × scale + offset.
struct CanvasMapping {
    double scale = 1;
    Point offset;
    Rect bounds; // the global area shown: the frames' union with a margin

    Point toCanvas(Point p) const { return {p.x * scale + offset.x, p.y * scale + offset.y}; }
    friend bool operator==(const CanvasMapping&, const CanvasMapping&) = default;
};
// The frames' union, widened by 400 points left and right and 300 at top and bottom,
// centred in the canvas at the largest scale that fits.
CanvasMapping mapping(const std::vector<Rect>& frames, Size canvas);

// One display the editor shows (mirrors are left out before).
struct Tile {
    std::uint32_t id = 0;
    Rect bounds;
    bool isMain = false;
};

// The origins a drop of `dragged` at `droppedOrigin` asks for: the dropped frame, on the
// nearest whole point, attached to the others (or left where it meets one corner to
// corner without covering any), every origin shifted so that the main display stands at
// (0, 0). None when nothing would change (no other display, no main display, or the
// dragged display ends where it stands).
std::optional<std::map<std::uint32_t, Point>> dropOrigins(const std::vector<Tile>& tiles, std::uint32_t dragged,
                                                          Point droppedOrigin);

} // namespace vistrel::ArrangementGeometry
