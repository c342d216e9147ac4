#pragma once
// One connected display as last read from the system. Rebuilt at every display change by
// the display registry (services/displays/display_manager.hpp), never stored.

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/geometry.hpp"
#include "core/displays/display_id.hpp"
#include "core/model/display_identity.hpp"

namespace vistrel {

struct DisplayInfo {
    // The system's display identifier, valid while the display is online.
    DisplayId id = 0;
    // The display key for this refresh (DisplayIdentity::keys over the online displays).
    std::string key;
    DisplayIdentity identity;
    DisplayKind kind = DisplayKind::external;
    // The display's name as the system presents it.
    std::string systemName;
    bool isMain = false;
    // Global points: the main display's top-left corner is (0, 0), y grows downward.
    Rect bounds;
    // Whole degrees clockwise.
    int rotation = 0;
    // The display this one mirrors.
    std::optional<DisplayId> mirrorOf;
    // The system's own panel brightness control works for this display (a backlight).
    bool hasAppleBrightness = false;

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// A rotation as the system reports it, to whole degrees: nearest integer, halves away from
// zero (89.6 gives 90). A value that is not finite gives 0.
int roundedRotation(double degrees);

} // namespace vistrel
