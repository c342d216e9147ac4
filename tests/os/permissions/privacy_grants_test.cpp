/*
 * Tests which windows count as visible, how the front program's window frame is found, and how the
 * simulated grants behave. The frame search depends on three things in turn: a frontmost process,
 * the accessibility grant, and a visible window with a readable frame. Losing one of them gives no
 * frame instead of a guess.
 */
#include "os/permissions/sim_privacy_grants.hpp"

#include <gtest/gtest.h>

using namespace vistrel;
using namespace vistrel::os;
using vistrel::os::sim::SimPrivacyGrants;

namespace {
// An empty optional stands for a property that could not be read, which is not the same as false.
WindowDescription window(std::optional<bool> standard, std::optional<bool> minimised, std::optional<bool> fullScreen,
                         std::optional<Rect> frame = Rect{10, 20, 300, 200}) {
    return WindowDescription{standard, minimised, fullScreen, frame};
}
} // namespace

TEST(VisibleWindows, KeepsStandardWindowsThatAreOnScreen) {
    struct Case {
        const char* name;
        WindowDescription window;
        bool visible;
    };
    // Unreadable properties are not treated alike: an unknown kind hides the window, while an
    // unknown minimised or full-screen state leaves it visible.
    const Case cases[] = {
        {"standard", window(true, false, false), true},
        {"dialog or palette", window(false, false, false), false},
        {"kind unreadable", window(std::nullopt, false, false), false},
        {"minimised", window(true, true, false), false},
        {"minimised unreadable", window(true, std::nullopt, false), true},
        {"full screen", window(true, false, true), false},
        {"full screen unreadable", window(true, false, std::nullopt), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visibleWindows({c.window}).size(), c.visible ? 1u : 0u) << c.name;
    }
}

TEST(VisibleWindows, FrontmostFrameIsTheFirstVisibleWindowOfTheFrontProgram) {
    SimPrivacyGrants grants;
    EXPECT_FALSE(frontmostWindowFrame(grants)) << "no frontmost program";

    grants.setFrontmostProcess(42);
    // The first window is not standard and the second is minimised, so the third gives the frame.
    // The fourth is visible too but comes later, which shows that order decides and not size.
    grants.setWindows(42, {window(false, false, false, Rect{0, 0, 50, 50}),
                           window(true, true, false, Rect{1, 1, 60, 60}),
                           window(true, false, false, Rect{100, 50, 800, 600}),
                           window(true, false, false, Rect{5, 5, 10, 10})});
    EXPECT_EQ(frontmostWindowFrame(grants), (Rect{100, 50, 800, 600}));

    grants.setWindows(42, {window(true, false, false, std::nullopt)});
    EXPECT_FALSE(frontmostWindowFrame(grants)) << "a window without a readable size has no frame";

    // A usable window is put back first, so that only the missing grant can explain the empty
    // result.
    grants.setWindows(42, {window(true, false, false)});
    grants.setGranted(Grant::accessibility, false);
    EXPECT_FALSE(frontmostWindowFrame(grants)) << "windows cannot be read without accessibility";
}

TEST(SimPrivacyGrants, RefusesAndGrantsAsTold) {
    SimPrivacyGrants grants;
    EXPECT_TRUE(grants.isGranted(Grant::accessibility));
    EXPECT_TRUE(grants.isGranted(Grant::screenRecording));

    grants.setGranted(Grant::screenRecording, false);
    EXPECT_FALSE(grants.request(Grant::screenRecording)) << "left to the user";
    // A refused request is counted too.
    EXPECT_EQ(grants.requestCount(Grant::screenRecording), 1);
    // This only decides how the next request ends; the grant itself changes when request is
    // called.
    grants.setGrantOnRequest(Grant::screenRecording, true);
    EXPECT_TRUE(grants.request(Grant::screenRecording));
    EXPECT_TRUE(grants.isGranted(Grant::screenRecording));

    EXPECT_TRUE(grants.openSettings(Grant::accessibility));
    EXPECT_EQ(grants.settingsOpenedCount(Grant::accessibility), 1);
    EXPECT_EQ(grants.settingsOpenedCount(Grant::screenRecording), 0);
}
