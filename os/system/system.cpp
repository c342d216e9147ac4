/*
 * Maps each system event to a fixed text equal to its enumerator's name; a value outside the
 * enumeration gives "unknown".
 */
#include "os/system/system_events.hpp"

#include <string_view>

namespace vistrel::os {

std::string_view systemEventName(SystemEvent event) {
    // Without a default case, a compiler can warn when a new enumerator has no text.
    switch (event) {
    case SystemEvent::willSleep: return "willSleep";
    case SystemEvent::didWake: return "didWake";
    case SystemEvent::screensDidSleep: return "screensDidSleep";
    case SystemEvent::screensDidWake: return "screensDidWake";
    case SystemEvent::powerSourceChanged: return "powerSourceChanged";
    case SystemEvent::thermalStateChanged: return "thermalStateChanged";
    }
    return "unknown";
}

} // namespace vistrel::os
