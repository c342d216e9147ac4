#pragma once
// The numbers a picture window needs from a picture's crop, rotation, flips and scaling:
// the shown part of the frame, the aspect of what is shown, where the picture sits in its
// window, its transform and the pixel size at which the source is captured. Pure.

#include <vector>

#include "core/common/geometry.hpp"
#include "core/pictures/stream_config.hpp"

namespace vistrel {

// A 2D affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool operator==(const AffineTransform&) const = default;
};

namespace StreamGeometry {

// The crop as a unit rectangle with a bottom-left origin (the crop turned upside down).
Rect contentsRect(const UnitRect& crop);

// Width ÷ height of the shown picture: the cropped source, sides swapped by a quarter turn;
// 1 when the cropped region has no area.
double aspect(Size sourceSize, const UnitRect& crop, int rotation);

// The picture's rectangle in a container of `container` size, centred; `fill` overflows.
// (0, 0, W, H) when the aspect or the container is not positive.
Rect frame(double aspect, Size container, StreamConfig::Scaling scaling);

// Flip about the centre, then turn clockwise on screen by `rotation` degrees, expressed in
// a coordinate system whose y grows upward (the angle is −rotation).
AffineTransform transform(int rotation, bool flipHorizontal, bool flipVertical);

// Pixels to capture the whole source with: enough that the crop still has as many pixels
// as the window shows along its longest side, never more than the source, each side at
// least 2 (a 0 × 0 source gives 2 × 2).
Size captureSize(Size shown, double scale, const UnitRect& crop, Size sourcePixels);

// x0, y0 ≥ 0, x1, y1 ≤ 1, both sides at least 0.02; false for any NaN.
bool isUsable(const UnitRect& crop);

bool isHalfTurnMultiple(int rotation);

// The first place of a floating picture: the bottom-right corner of the main screen's
// visible area (top-left origin), 24 points from its edges, a third of its width but at most
// 480 points wide, at the picture's aspect.
Rect floatingFrame(const Rect& visible, double aspect);

// How far each further floating picture steps up and to the left of the one it would cover.
inline constexpr double kCascadeStep = 32;

// Where a new floating picture goes when `others` are the frames of the floating pictures
// already shown: `first` (its corner frame), moved up and to the left by kCascadeStep for as
// long as another picture's bottom-right corner is (within half a step) where its own would
// be, so that a new picture never hides one shown before. A frame that would leave
// `visible` goes back to `first`.
Rect cascadeFrame(const Rect& first, const std::vector<Rect>& others, const Rect& visible);

// Whether a capture running at `captured` width should restart for a window now needing
// `needed`: only a change of more than a quarter of the current width counts.
bool needsRestart(double capturedWidth, double neededWidth);

} // namespace StreamGeometry
} // namespace vistrel
