/*
 * Checks Permissions against simulated privacy grants that a test can give and take back at will.
 * Permissions holds the last values it read; refresh(), an application state change or the poll
 * reads them again, and a signal is sent for a value that differs. A request starts the poll
 * unless it is settled at once, and the poll runs until both grants are there. Timers and deferred
 * calls need a turn of the event loop, so results that depend on them are checked after waitFor or
 * processEvents.
 */
#include "services/permissions/permissions.hpp"

#include "os/permissions/sim_privacy_grants.hpp"
#include "tests/support/qt_application.hpp"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vistrel;
using os::Grant;
using vistrel::os::sim::SimPrivacyGrants;

namespace {

using vistrel::test::waitFor;

// The grants are set before Permissions is built, because the first test reads the values without
// calling refresh().
struct Fixture {
    Fixture(bool accessibility, bool screenRecording) {
        grants->setGranted(Grant::accessibility, accessibility);
        grants->setGranted(Grant::screenRecording, screenRecording);
        permissions = std::make_unique<Permissions>(grants);
        // Two milliseconds, so that tests waiting for a poll finish quickly.
        permissions->setPollInterval(std::chrono::milliseconds(2));
    }
    // Shared with Permissions, so a test can change a grant behind its back and see when the
    // change is noticed.
    std::shared_ptr<SimPrivacyGrants> grants = std::make_shared<SimPrivacyGrants>();
    std::unique_ptr<Permissions> permissions;
};

} // namespace

TEST(Permissions, ReadsTheGrantsAndTellsOnlyRealChanges) {
    Fixture f(false, true);
    EXPECT_FALSE(f.permissions->accessibility());
    EXPECT_TRUE(f.permissions->screenRecording());

    // The spies are attached after construction, so the first reading of the grants is not
    // counted.
    QSignalSpy accessibility(f.permissions.get(), &Permissions::accessibilityChanged);
    QSignalSpy screenRecording(f.permissions.get(), &Permissions::screenRecordingChanged);
    f.permissions->refresh();
    EXPECT_EQ(accessibility.count(), 0);
    f.grants->setGranted(Grant::accessibility, true);
    f.permissions->refresh();
    // The second refresh finds the same value as the first, so the count stays at one.
    f.permissions->refresh();
    EXPECT_EQ(accessibility.count(), 1);
    EXPECT_TRUE(f.permissions->accessibility());
    EXPECT_EQ(screenRecording.count(), 0);

    // The program becoming active re-reads them.
    f.grants->setGranted(Grant::screenRecording, false);
    QEvent change(QEvent::ApplicationStateChange);
    // sendEvent delivers before it returns, so the new value can be checked at once, with no
    // refresh() and no waiting.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    EXPECT_FALSE(f.permissions->screenRecording());

    // Without a machine behind it nothing is granted.
    Permissions none;
    EXPECT_FALSE(none.accessibility());
    EXPECT_FALSE(none.screenRecording());
    EXPECT_FALSE(none.frontmostWindowFrame());
}

TEST(Permissions, RequestingAccessibilityPollsUntilBothAreGranted) {
    Fixture f(false, false);
    f.permissions->requestAccessibility();
    // A second request while the poll runs asks again and opens the page again, hence the counts
    // of 2 below.
    f.permissions->requestAccessibility();
    EXPECT_TRUE(f.permissions->isPolling());
    EXPECT_EQ(f.grants->requestCount(Grant::accessibility), 2);
    EXPECT_EQ(f.grants->settingsOpenedCount(Grant::accessibility), 2) << "the settings page opens when refused";

    // Accessibility given while Screen Recording is still missing: the poll goes on.
    f.grants->setGranted(Grant::accessibility, true);
    EXPECT_TRUE(waitFor([&] { return f.permissions->accessibility(); }));
    EXPECT_TRUE(f.permissions->isPolling());

    f.grants->setGranted(Grant::screenRecording, true);
    EXPECT_TRUE(waitFor([&] { return !f.permissions->isPolling(); }));
    EXPECT_TRUE(f.permissions->screenRecording());
}

TEST(Permissions, AnAccessibilityRequestGrantedAtOnceOpensNoPage) {
    // Screen Recording is already given, so accessibility alone decides when the poll ends.
    Fixture f(false, true);
    f.grants->setGrantOnRequest(Grant::accessibility, true);
    f.permissions->requestAccessibility();
    EXPECT_EQ(f.grants->settingsOpenedCount(Grant::accessibility), 0);
    EXPECT_TRUE(waitFor([&] { return !f.permissions->isPolling(); }));
    EXPECT_TRUE(f.permissions->accessibility());
}

TEST(Permissions, ScreenRecordingRequest) {
    {
        Fixture f(true, false);
        f.grants->setGrantOnRequest(Grant::screenRecording, true);
        f.permissions->requestScreenRecording();
        // Lets a deferred opening of the settings page happen if there were one; a count of zero
        // before this turn would prove nothing.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.permissions->screenRecording());
        EXPECT_FALSE(f.permissions->isPolling()) << "granted at once: no poll";
        EXPECT_EQ(f.grants->settingsOpenedCount(Grant::screenRecording), 0) << "and no settings page";
    }
    {
        Fixture f(true, false);
        f.permissions->requestScreenRecording();
        // The poll starts within the call, while the settings page waits for the next turn of the
        // event loop.
        EXPECT_TRUE(f.permissions->isPolling());
        EXPECT_EQ(f.grants->settingsOpenedCount(Grant::screenRecording), 0) << "the page opens on the next turn";
        QCoreApplication::processEvents();
        EXPECT_EQ(f.grants->settingsOpenedCount(Grant::screenRecording), 1);
    }
}

TEST(Permissions, FrontmostWindowFrameNeedsAccessibility) {
    Fixture f(true, true);
    f.grants->setFrontmostProcess(7);
    // The frame lies left of the origin, and its negative x must come through unchanged.
    f.grants->setWindows(7, {os::WindowDescription{true, false, false, Rect{-1280, 0, 640, 480}}});
    EXPECT_EQ(f.permissions->frontmostWindowFrame(), (Rect{-1280, 0, 640, 480}));
    // No refresh() follows: the frame is refused as soon as the grant is gone.
    f.grants->setGranted(Grant::accessibility, false);
    EXPECT_FALSE(f.permissions->frontmostWindowFrame());
}

int main(int argc, char** argv) {
    // Created before any test runs, since the first test sends an event to the application
    // instance and the polls need its event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
