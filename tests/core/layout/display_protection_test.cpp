#include <gtest/gtest.h>

#include "core/layout/display_protection.hpp"

using namespace vistrel;
using Op = DisplayLayout::Operation;
using Clock = DisplayProtection::Clock;

namespace {

Clock::time_point at(int seconds) { return Clock::time_point{} + std::chrono::hours(1) + std::chrono::seconds(seconds); }

const std::vector<Op> kEverything{
    DisplayLayout::StopMirroring{"a"}, DisplayLayout::Rotate{"a", 90},         DisplayLayout::SetMode{"a", {1, 1, false}, {}},
    DisplayLayout::Mirror{"a", "b"},   DisplayLayout::Arrange{{{"a", {0, 0}}}}, DisplayLayout::SetColorProfile{"a", {}},
    DisplayLayout::SetHDR{"a", true},
};

} // namespace

TEST(DisplayProtection, AllowedKeepsTheStepsOfTheAspectsSwitchedOn) {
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
    DisplayProtection::Attempts attempts;
    EXPECT_FALSE(attempts.gaveUp());
    struct Step {
        int second;
        bool tries;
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
    for (int t : {0, 1, 2}) ASSERT_TRUE(edge.shouldTry("a", at(t)));
    EXPECT_FALSE(edge.shouldTry("a", at(62)));
    EXPECT_TRUE(edge.shouldTry("a", at(123)));
}

TEST(DisplayProtection, AnotherSetOrASuccessStartsAgain) {
    DisplayProtection::Attempts attempts;
    for (int t : {0, 1, 2}) ASSERT_TRUE(attempts.shouldTry("a|b", at(t)));
    ASSERT_FALSE(attempts.shouldTry("a|b", at(3)));
    EXPECT_TRUE(attempts.shouldTry("a|b|c", at(4)));
    EXPECT_EQ(attempts.count(), 1);

    for (int t : {5, 6}) ASSERT_TRUE(attempts.shouldTry("a|b|c", at(t)));
    ASSERT_TRUE(attempts.gaveUp());
    attempts.succeeded();
    EXPECT_EQ(attempts.count(), 0);
    EXPECT_FALSE(attempts.gaveUp());
    EXPECT_TRUE(attempts.shouldTry("a|b|c", at(7)));
}
