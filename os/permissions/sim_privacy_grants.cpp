/*
 * Answers from maps that hold only what was set or counted, so a missing key means the default:
 * granted, not given on request, a count of zero or no windows. request() writes the same map that
 * isGranted() reads, so an accessibility grant given there opens the window lists at once.
 */
#include "os/permissions/sim_privacy_grants.hpp"

namespace vistrel::os::sim {

namespace {
template <typename Map, typename Value>
Value lookup(const Map& map, Grant grant, Value fallback) {
    const auto it = map.find(grant);
    return it == map.end() ? fallback : it->second;
}
} // namespace

bool SimPrivacyGrants::isGranted(Grant grant) const { return lookup(granted_, grant, true); }

bool SimPrivacyGrants::request(Grant grant) {
    ++requests_[grant];
    if (lookup(grantOnRequest_, grant, false)) {
        granted_[grant] = true;
    }
    // True as well when the grant was already in place and the request changed nothing.
    return isGranted(grant);
}

bool SimPrivacyGrants::openSettings(Grant grant) {
    ++settingsOpened_[grant];
    return true;
}

std::vector<WindowDescription> SimPrivacyGrants::windows(int process) const {
    if (!isGranted(Grant::accessibility)) {
        return {};
    }
    const auto it = windows_.find(process);
    return it == windows_.end() ? std::vector<WindowDescription>{} : it->second;
}

int SimPrivacyGrants::requestCount(Grant grant) const { return lookup(requests_, grant, 0); }

int SimPrivacyGrants::settingsOpenedCount(Grant grant) const { return lookup(settingsOpened_, grant, 0); }

} // namespace vistrel::os::sim
