#pragma once
// Making the application object connects to the windowing system. When that fails (no X
// display: DISPLAY unset, or naming a server that does not answer) Qt ends the process
// with an abort and a page of plugin diagnostics. The guard turns that into one line on
// stderr and exit status 1. It is meant to live only while the application object is
// made: Qt's messages from that time are held and passed on when it goes.

#include <string>

namespace vistrel {

class PlatformStartGuard {
public:
    PlatformStartGuard();
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

    // The line printed for a windowing system that did not start (no line feed).
    static std::string failureLine();
};

} // namespace vistrel
