#include "core/layout/display_protection.hpp"

#include <map>
#include <type_traits>

namespace vistrel {

namespace {

bool aspectOn(const DisplayLayout::Operation& operation, const DisplayProtectionSettings& s) {
    return std::visit(
        [&](const auto& step) {
            using T = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<T, DisplayLayout::StopMirroring> || std::is_same_v<T, DisplayLayout::Mirror>)
                return s.mirroring;
            else if constexpr (std::is_same_v<T, DisplayLayout::Rotate>)
                return s.rotation;
            else if constexpr (std::is_same_v<T, DisplayLayout::SetMode>)
                return s.resolution;
            else if constexpr (std::is_same_v<T, DisplayLayout::Arrange>)
                return s.position;
            else if constexpr (std::is_same_v<T, DisplayLayout::SetColorProfile>)
                return s.colorProfile;
            else
                return s.hdr;
        },
        operation);
}

} // namespace

std::vector<DisplayLayout::Operation> DisplayProtection::allowed(const std::vector<DisplayLayout::Operation>& operations,
                                                                 const DisplayProtectionSettings& settings) {
    std::vector<DisplayLayout::Operation> kept;
    if (!settings.enabled) return kept;
    for (const auto& op : operations)
        if (aspectOn(op, settings)) kept.push_back(op);
    return kept;
}

std::vector<DisplayLayout::Operation> DisplayProtection::steps(const DisplayLayout& saved,
                                                               const std::vector<DisplayLayout::Placed>& live,
                                                               const DisplayProtectionSettings& settings) {
    if (!settings.enabled) return {};
    std::map<std::string, const DisplayLayout::Placed*> index;
    for (const auto& p : live) index.emplace(p.key, &p); // the first of a repeated key, as operations() takes it
    // The layout to compare with: the saved one, with the live value of each unprotected
    // aspect that shapes the arrangement. Colour profile and HDR move nothing; their steps
    // are left to the filter below.
    DisplayLayout wanted = saved;
    for (auto& item : wanted.items) {
        auto found = index.find(item.key);
        if (found == index.end()) continue;
        const DisplayLayout::Placed& now = *found->second;
        if (!settings.rotation) item.rotation = now.rotation;
        if (!settings.resolution) {
            // No saved mode: no mode step, and the arrangement is worked out from the size
            // the display has now.
            item.resolution.reset();
            item.refreshRate.reset();
        }
        if (!settings.mirroring && item.mirrorOf != now.mirrorOf) {
            // A display that mirrors now has no place of its own (the displays placed
            // beside it are left where they are); one that stopped has no saved place.
            item.mirrorOf = now.mirrorOf;
            if (now.mirrorOf) item.anchor.reset();
        }
    }
    return allowed(wanted.operations(live), settings);
}

bool DisplayProtection::Attempts::shouldTry(const std::string& signature, Clock::time_point now) {
    if (signature != signature_ || !last_ || now - *last_ > streakGap) {
        signature_ = signature;
        count_ = 0;
    }
    last_ = now;
    if (count_ < maximumAttempts) {
        ++count_;
        return true;
    }
    return false;
}

} // namespace vistrel
