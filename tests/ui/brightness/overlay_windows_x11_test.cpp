// The dimming overlays on a real X server (the Xorg dummy driver, Qt's xcb platform) with a
// compositing manager (xcompmgr, where installed): each overlay covers exactly its own
// display, pixel for pixel as the server has it, when the main display is not at the root
// window's origin and whatever scale Qt draws at (CI runs this at 100 % and 125 %).

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <map>
#include <string>

#include "core/common/log.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "tests/os/x11/widgets_main.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "ui/brightness/overlay_windows.hpp"

using namespace vistrel;

namespace {

test::XorgDummy* server = nullptr;
std::string serverError;

class OverlayWindowsX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server) GTEST_SKIP() << "no Xorg with the dummy driver: " << serverError;
        log::Store::shared().setMirrorToStderr(false);
        if (!QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server->displayName()));
            compositor.setProcessEnvironment(environment);
            compositor.start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(compositor.waitForStarted(10000));
        }
    }
    void TearDown() override {
        overlay.reset();
        windows.reset();
        manager.reset();
        backend.reset();
        if (compositor.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(compositor.processId()), SIGTERM);
            if (!compositor.waitForFinished(10000)) compositor.kill(), compositor.waitForFinished(5000);
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The layout as xrandr sets it; waits until Qt has a screen per output there.
    void arrange(const std::vector<std::string>& args, int screens) {
        ASSERT_EQ(server->xrandr(args).status, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::screens().size() == screens; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& o : server->query()) {
                    if (!o.on) continue;
                    bool seen = false;
                    for (QScreen* s : QGuiApplication::screens())
                        seen = seen || (s->name() == QString::fromStdString(o.name) && s->geometry().topLeft() == QPoint(o.x, o.y));
                    if (!seen) return false;
                }
                return true;
            },
            30000));
    }

    void start() {
        backend = os::x11::makeBackend(os::BusLink::system(), server->displayName().c_str());
        ASSERT_TRUE(backend);
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend), std::nullopt);
        manager->start();
        // As the application wires it.
        windows = std::make_shared<OverlayWindows>(ScreenMap(*manager));
        overlay = std::make_unique<DimOverlay>(*manager);
        overlay->setHost(windows);
        overlay->start();
    }

    std::optional<DisplayInfo> named(const std::string& output) const {
        for (const auto& d : manager->displays())
            if (d.identity.location == output) return d;
        return std::nullopt;
    }

    // Every named output's overlay lies exactly over the output, as the server has both.
    ::testing::AssertionResult overlaysCover(const std::vector<std::string>& outputs) const {
        std::string why;
        const bool done = QTest::qWaitFor(
            [&] {
                why.clear();
                for (const auto& name : outputs) {
                    const auto display = named(name);
                    const auto output = server->output(name);
                    QWidget* window = display ? windows->window(display->id) : nullptr;
                    if (!display || !output || !window) {
                        why = name + ": no overlay";
                        return false;
                    }
                    const auto frame = server->windowFrame(window->winId());
                    const test::WindowFrame wanted{output->x, output->y, output->width, output->height, true};
                    if (!frame || !(*frame == wanted)) {
                        why = name + ": overlay at " +
                              (frame ? std::to_string(frame->width) + "x" + std::to_string(frame->height) + "+" +
                                           std::to_string(frame->x) + "+" + std::to_string(frame->y)
                                     : std::string("nowhere")) +
                              ", display at " + std::to_string(wanted.width) + "x" + std::to_string(wanted.height) + "+" +
                              std::to_string(wanted.x) + "+" + std::to_string(wanted.y);
                        return false;
                    }
                }
                return true;
            },
            20000);
        if (done) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why;
    }

    QProcess compositor;
    std::shared_ptr<os::Backend> backend;
    std::unique_ptr<DisplayManager> manager;
    std::shared_ptr<OverlayWindows> windows;
    std::unique_ptr<DimOverlay> overlay;
};

} // namespace

// The main display in the middle of the root window, one display left of it and one below:
// every overlay covers its own display, not a place shifted by the main display's origin.
TEST_F(OverlayWindowsX11, EachOverlayCoversItsOwnDisplayWhenTheMainOneIsNotAtTheRootOrigin) {
    ASSERT_NO_FATAL_FAILURE(arrange({"--output", "DUMMY2", "--mode", "1280x1024", "--pos", "0x28", "--output", "DUMMY0",
                                     "--mode", "1920x1080", "--pos", "1280x0", "--primary", "--output", "DUMMY1", "--mode",
                                     "1920x1080", "--pos", "640x1080"},
                                    3));
    ASSERT_NO_FATAL_FAILURE(start());
    const auto main = named("DUMMY0");
    const auto left = named("DUMMY2");
    const auto below = named("DUMMY1");
    ASSERT_TRUE(main && left && below);
    ASSERT_TRUE(main->isMain);
    EXPECT_EQ(left->bounds, (Rect{-1280, 28, 1280, 1024})) << "global coordinates: the main display at (0, 0)";

    overlay->setLevels({{main->id, 0.3}, {left->id, 0.5}, {below->id, 0.7}});
    overlay->layout();
    EXPECT_TRUE(overlaysCover({"DUMMY0", "DUMMY1", "DUMMY2"}));
    EXPECT_NEAR(windows->window(main->id)->windowOpacity(), 0.7, 0.01); // the server keeps 8 bits

    // Another main display: the global origin moves, the overlays stay on their displays.
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--primary"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return named("DUMMY1") && named("DUMMY1")->isMain; }, 30000));
    EXPECT_TRUE(overlaysCover({"DUMMY0", "DUMMY1", "DUMMY2"}));

    // One display moves: its overlay goes along.
    ASSERT_EQ(server->xrandr({"--output", "DUMMY2", "--pos", "3200x0"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return named("DUMMY2") && named("DUMMY2")->bounds.x == 3200 - 640; }, 30000));
    EXPECT_TRUE(overlaysCover({"DUMMY0", "DUMMY1", "DUMMY2"}));
}

// Displays 1600 pixels wide side by side: at 150 % (the program runs again at that scale) no
// whole number of Qt's points is 1600 pixels, and each overlay still covers exactly its own
// display, leaving the first column of the one beside it alone.
TEST_F(OverlayWindowsX11, EachOverlayCoversItsDisplayToThePixelWhereQtsPointsCannot) {
    ASSERT_NO_FATAL_FAILURE(arrange({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output",
                                     "DUMMY1", "--mode", "1600x900", "--pos", "1920x0", "--output", "DUMMY2", "--mode",
                                     "1600x900", "--pos", "3520x0"},
                                    3));
    ASSERT_NO_FATAL_FAILURE(start());
    const auto main = named("DUMMY0");
    const auto middle = named("DUMMY1");
    const auto right = named("DUMMY2");
    ASSERT_TRUE(main && middle && right);
    overlay->setLevels({{main->id, 0.4}, {middle->id, 0.5}, {right->id, 0.6}});
    overlay->layout();
    EXPECT_TRUE(overlaysCover({"DUMMY0", "DUMMY1", "DUMMY2"}));

    // A new level keeps each where it is.
    overlay->setLevels({{main->id, 0.2}, {middle->id, 0.3}, {right->id, 0.4}});
    overlay->layout();
    EXPECT_TRUE(overlaysCover({"DUMMY0", "DUMMY1", "DUMMY2"}));
    QCoreApplication::processEvents(); // what the server said about the windows meanwhile
    EXPECT_TRUE(overlaysCover({"DUMMY0", "DUMMY1", "DUMMY2"}));
}

int main(int argc, char** argv) { return test::runWidgetsOnXorg(argc, argv, 3, server, serverError); }
