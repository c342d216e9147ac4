#pragma once
// Frame operations of the capture road: scaling a captured source to the capture size,
// leaving out areas, drawing the pointer in. Pure.

#include <vector>

#include "core/common/geometry.hpp"
#include "core/pictures/image_filter.hpp"

namespace vistrel {

// `source` scaled to w × h: halved by 2 × 2 averages while at least twice too large, then
// bilinear with sample centres aligned. An empty source gives a black frame.
void scaleInto(const Image& source, Image& target, int w, int h);

// Blackens `areas` (given in the pixels of a source of `sourceSize`) in a frame scaled from
// that source.
void blackenAreas(Image& frame, Size sourceSize, const std::vector<Rect>& areas);

// Draws `cursor` (premultiplied 0xAARRGGBB) with its top-left at `at` (source pixels) into a
// frame scaled from a source of `sourceSize`.
void drawCursor(Image& frame, Size sourceSize, const Image& cursor, Point at);

} // namespace vistrel
