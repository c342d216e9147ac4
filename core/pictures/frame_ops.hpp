#pragma once
// Frame operations of the capture road: scaling a captured source to the capture size,
// leaving out areas, drawing the pointer in. Pure.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/geometry.hpp"
#include "core/pictures/image_filter.hpp"

namespace vistrel {

// Rows of 32-bit pixels as another owner keeps them (a shared-memory image of the display
// server): `stride` pixels from one row to the next, the top byte of each pixel unused.
struct PixelRows {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

// `source` scaled to w × h: halved by 2 × 2 averages while at least twice too large, then
// bilinear with sample centres aligned; alpha is opaque. An empty source gives a black
// frame.
void scaleInto(const PixelRows& source, Image& target, int w, int h);
void scaleInto(const Image& source, Image& target, int w, int h);

// Blackens `areas` (given in the pixels of a source of `sourceSize`) in a frame scaled from
// that source.
void blackenAreas(Image& frame, Size sourceSize, const std::vector<Rect>& areas);

// Draws `cursor` (premultiplied 0xAARRGGBB) with its top-left at `at` (source pixels) into a
// frame scaled from a source of `sourceSize`.
void drawCursor(Image& frame, Size sourceSize, const Image& cursor, Point at);

} // namespace vistrel
