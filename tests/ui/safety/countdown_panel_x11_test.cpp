// The countdown panels on a real X server (the Xorg dummy driver, Qt's xcb platform): a
// display that changes its mode while the panels show takes its panel along, instead of
// leaving it where the old geometry put it; one that becomes a mirror or is switched off
// leaves one panel on the display that still shows the picture.

#include "ui/safety/countdown_panel.hpp"

#include "core/common/log.hpp"
#include "services/common/preferences.hpp"
#include "services/language/app_locale.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/displays/display_manager.hpp"
#include "services/displays/display_features.hpp"
#include "tests/os/x11/widgets_main.hpp"
#include "tests/os/x11/xorg_dummy.hpp"

#include <QApplication>
#include <QPointer>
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
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 30000));
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        // The program's display registry over the x11 backend, as the application wires it.
        backend = os::x11::makeBackend(os::BusLink::system(), server->displayName().c_str());
        ASSERT_TRUE(backend);
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend), std::nullopt);
        manager->start();
        host = std::make_shared<CountdownPanels>();
        host->setDisplayAreas(registryDisplayAreas(*manager));
        QObject::connect(manager.get(), &DisplayManager::displaysChanged, host.get(), &CountdownPanels::displaysChanged);
        safety = std::make_unique<DisplaySafety>(*prefs);
        safety->setPanelHost(host);
    }
    void TearDown() override {
        safety.reset();
        host.reset();
        manager.reset();
        backend.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QPoint centredOn(const QRect& area) {
        return {area.x() + area.width() / 2 - CountdownPanel::kWidth / 2,
                area.y() + area.height() / 2 - CountdownPanel::kHeight / 2};
    }
    CountdownPanel* panelOn(const QString& name) const {
        for (CountdownPanel* p : host->panels())
            if (p->placedScreen() && p->placedScreen()->name() == name) return p;
        return nullptr;
    }
    // Every panel sits whole on an output that shows a picture, centred on it.
    static ::testing::AssertionResult allPanelsOnOutputs(const QList<CountdownPanel*>& panels) {
        for (CountdownPanel* p : panels) {
            bool placed = false;
            for (const auto& o : server->query()) {
                const QRect area(o.x, o.y, o.width, o.height);
                if (o.on && area.contains(p->geometry()) && p->pos() == centredOn(area)) placed = true;
            }
            if (!placed) return ::testing::AssertionFailure() << "a panel at " << p->x() << "," << p->y() << " is off every output";
        }
        return ::testing::AssertionSuccess();
    }
    // Where an output shows its picture on the root window, as xrandr tells it.
    static QRect outputArea(const std::string& name) {
        const auto o = server->output(name);
        return o && o->on ? QRect(o->x, o->y, o->width, o->height) : QRect();
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::shared_ptr<os::Backend> backend;
    std::unique_ptr<DisplayManager> manager;
    std::shared_ptr<CountdownPanels> host;
    std::unique_ptr<DisplaySafety> safety;
};

} // namespace

TEST_F(CountdownPanelX11, APanelFollowsItsDisplayThroughAModeChangeAndOneStandsAfterAMirrorOrASwitchOff) {
    safety->confirm("DUMMY1: 1280 × 1024", "mode:test:1280x1024:false:60", [] {});
    ASSERT_EQ(host->panelCount(), 2);
    CountdownPanel* moved = panelOn(QStringLiteral("DUMMY1"));
    QPointer<CountdownPanel> still = panelOn(QStringLiteral("DUMMY0"));
    ASSERT_TRUE(moved && still);
    EXPECT_TRUE(allPanelsOnOutputs(host->panels()));
    const QPoint stillAt = still->pos();

    // A new mode on DUMMY1: its panel is centred on the new geometry (Qt's screen may keep
    // the old one).
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--mode", "800x600"}).status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return moved->pos() == centredOn(outputArea("DUMMY1")); }, 30000))
        << moved->x() << "," << moved->y();

    // DUMMY1 mirrors DUMMY0: both show one picture, and one panel stands on it, the one
    // that was there.
    const QPointer<CountdownPanel> mirrored = moved;
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--mode", "1920x1080", "--same-as", "DUMMY0"}).status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->panelCount() == 1; }, 30000)) << host->panelCount();
    EXPECT_EQ(host->panels().value(0), still);
    EXPECT_TRUE(allPanelsOnOutputs(host->panels()));
    EXPECT_EQ(still->pos(), stillAt);
    EXPECT_TRUE(!mirrored || !mirrored->isVisible());
    safety->resolvePending(true);

    // Back beside it, a new countdown, then switched off: its screen leaves, its panel comes
    // over to DUMMY0, and one panel stays there.
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->displays().size() == 2 && !manager->displays().back().mirrorOf; }, 30000));
    safety->confirm("DUMMY1: 800 × 600", "mode:test:800x600:false:60", [] {});
    ASSERT_EQ(host->panelCount(), 2);
    // Found by place: Qt's screen of DUMMY1 may still have the mirror's geometry.
    const auto panelAt = [&](const std::string& output) -> CountdownPanel* {
        for (CountdownPanel* p : host->panels())
            if (p->pos() == centredOn(outputArea(output))) return p;
        return nullptr;
    };
    still = panelAt("DUMMY0");
    ASSERT_TRUE(still);
    const QPointer<CountdownPanel> gone = panelAt("DUMMY1");
    ASSERT_TRUE(gone);
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--off"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->panelCount() == 1; }, 30000)) << host->panelCount();
    EXPECT_EQ(host->panels().value(0), still);
    EXPECT_TRUE(still->isVisible());
    EXPECT_TRUE(!gone || !gone->isVisible());
    EXPECT_TRUE(allPanelsOnOutputs(host->panels()));
    EXPECT_EQ(still->pos(), stillAt) << "the panel on DUMMY0 never moves";
    safety->resolvePending(true);
}

int main(int argc, char** argv) { return test::runWidgetsOnXorg(argc, argv, 2, server, serverError); }
