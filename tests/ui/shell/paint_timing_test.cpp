// The debug line that tells how long the user waited for a window's next frame.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "core/common/log.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/common/paint_timing.hpp"

namespace vistrel {
namespace {

int linesWith(const std::string& text) {
    int count = 0;
    for (const log::Entry& entry : log::Store::shared().all())
        if (entry.level == log::Level::debug && entry.message.find(text) != std::string::npos) ++count;
    return count;
}

// Lets every call already queued for the next turn of the event loop run: the line is
// logged from such a call, one turn after the paint that drew the frame.
void letQueuedCallsRun() {
    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&turned] { return turned; }, 10000));
}

TEST(PaintTiming, TheNextFrameIsLoggedOnceWithTheWaitSinceTheAction) {
    test::widgetApplication("test_ui_shell");
    log::Store::shared().clear();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("a label"), &window);
    column->addWidget(label);
    window.resize(200, 100);

    QElapsedTimer since;
    since.start();
    // Asked through a child: the window it is in counts. Not drawn before it shows.
    logNextFrame(label, QStringLiteral("test window"), QStringLiteral("the test's action"), since);
    letQueuedCallsRun();
    EXPECT_EQ(linesWith("test window drawn"), 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return linesWith("test window drawn") == 1; }, 10000));
    const auto all = log::Store::shared().all();
    bool wellFormed = false;
    for (const log::Entry& entry : all)
        if (entry.message.rfind("test window drawn ", 0) == 0 && entry.message.ends_with(" ms after the test's action"))
            wellFormed = true;
    EXPECT_TRUE(wellFormed);

    // Later frames are nobody's wait; a timer never started asks for nothing.
    logNextFrame(&window, QStringLiteral("unstarted"), QStringLiteral("nothing"), QElapsedTimer());
    window.repaint();
    label->repaint();
    letQueuedCallsRun();
    EXPECT_EQ(linesWith("test window drawn"), 1);
    EXPECT_EQ(linesWith("unstarted drawn"), 0);
}

TEST(PaintTiming, AWindowThatGoesFirstLeavesNothingBehind) {
    test::widgetApplication("test_ui_shell");
    log::Store::shared().clear();
    QElapsedTimer since;
    since.start();
    {
        QWidget window;
        logNextFrame(&window, QStringLiteral("gone window"), QStringLiteral("the test's action"), since);
    }
    QWidget other;
    other.resize(100, 50);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.repaint();
    letQueuedCallsRun();
    EXPECT_EQ(linesWith("gone window drawn"), 0);
}

} // namespace
} // namespace vistrel
