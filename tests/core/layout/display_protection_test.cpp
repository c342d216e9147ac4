/*
 * Exercises display protection in three parts: filtering layout steps by the settings, limiting
 * how often a restore is tried, and working out the steps that lead back to a saved layout. The
 * filter and the step calculation are called statically with plain values, so their cases don't
 * depend on one another. The retry limiter keeps state between calls, so those tests rely on the
 * order of their calls. Times are passed in as arguments, so a minute can go by without waiting.
 * Expected steps are compared as whole vectors, which makes their order part of the check.
 */
#include <gtest/gtest.h>

#include "core/layout/display_protection.hpp"

using namespace vistrel;
using Op = DisplayLayout::Operation;
using Clock = DisplayProtection::Clock;

namespace {

// Second 0 lies one hour past the clock's epoch, so no test time equals a default-constructed time
// point.
Clock::time_point at(int seconds) { return Clock::time_point{} + std::chrono::hours(1) + std::chrono::seconds(seconds); }

// The cases below refer to these steps by position, so inserting or reordering entries means
// renumbering their kept lists.
const std::vector<Op> kEverything{
    DisplayLayout::StopMirroring{"a"}, DisplayLayout::Rotate{"a", 90},         DisplayLayout::SetMode{"a", {1, 1, false}, {}},
    DisplayLayout::Mirror{"a", "b"},   DisplayLayout::Arrange{{{"a", {0, 0}}}}, DisplayLayout::SetColorProfile{"a", {}},
    DisplayLayout::SetHDR{"a", true},
};

} // namespace

TEST(DisplayProtection, AllowedKeepsTheStepsOfTheAspectsSwitchedOn) {
    // Starts from protection on with all six aspects off, then lets the case switch on what it
    // needs. A case therefore doesn't depend on the default of any aspect.
    auto settings = [](auto change) {
        DisplayProtectionSettings s;
        s.enabled = true;
        s.position = s.resolution = s.rotation = s.mirroring = s.colorProfile = s.hdr = false;
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        DisplayProtectionSettings settings;
        // Must be ascending, because the expected list is built in this order and allowed() has to
        // keep the input order.
        std::vector<std::size_t> kept; // indexes into kEverything
    } cases[] = {
        {"off, every aspect on", [] { DisplayProtectionSettings s; s.colorProfile = s.hdr = true; return s; }(), {}},
        {"position", settings([](auto& s) { s.position = true; }), {4}},
        {"resolution", settings([](auto& s) { s.resolution = true; }), {2}},
        {"rotation", settings([](auto& s) { s.rotation = true; }), {1}},
        {"mirroring: both directions", settings([](auto& s) { s.mirroring = true; }), {0, 3}},
        {"colour profile", settings([](auto& s) { s.colorProfile = true; }), {5}},
        {"hdr", settings([](auto& s) { s.hdr = true; }), {6}},
        {"defaults switched on", [] { DisplayProtectionSettings s; s.enabled = true; return s; }(), {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        std::vector<Op> expected;
        for (auto i : c.kept) expected.push_back(kEverything[i]);
        EXPECT_EQ(DisplayProtection::allowed(kEverything, c.settings), expected) << c.name;
    }
    // Only position on: of rotate, setMode, arrange and setHDR only arrange remains.
    const std::vector<Op> some{kEverything[1], kEverything[2], kEverything[4], kEverything[6]};
    EXPECT_EQ(DisplayProtection::allowed(some, settings([](auto& s) { s.position = true; })), std::vector<Op>{kEverything[4]});
}

TEST(DisplayProtection, ThreeRestoresPerStreak) {
    // One object carries the streak through the whole timeline, so each row depends on the rows
    // before it.
    DisplayProtection::Attempts attempts;
    EXPECT_FALSE(attempts.gaveUp());
    struct Step {
        int second;
        bool tries;
        // Read after shouldTry() for the same second. At second 20 the third try is still granted,
        // yet gaveUp() is already true because no further one is left.
        bool gaveUp;
    } timeline[] = {
        {0, true, false},   {10, true, false}, {20, true, true},
        {30, false, true},  // the fourth in the streak is refused
        {80, false, true},  // 50 s after the fourth: still the same streak
        {141, true, false}, // more than 60 s after the last check: a new streak
    };
    for (const auto& s : timeline) {
        EXPECT_EQ(attempts.shouldTry("a|b", at(s.second)), s.tries) << s.second;
        EXPECT_EQ(attempts.gaveUp(), s.gaveUp) << s.second;
    }
    // Exactly 60 s later is still the same streak.
    DisplayProtection::Attempts edge;
    // Uses up the three tries, the last at second 2. The check at 62 comes 60 s later and is
    // refused; the one at 123 comes 61 s after that and is granted.
    for (int t : {0, 1, 2}) ASSERT_TRUE(edge.shouldTry("a", at(t)));
    EXPECT_FALSE(edge.shouldTry("a", at(62)));
    EXPECT_TRUE(edge.shouldTry("a", at(123)));
}

TEST(DisplayProtection, AnotherSetOrASuccessStartsAgain) {
    DisplayProtection::Attempts attempts;
    for (int t : {0, 1, 2}) ASSERT_TRUE(attempts.shouldTry("a|b", at(t)));
    ASSERT_FALSE(attempts.shouldTry("a|b", at(3)));
    // Only one second after a refusal, so it is the changed key that opens the new streak, not
    // elapsed time. The granted try counts as its first, hence a count of 1.
    EXPECT_TRUE(attempts.shouldTry("a|b|c", at(4)));
    EXPECT_EQ(attempts.count(), 1);

    // Tries two and three of the streak begun at second 4, which bring it to the limit again.
    for (int t : {5, 6}) ASSERT_TRUE(attempts.shouldTry("a|b|c", at(t)));
    ASSERT_TRUE(attempts.gaveUp());
    attempts.succeeded();
    EXPECT_EQ(attempts.count(), 0);
    EXPECT_FALSE(attempts.gaveUp());
    // Same key and one second after the last try, so only succeeded() can have made this try
    // possible.
    EXPECT_TRUE(attempts.shouldTry("a|b|c", at(7)));
}

namespace {

// Builds a display as it currently stands, with the frame given as it appears on the desktop,
// after any turn.
DisplayLayout::Placed shown(std::string key, Rect frame, bool main = false, std::int64_t rotation = 0) {
    DisplayLayout::Placed p;
    p.key = std::move(key);
    p.frame = frame;
    p.isMain = main;
    p.rotation = rotation;
    // The resolution is that of the unturned mode, so a quarter turn swaps the sides: a 1080 ×
    // 1920 frame at 90 degrees gives 1920 × 1080, while 0 and 180 keep the frame's own sides.
    const bool turned = rotation % 180 != 0;
    p.resolution = DisplayResolution{std::int64_t(turned ? frame.height : frame.width),
                                     std::int64_t(turned ? frame.width : frame.height), false};
    // The saved layout captures this rate, and it reappears as the 60 in the expected SetMode
    // step.
    p.refreshRate = 60;
    return p;
}

} // namespace

// An aspect the user lets change counts as it stands now, also in the arrangement it
// shapes: a neighbour moves only when it is not where the saved layout puts it beside the
// display as it is now.
TEST(DisplayProtection, StepsCompareOnlyTheProtectedAspects) {
    // L left of M, R right of M; all 1920 × 1080.
    const std::vector<DisplayLayout::Placed> before{shown("M", {0, 0, 1920, 1080}, true), shown("L", {-1920, 0, 1920, 1080}),
                                                    shown("R", {1920, 0, 1920, 1080})};
    // Every case is compared with this one capture; only the present displays and the settings
    // vary.
    const DisplayLayout saved = DisplayLayout::capture(before);
    DisplayProtectionSettings defaults;
    defaults.enabled = true;
    // Works on a copy, so switching an aspect off for one case leaves the defaults intact for the
    // others.
    auto without = [&](auto change) {
        DisplayProtectionSettings s = defaults;
        change(s);
        return s;
    };
    const auto noResolution = without([](auto& s) { s.resolution = false; });
    const auto noRotation = without([](auto& s) { s.rotation = false; });
    using A = DisplayLayout::Arrange;
    struct Case {
        const char* name;
        std::vector<DisplayLayout::Placed> now;
        DisplayProtectionSettings settings;
        // An Arrange lists all three displays, including those that stay put. Places follow from
        // touching edges: with L now 1680 wide, its right edge meets M at 0 when its origin is
        // -1680; with M now 1280 wide, R starts at 1280.
        std::vector<Op> expected;
    } cases[] = {
        {"R smaller, resolution off: R's left edge still touches M",
         {shown("M", {0, 0, 1920, 1080}, true), shown("L", {-1920, 0, 1920, 1080}), shown("R", {1920, 0, 1280, 720})},
         noResolution,
         {}},
        {"L smaller, resolution off: L is put back against M at its new size",
         {shown("M", {0, 0, 1920, 1080}, true), shown("L", {-1920, 0, 1680, 1050}), shown("R", {1920, 0, 1920, 1080})},
         noResolution,
         {A{{{"M", {0, 0}}, {"L", {-1680, 0}}, {"R", {1920, 0}}}}}},
        {"M smaller, resolution off: R follows M's right edge",
         {shown("M", {0, 0, 1280, 720}, true), shown("L", {-1920, 0, 1920, 1080}), shown("R", {1920, 0, 1920, 1080})},
         noResolution,
         {A{{{"M", {0, 0}}, {"L", {-1920, 0}}, {"R", {1280, 0}}}}}},
        {"R smaller and moved, resolution off: the move comes back",
         {shown("M", {0, 0, 1920, 1080}, true), shown("L", {-1920, 0, 1920, 1080}), shown("R", {1920, 300, 1280, 720})},
         noResolution,
         {A{{{"M", {0, 0}}, {"L", {-1920, 0}}, {"R", {1920, 0}}}}}},
        {"L smaller, resolution on: the mode and the place at the saved size",
         {shown("M", {0, 0, 1920, 1080}, true), shown("L", {-1920, 0, 1680, 1050}), shown("R", {1920, 0, 1920, 1080})},
         defaults,
         {DisplayLayout::SetMode{"L", {1920, 1080, false}, 60}, A{{{"M", {0, 0}}, {"L", {-1920, 0}}, {"R", {1920, 0}}}}}},
        {"R turned, rotation off: R's left edge still touches M",
         {shown("M", {0, 0, 1920, 1080}, true), shown("L", {-1920, 0, 1920, 1080}), shown("R", {1920, 0, 1080, 1920}, false, 90)},
         noRotation,
         {}},
        {"L turned, rotation and resolution off: L is put back against M as it stands",
         {shown("M", {0, 0, 1920, 1080}, true), shown("L", {-1920, 0, 1080, 1920}, false, 90), shown("R", {1920, 0, 1920, 1080})},
         without([](auto& s) { s.rotation = s.resolution = false; }),
         {A{{{"M", {0, 0}}, {"L", {-1080, 0}}, {"R", {1920, 0}}}}}},
        {"R mirrors M, mirroring off: R has no place of its own",
         {shown("M", {0, 0, 1920, 1080}, true), shown("L", {-1920, 0, 1920, 1080}),
          [] { auto r = shown("R", {0, 0, 1920, 1080}); r.mirrorOf = "M"; return r; }()},
         without([](auto& s) { s.mirroring = false; }),
         {}},
        {"protection off", {shown("M", {0, 0, 1920, 1080}, true), shown("L", {-1920, 500, 1920, 1080}), shown("R", {1920, 0, 1920, 1080})},
         DisplayProtectionSettings{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayProtection::steps(saved, c.now, c.settings), c.expected) << c.name;
}
