#pragma once
// The bootstrap of the display services: starts every service once, in the fixed order
// that decides the order of the display-change handlers, after safe mode is decided, and
// hands the safety service its activity check and panic action.

#include <functional>

namespace vistrel {

class Displays {
public:
    Displays() = delete;

    // True from the first step of start() on; links arriving earlier wait for it.
    static bool isStarted();
    // Runs once per process (later calls return at once). Main thread only.
    static void start();

    // Whether Shift is held at this moment; the application installs a query of the
    // window system (services know no keyboard). Without one, Shift counts as not held.
    static void setShiftQuery(std::function<bool()> query);

    // The check handed to the safety service: is anything revertible applied now?
    static bool somethingApplied();
    // The action handed to the safety service: drop everything kept applied.
    static void dropEverythingApplied();
};

} // namespace vistrel
