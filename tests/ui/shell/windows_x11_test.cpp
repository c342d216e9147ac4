// The program's windows on a real X server (the Xorg dummy driver, Qt's xcb platform) at
// twice the scale (QT_SCALE_FACTOR=2 on top of whatever the run sets), in a layout where
// no display covers the root window's origin: a dialog opens over the window it belongs
// to, the main window's least size fits a 1280x1024 display, and a kept place whose title
// bar would stand above the screen (the bar is taller at another scale than when the place
// was kept) brings the title bar onto the screen. The title bar needs a window manager
// (openbox); without one that test is skipped.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/common/preferences.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/shell/navigation_state.hpp"
#include "tests/os/x11/widgets_main.hpp"
#include "tests/os/x11/window_manager.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/ui/shell/x11_frame.hpp"
#include "ui/common/screen_follower.hpp"
#include "ui/common/screen_map.hpp"
#include "ui/shell/main_window.hpp"

namespace vistrel {
namespace {

test::XorgDummy* server = nullptr;
std::string serverError;


QScreen* screenNamed(const char* name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == QLatin1String(name)) return s;
    return nullptr;
}

class WindowsOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server) GTEST_SKIP() << "no Xorg with the dummy driver: " << serverError;
        // A 1280x1024 display left of the main one, both below the top edge, and a third
        // one up at the top right: nothing covers the root window's origin.
        ASSERT_EQ(server->xrandr({"--output", "DUMMY2", "--mode", "1280x1024", "--pos", "0x540", "--output", "DUMMY0",
                                  "--mode", "1920x1080", "--pos", "1280x540", "--primary", "--output", "DUMMY1", "--mode",
                                  "1920x1080", "--pos", "3200x0"})
                      .status,
                  0);
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                QScreen* left = screenNamed("DUMMY2");
                QScreen* main = screenNamed("DUMMY0");
                QScreen* right = screenNamed("DUMMY1");
                return left && main && right && left->geometry().topLeft() == QPoint(0, 540) &&
                       main->geometry().topLeft() == QPoint(1280, 540) && right->geometry().topLeft() == QPoint(3200, 0);
            },
            30000));
        ASSERT_EQ(QGuiApplication::primaryScreen()->name(), QStringLiteral("DUMMY0"));
    }
};

} // namespace

// Shown at (0, 0), which is on no display here, a dialog still centres itself over its
// window: the screen follower does not move it to the nearest display's corner first.
TEST_F(WindowsOnX11, ADialogOpensOverItsWindowWhereNoDisplayCoversTheOrigin) {
    ScreenFollower follower;
    QScreen* main = screenNamed("DUMMY0");
    QWidget window;
    window.resize(main->availableGeometry().size() / 2);
    window.move(main->availableGeometry().center() - QPoint(window.width() / 2, window.height() / 2));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));

    for (bool withParent : {true, false}) {
        SCOPED_TRACE(withParent ? "a dialog of the window" : "a dialog of the window's page");
        auto* page = new QWidget(&window);
        auto* dialog = new QDialog(withParent ? &window : page);
        dialog->resize(window.size() / 3);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().contains(dialog->frameGeometry().center()); }, 5000))
            << "dialog at " << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y() << ", window at "
            << window.frameGeometry().x() << "," << window.frameGeometry().y();
        delete dialog;
        delete page;
    }
}

// At twice the scale a 1280x1024 display is 640x512 points: the main window's least size
// leaves it room there, and the window fits on it.
TEST_F(WindowsOnX11, TheMainWindowFitsASmallDisplayAtTwiceTheScale) {
    ScreenFollower follower;
    QScreen* left = screenNamed("DUMMY2");
    ASSERT_NE(left, nullptr);
    const QRect area = left->availableGeometry();
    ASSERT_LT(area.width(), MainWindow::kMinimumSize.width()) << "the run's scale leaves the display its size";
    // Kept there last time, as the window opens in the program.
    QTemporaryDir dir;
    Preferences preferences(dir.path() + QStringLiteral("/p.conf"));
    preferences.setValue(QStringLiteral("mainWindowFrame"), QRect(area.topLeft(), QSize(400, 300)));
    AppNavigationState navigation;
    MainWindow window(navigation);
    window.keepFrameIn(&preferences);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.screen() == left; }, 5000));
    EXPECT_LE(window.minimumWidth(), area.width());
    EXPECT_LE(window.minimumHeight(), area.height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(window.frameGeometry()); }, 5000))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();

    // On the larger main display again, the least size grows back as far as it has room.
    const QRect mainArea = screenNamed("DUMMY0")->availableGeometry();
    window.move(mainArea.topLeft() + QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.minimumSize() == MainWindow::kMinimumSize.boundedTo(mainArea.size()); }, 5000))
        << window.minimumWidth() << "x" << window.minimumHeight();
}

// A place kept with the window's inside right under the screen's top edge (where the title
// bar was thinner): once the window manager frames the window, the title bar moves onto
// the screen. The window asks the X server where its frame stands, as in the program: Qt's
// own idea of it can stay in another screen's points under load.
TEST_F(WindowsOnX11, AKeptPlaceKeepsTheTitleBarOnTheScreen) {
    test::WindowManager manager(*server);
    if (!manager.start()) GTEST_SKIP() << "needs openbox";
    auto backend = os::x11::makeBackend(os::BusLink::system(), server->displayName().c_str());
    ASSERT_TRUE(backend);
    DisplayManager displays(std::make_shared<DisplayFeatures>(backend), std::nullopt);
    displays.start();
    ScreenFollower follower;
    QTemporaryDir dir;
    Preferences preferences(dir.path() + QStringLiteral("/p.conf"));
    const QRect area = screenNamed("DUMMY0")->availableGeometry();
    const QRect kept(area.topLeft() + QPoint(40, 2), MainWindow::kMinimumSize.boundedTo(area.size() - QSize(80, 2)));
    preferences.setValue(QStringLiteral("mainWindowFrame"), kept);
    AppNavigationState navigation;
    MainWindow window(navigation);
    window.keepFrameIn(&preferences);
    window.judgeFrameWith(ScreenMap(displays));
    EXPECT_EQ(window.geometry().topLeft(), kept.topLeft()) << "the kept place is on the screen";
    window.show();
    window.activateWindow();
    // Asked of the server: Qt's own geometry may lag behind the framing (see x11_frame.hpp).
    // Qt keeps each screen's top left in the server's pixels, so the screen's top is one.
    const int screenTop = screenNamed("DUMMY0")->geometry().top();
    std::optional<test::ServerFrame> frame;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            frame = test::serverFrameOf(server->displayName(), window.winId());
            return frame && frame->frameTop < frame->clientTop && frame->frameTop >= screenTop;
        },
        20000))
        << "frame top " << (frame ? frame->frameTop : -1) << ", inside top " << (frame ? frame->clientTop : -1)
        << ", screen top " << screenTop;
}

} // namespace vistrel

int main(int argc, char** argv) {
    return vistrel::test::runWidgetsOnXorg(argc, argv, 3, vistrel::server, vistrel::serverError, [](bool) {
        // Twice the scale of the run (which may itself be 125 %).
        const double run = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
        qputenv("QT_SCALE_FACTOR", QByteArray::number(2 * (run > 0 ? run : 1.0)));
    });
}
