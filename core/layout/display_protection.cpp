#include "core/layout/display_protection.hpp"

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
