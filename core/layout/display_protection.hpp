#pragma once
// Layout protection: which restoring steps the user lets through, and the retry record
// that stops restoring after three restores in a quick streak (the system sometimes undoes
// a restore at once, and fighting it forever would make the displays flicker).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/layout/display_layout.hpp"
#include "core/records/display_protection_settings.hpp"

namespace vistrel {

struct DisplayProtection {
    DisplayProtection() = delete;

    static constexpr std::int64_t maximumAttempts = 3;
    // Checks further apart than this start a new streak.
    static constexpr std::chrono::seconds streakGap{60};

    // The steps whose aspect the settings switch on, in the given order; none while
    // protection is off.
    static std::vector<DisplayLayout::Operation> allowed(const std::vector<DisplayLayout::Operation>& operations,
                                                         const DisplayProtectionSettings& settings);

    // What a protection check puts back: the steps that bring `live` to `saved`, compared
    // only in the aspects the settings protect. An aspect that is off counts as it stands
    // now, also where it shapes the arrangement: positions are those the saved layout gives
    // the displays at their present sizes, turns and mirrors, so a mode another program was
    // allowed to change moves a neighbour only when the neighbour no longer sits where the
    // saved layout puts it. None while protection is off.
    static std::vector<DisplayLayout::Operation> steps(const DisplayLayout& saved,
                                                       const std::vector<DisplayLayout::Placed>& live,
                                                       const DisplayProtectionSettings& settings);

    using Clock = std::chrono::steady_clock;

    class Attempts {
    public:
        // Called by every check that found steps to apply: a new streak begins for another
        // display set or after more than 60 s since the last such check; true while fewer
        // than three restores ran in the streak (and counts this one).
        bool shouldTry(const std::string& signature, Clock::time_point now);
        // A check found nothing to restore: the count starts again.
        void succeeded() { count_ = 0; }
        bool gaveUp() const { return count_ > maximumAttempts - 1; }
        std::int64_t count() const { return count_; }

        friend bool operator==(const Attempts&, const Attempts&) = default;

    private:
        std::string signature_;
        std::int64_t count_ = 0;
        std::optional<Clock::time_point> last_; // none: the distant past
    };
};

} // namespace vistrel
