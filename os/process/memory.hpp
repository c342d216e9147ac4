#pragma once
// The process's own memory.

#include <optional>

namespace vistrel::os {

// Hands the heap's free pages back to the system (glibc keeps freed memory for reuse: after
// a burst of large buffers, such as the frames of a picture, the resident size would stay at
// its peak). Cheap enough for after a burst, not for every turn of the loop.
void releaseFreeMemory();

// The resident size in MiB; nothing when it cannot be read.
std::optional<double> residentMiB();

} // namespace vistrel::os
