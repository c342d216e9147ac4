#pragma once
// What a capture session asks of the stream controller (which implements it): where this
// program's picture windows are, so that a display capture that would see them leaves them
// out.

#include <vector>

#include "core/common/geometry.hpp"

namespace vistrel {

class OwnPictureWindows {
public:
    virtual ~OwnPictureWindows() = default;

    // Frames of every picture window of this program, in global points.
    virtual std::vector<Rect> pictureWindowFrames() const = 0;
};

} // namespace vistrel
