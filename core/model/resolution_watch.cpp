/*
 * Compares each new set of display sizes with the previous one and names a display only when
 * exactly one changed unannounced. An expectation is used up by the change it matches, so a second
 * change needs its own `expect`.
 */
#include "core/model/resolution_watch.hpp"

#include <vector>

namespace vistrel {

void ResolutionWatch::expect(Size size, const std::string& key, TimePoint at) {
    expected_[key] = Expectation{size, at};
}

std::optional<std::string> ResolutionWatch::source(const std::map<std::string, Size>& sizes, TimePoint now) {
    // An expectation exactly one lifetime old is gone; one stamped in the future stays.
    for (auto it = expected_.begin(); it != expected_.end();) {
        if (now - it->second.at < expectationLifetime) ++it;
        else it = expected_.erase(it);
    }

    std::vector<std::string> changedElsewhere;
    for (const auto& [key, size] : sizes) {
        auto known = known_.find(key);
        if (known == known_.end() || known->second == size) continue;
        auto expectation = expected_.find(key);
        if (expectation != expected_.end() && expectation->second.size == size) {
            expected_.erase(expectation);
            continue;
        }
        changedElsewhere.push_back(key);
    }

    // Replacing the whole map forgets displays absent from `sizes`, so one that comes back later
    // counts as new, not changed.
    known_ = sizes;
    if (changedElsewhere.size() == 1) return changedElsewhere.front();
    return std::nullopt;
}

} // namespace vistrel
