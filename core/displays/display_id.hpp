#pragma once
// The system's identifier of a display, as every layer names it. On X11 the RandR output
// id; in `sim` the rig's id. Valid while the display is connected.

#include <cstdint>

namespace vistrel {

using DisplayId = std::uint32_t;

} // namespace vistrel
