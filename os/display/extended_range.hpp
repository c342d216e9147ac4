#pragma once
// Extended dynamic range: panels that can show white brighter than ordinary (SDR) white.
// The system opens that headroom while extended-range content is on screen; the program
// shows such content through surfaces it asks for here. X11 reports no headroom, so there
// the whole concern is absent; `sim` has it where the rig gives a display "edrHeadroom".

#include <memory>
#include <optional>

#include "core/common/geometry.hpp"
#include "os/display/types.hpp"

namespace vistrel::os {

// A borderless, click-through surface above everything, filled with one extended-range
// grey level (1 = SDR white). A multiplying surface multiplies what lies under it by its
// level. It is gone when the object is destroyed.
class ExtendedRangeSurface {
public:
    virtual ~ExtendedRangeSurface() = default;
    virtual void setFrame(const Rect& frame) = 0;
    virtual void setValue(double value) = 0;
};

class ExtendedRange {
public:
    virtual ~ExtendedRange() = default;
    // The most an online display could show above SDR white (1 = no headroom); nothing when
    // the display has no screen now.
    virtual std::optional<double> potentialHeadroom(DisplayId id) = 0;
    // What it shows now (above 1 only while extended-range content is on it); nothing when
    // the display has no screen now.
    virtual std::optional<double> currentHeadroom(DisplayId id) = 0;
    // A surface over `frame` (global points) at `value`; nullptr when none can be made.
    virtual std::unique_ptr<ExtendedRangeSurface> makeSurface(const Rect& frame, double value, bool multiply) = 0;
};

} // namespace vistrel::os
