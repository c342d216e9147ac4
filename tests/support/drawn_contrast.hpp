#pragma once
// How well what a widget drew stands out: the highest contrast any pixel of an area has
// against the background it was drawn on. Antialiasing only lowers a pixel's contrast, so
// the best pixel of a text or a symbol is its ink.

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>

#include "ui/common/tones.hpp"

namespace vistrel::test {

inline double drawnContrast(const QImage& image, const QRect& area, const QColor& background) {
    double best = 1.0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    return best;
}

inline double drawnContrast(const QImage& image, const QColor& background) {
    return drawnContrast(image, image.rect(), background);
}

} // namespace vistrel::test
