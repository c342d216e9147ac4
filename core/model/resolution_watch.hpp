#pragma once
// Tells a resolution change somebody else made from one this program announced.
// The owner feeds it every display's current size after each display change and
// announces its own changes beforehand with `expect`.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "core/common/geometry.hpp"

namespace vistrel {

class ResolutionWatch {
public:
    // Any clock works as long as `expect` and `source` use the same one.
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    struct Expectation {
        Size size;
        TimePoint at;
        friend bool operator==(const Expectation&, const Expectation&) = default;
    };

    static constexpr std::chrono::seconds expectationLifetime{10};

    ResolutionWatch() = default;

    // The display with this key is about to take this size; replaces an earlier expectation.
    void expect(Size size, const std::string& key, TimePoint at);

    // Takes the current size of every connected display; answers the key of the one
    // display whose size changed unannounced, or nothing (none or several did).
    std::optional<std::string> source(const std::map<std::string, Size>& sizes, TimePoint now);

    const std::map<std::string, Size>& known() const { return known_; }
    const std::map<std::string, Expectation>& expected() const { return expected_; }

private:
    std::map<std::string, Size> known_;
    std::map<std::string, Expectation> expected_;
};

} // namespace vistrel
