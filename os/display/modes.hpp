#pragma once
// Display modes. Two sources: the "rich" one (every mode with its flags: HiDPI, variable
// rate, ...) that a backend may lack entirely, and the public list that every backend has.
// Both answer the program's own mode type. On X11: number = RandR mode id, points = pixels,
// HiDPI false, native = the output's preferred mode, 8 bits per sample. Refresh rates are
// finite.

#include <optional>
#include <vector>

#include "core/model/display_modes.hpp"
#include "os/display/types.hpp"

namespace vistrel::os {

class Modes {
public:
    virtual ~Modes() = default;

    // The rich source exists at all (on the system, not per display). When false,
    // richModes() always answers nothing and callers use publicModes().
    virtual bool hasRichModes() = 0;

    // The display's modes from the rich source, in the source's order; nothing when the
    // source is missing or the query fails for this display.
    virtual std::optional<std::vector<DisplayModeInfo>> richModes(DisplayId id) = 0;

    // The display's modes from the public list, in the system's order; empty when unknown.
    virtual std::vector<DisplayModeInfo> publicModes(DisplayId id) = 0;

    // The number of the mode the display shows now; nothing when unknown or switched off.
    virtual std::optional<std::int64_t> currentMode(DisplayId id) = 0;
};

} // namespace vistrel::os
