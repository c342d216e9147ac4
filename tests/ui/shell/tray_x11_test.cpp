// The status item's icon in a real system tray (trayer on the Xorg dummy server, Qt's xcb
// platform) while the displays change: the tray holds the icon's window inside its own, so
// the windows that follow their display must leave it where the tray put it. Skipped where
// trayer or xwininfo is missing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>

#include <csignal>
#include <optional>

#include "tests/os/x11/widgets_main.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "ui/common/screen_follower.hpp"
#include "ui/common/screen_map.hpp"

namespace vistrel {
namespace {

test::XorgDummy* server = nullptr;
std::string serverError;

QProcessEnvironment onServer() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server->displayName()));
    return env;
}

QString xwininfo(const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(onServer());
    p.start(QStringLiteral("xwininfo"), arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Where a window sits inside its parent, as the X server has it.
std::optional<QPoint> placeInParent(WId window) {
    const QString info = xwininfo({QStringLiteral("-id"), QString::number(window)});
    const auto x = QRegularExpression(QStringLiteral("Relative upper-left X:\\s+(-?\\d+)")).match(info);
    const auto y = QRegularExpression(QStringLiteral("Relative upper-left Y:\\s+(-?\\d+)")).match(info);
    if (!x.hasMatch() || !y.hasMatch()) return std::nullopt;
    return QPoint(x.captured(1).toInt(), y.captured(1).toInt());
}

// The window's parent is not the root window: something (the tray) took it in.
bool embedded(WId window) {
    const QString tree = xwininfo({QStringLiteral("-id"), QString::number(window), QStringLiteral("-tree")});
    const auto parent = QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)(.*)")).match(tree);
    return parent.hasMatch() && !parent.captured(2).contains(QStringLiteral("(the root window)"));
}

class TrayOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server) GTEST_SKIP() << "no Xorg with the dummy driver: " << serverError;
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            GTEST_SKIP() << "needs trayer and xwininfo";
        ASSERT_EQ(server->xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output",
                                  "DUMMY1", "--mode", "1280x1024", "--pos", "1920x0"})
                      .status,
                  0);
        ASSERT_TRUE(QTest::qWaitFor([] { return leftIs(QRect(0, 0, 1920, 1080)); }, 30000)) << screensText();

        // A tray on the top edge of the left display, at its right end.
        tray.setProcessEnvironment(onServer());
        tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                              QStringLiteral("right"), QStringLiteral("--monitor"), QStringLiteral("0"),
                                              QStringLiteral("--widthtype"), QStringLiteral("request"),
                                              QStringLiteral("--height"), QStringLiteral("30")});
        ASSERT_TRUE(tray.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000))
            << "trayer took no tray selection";
    }
    void TearDown() override {
        icon.reset();
        if (tray.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(tray.processId()), SIGTERM);
            if (!tray.waitForFinished(10000)) tray.kill(), tray.waitForFinished(5000);
        }
        if (server) server->reset();
    }

    // Qt's screen of the left display (the tray's) has this geometry in the server's pixels,
    // whatever scale Qt draws at. (Qt may keep the old place of a display that only moved;
    // the one that changed mode is what counts here.)
    static bool leftIs(const QRect& geometry) {
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == QLatin1String("DUMMY0")) return ScreenMap::rootGeometry(*s) == geometry;
        return false;
    }
    static std::string screensText() {
        std::string out;
        for (QScreen* s : QGuiApplication::screens()) {
            const QRect g = ScreenMap::rootGeometry(*s);
            out += s->name().toStdString() + " " + std::to_string(g.x()) + "," + std::to_string(g.y()) + " " +
                   std::to_string(g.width()) + "x" + std::to_string(g.height()) + "; ";
        }
        return out;
    }

    // Every request the program sent so far has reached the server: a window of its own
    // shown after them has been exposed.
    static void settle() {
        QWidget probe(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        probe.setGeometry(0, 600, 10, 10);
        probe.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe, 10000));
    }

    QProcess tray;
    std::unique_ptr<QSystemTrayIcon> icon;
};

TEST_F(TrayOnX11, TheIconStaysWhereTheTrayPutItWhenTheDisplaysChange) {
    ScreenFollower follower;
    QPixmap picture(32, 32);
    picture.fill(Qt::darkCyan);
    icon = std::make_unique<QSystemTrayIcon>(QIcon(picture));
    icon->show();

    // The icon's window, once the tray holds it (Qt may make it again as the tray appears).
    const auto iconWindow = [] {
        WId found = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->internalWinId() && embedded(w->internalWinId())) found = w->internalWinId();
        return found;
    };
    WId id = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            const WId now = iconWindow();
            const bool same = now && now == id;
            id = now;
            return same;
        },
        20000))
        << "the tray did not embed the icon";
    const auto home = placeInParent(id);
    ASSERT_TRUE(home);

    // The left display gets smaller and the right one moves up against it; then back.
    ASSERT_EQ(server->xrandr({"--output", "DUMMY0", "--mode", "1280x1024", "--output", "DUMMY1", "--pos", "1280x0"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return leftIs(QRect(0, 0, 1280, 1024)); }, 10000)) << screensText();
    settle();
    EXPECT_EQ(placeInParent(id), home) << "after the change";
    EXPECT_TRUE(embedded(id));

    ASSERT_EQ(server->xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--output", "DUMMY1", "--pos", "1920x0"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return leftIs(QRect(0, 0, 1920, 1080)); }, 10000)) << screensText();
    settle();
    EXPECT_EQ(placeInParent(id), home) << "after changing back";
    EXPECT_TRUE(embedded(id));
}

} // namespace
} // namespace vistrel

int main(int argc, char** argv) { return vistrel::test::runWidgetsOnXorg(argc, argv, 2, vistrel::server, vistrel::serverError); }
