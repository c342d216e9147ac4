#pragma once
// Session-wide events: sleep and wake of the machine and of the screens, power source,
// thermal state.

#include <functional>
#include <string_view>

#include "os/display/subscription.hpp"

namespace vistrel::os {

enum class SystemEvent {
    willSleep,          // the machine is about to sleep
    didWake,            // the machine woke from sleep
    screensDidSleep,    // the screens went dark (screen saver, DPMS off)
    screensDidWake,     // the screens came back
    powerSourceChanged, // battery/AC or level changed
    thermalStateChanged, // the machine got hotter or cooler (os::Power::thermalState)
};

class SystemEvents {
public:
    virtual ~SystemEvents() = default;
    // Delivered on the main thread (see subscription.hpp); empty Subscription when the
    // system offers none.
    virtual Subscription observe(std::function<void(SystemEvent)> listener) = 0;
};

} // namespace vistrel::os
