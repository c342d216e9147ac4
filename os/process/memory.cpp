/*
 * Trims the glibc heap, doing nothing on other C libraries, and reads the resident size from
 * /proc.
 */
#include "os/process/memory.hpp"

#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vistrel::os {

void releaseFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::optional<double> residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // stod() skips the padding and stops at the unit: "VmRSS: 20480 kB" gives 20480 / 1024 = 20.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return std::nullopt;
}

} // namespace vistrel::os
