// The countdown panels on a real X server (the Xorg dummy driver, Qt's xcb platform): a
// display that changes its mode, is mirrored or is switched off while the panels show
// takes its panel along, instead of leaving it where the old geometry put it.

#include "ui/safety/countdown_panel.hpp"

#include "core/common/log.hpp"
#include "services/common/preferences.hpp"
#include "services/language/app_locale.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vistrel;

namespace {

test::XorgDummy* server = nullptr;
std::string serverError;

class CountdownPanelX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server) GTEST_SKIP() << "no Xorg with the dummy driver: " << serverError;
        log::Store::shared().setMirrorToStderr(false);
        // Two displays side by side, each its own screen.
        ASSERT_EQ(server->xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--output", "DUMMY1",
                                  "--mode", "1280x1024", "--right-of", "DUMMY0"})
                      .status,
                  0);
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 5000));
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        host = std::make_shared<CountdownPanels>();
        safety = std::make_unique<DisplaySafety>(*prefs);
        safety->setPanelHost(host);
    }
    void TearDown() override {
        safety.reset();
        host.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QScreen* screenNamed(const QString& name) {
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == name) return s;
        return nullptr;
    }
    static QPoint centredOn(const QScreen* screen) {
        const QRect area = screen->availableGeometry();
        return {area.x() + area.width() / 2 - CountdownPanel::kWidth / 2,
                area.y() + area.height() / 2 - CountdownPanel::kHeight / 2};
    }
    CountdownPanel* panelOn(const QString& name) const {
        for (CountdownPanel* p : host->panels())
            if (p->placedScreen() && p->placedScreen()->name() == name) return p;
        return nullptr;
    }
    // Every panel sits whole on a screen that is there, centred on it.
    ::testing::AssertionResult allPanelsOnScreen() const {
        for (CountdownPanel* p : host->panels()) {
            QScreen* s = p->placedScreen();
            if (!s) return ::testing::AssertionFailure() << "a panel has no screen";
            if (!s->geometry().contains(p->geometry()))
                return ::testing::AssertionFailure() << "a panel is off " << s->name().toStdString();
            if (p->pos() != centredOn(s)) return ::testing::AssertionFailure() << "not centred on " << s->name().toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::shared_ptr<CountdownPanels> host;
    std::unique_ptr<DisplaySafety> safety;
};

} // namespace

TEST_F(CountdownPanelX11, APanelFollowsItsScreenAndLeavesWithIt) {
    safety->confirm("DUMMY1: 1280 × 1024", "mode:test:1280x1024:false:60", [] {});
    ASSERT_EQ(host->panelCount(), 2);
    CountdownPanel* moved = panelOn(QStringLiteral("DUMMY1"));
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(allPanelsOnScreen());

    // A new mode on DUMMY1: its panel is centred on the new geometry.
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--mode", "800x600"}).status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return moved->pos() == centredOn(screenNamed("DUMMY1")); }, 5000));
    EXPECT_EQ(screenNamed("DUMMY1")->geometry().size(), QSize(800, 600));
    EXPECT_TRUE(allPanelsOnScreen());

    // DUMMY1 switched off: its screen leaves and the panel goes to the one that stays.
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--off"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 5000));
    QTest::qWait(50);
    ASSERT_EQ(host->panelCount(), 2) << "the countdown's panels stay";
    EXPECT_EQ(moved->placedScreen(), screenNamed("DUMMY0"));
    EXPECT_TRUE(moved->isVisible());
    EXPECT_TRUE(allPanelsOnScreen());
    safety->resolvePending(true);
}

TEST_F(CountdownPanelX11, APanelOnADisplayThatBecomesAMirrorStaysOnScreen) {
    safety->confirm("DUMMY1 mirrors DUMMY0", "mirror:test:DUMMY0", [] {});
    ASSERT_EQ(host->panelCount(), 2);
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--mode", "1920x1080", "--same-as", "DUMMY0"}).status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return allPanelsOnScreen(); }, 5000)) << allPanelsOnScreen().message();
    for (CountdownPanel* p : host->panels()) EXPECT_TRUE(p->isVisible());
    safety->resolvePending(true);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    static test::XorgDummy dummy;
    // Listing the tests (ctest's discovery) needs no server.
    if (GTEST_FLAG_GET(list_tests)) {
        serverError = "only listing";
    } else if (dummy.start() && dummy.connectOutputs(2)) {
        server = &dummy;
        qputenv("DISPLAY", QByteArray::fromStdString(dummy.displayName()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        serverError = dummy.error();
        // Without a server the tests skip; Qt still needs a platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
