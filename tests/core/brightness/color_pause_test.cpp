/*
 * Feeds ColorPause sequences of HDR, night light and True Tone states and checks which switch
 * instructions come back. An empty field leaves that setting alone, false turns it off and true
 * gives it back. The object remembers what it paused, so each expectation depends on the updates
 * before it.
 */
#include <gtest/gtest.h>

#include "core/brightness/color_pause.hpp"

using namespace vistrel;
using I = ColorPause::Instructions;

TEST(ColorPause, PausesWhatIsOnAndGivesBackWhatItPaused) {
    ColorPause pause;
    EXPECT_EQ(pause.update(true, true, false), (I{false, std::nullopt}));
    EXPECT_TRUE(pause.pausedNightShift);
    EXPECT_FALSE(pause.pausedTrueTone);
    EXPECT_EQ(pause.update(true, true, false), I{}) << "repeated changes while HDR shows change nothing";
    EXPECT_EQ(pause.update(true, true, true), (I{std::nullopt, false})) << "night light is already paused";
    EXPECT_EQ(pause.update(false, false, false), (I{true, true}));
    EXPECT_EQ(pause, ColorPause{});
    EXPECT_EQ(pause.update(false, true, true), I{}) << "nothing paused, nothing to give back";
}

TEST(ColorPause, WhatTheUserSwitchedOffStaysOff) {
    ColorPause pause;
    EXPECT_EQ(pause.update(true, false, true), (I{std::nullopt, false}));
    EXPECT_EQ(pause.update(false, false, false), (I{std::nullopt, true})) << "night light was off before HDR";
}
