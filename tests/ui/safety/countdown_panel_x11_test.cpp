// The countdown panels on a real X server (the Xorg dummy driver, Qt's xcb platform): a
// display that changes its mode while the panels show takes its panel along, instead of
// leaving it where the old geometry put it; one that becomes a mirror or is switched off
// leaves one panel on the display that still shows the picture.

#include "ui/safety/countdown_panel.hpp"

#include "core/common/log.hpp"
#include "services/common/preferences.hpp"
#include "services/language/app_locale.hpp"
#include "os/bus/bus_link.hpp"
#include "os/display/configuration.hpp"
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

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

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

    // Where the server has the panel: its frame in root pixels, whatever scale Qt draws at.
    static std::optional<test::WindowFrame> frameOf(const CountdownPanel* panel) {
        return panel ? server->windowFrame(panel->winId()) : std::nullopt;
    }
    // The panel lies whole on the area (root pixels) and centred on it, to a pixel of
    // rounding between Qt's logical coordinates and the server's pixels.
    static bool centredOn(const CountdownPanel* panel, const QRect& area) {
        const auto f = frameOf(panel);
        if (!f || !f->viewable || area.isEmpty()) return false;
        const QRect frame(f->x, f->y, f->width, f->height);
        const QPoint offset = frame.center() - area.center();
        return area.contains(frame) && std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
    }
    CountdownPanel* panelOn(const QString& name) const {
        for (CountdownPanel* p : host->panels())
            if (p->placedScreen() && p->placedScreen()->name() == name) return p;
        return nullptr;
    }
    // Where an output shows its picture on the root window, as xrandr tells it.
    static QRect outputArea(const std::string& name) {
        const auto o = server->output(name);
        return o && o->on ? QRect(o->x, o->y, o->width, o->height) : QRect();
    }
    // Every output that shows a picture of its own has one panel, centred on it, and there
    // are no other panels.
    ::testing::AssertionResult onePanelCentredOnEachOutput() const {
        std::string why;
        const bool done = QTest::qWaitFor(
            [&] {
                std::vector<QRect> areas;
                for (const auto& o : server->query()) {
                    const QRect area(o.x, o.y, o.width, o.height);
                    if (o.on && std::find(areas.begin(), areas.end(), area) == areas.end()) areas.push_back(area);
                }
                const auto panels = host->panels();
                if (panels.size() != static_cast<int>(areas.size())) {
                    why = std::to_string(panels.size()) + " panels for " + std::to_string(areas.size()) + " outputs";
                    return false;
                }
                for (const QRect& area : areas) {
                    if (std::none_of(panels.begin(), panels.end(), [&](const CountdownPanel* p) { return centredOn(p, area); })) {
                        why = "no panel centred on the output at " + std::to_string(area.x()) + "," + std::to_string(area.y());
                        for (const CountdownPanel* p : panels)
                            if (const auto f = frameOf(p))
                                why += "; a panel at " + std::to_string(f->width) + "x" + std::to_string(f->height) + "+" +
                                       std::to_string(f->x) + "+" + std::to_string(f->y);
                        return false;
                    }
                }
                return true;
            },
            30000);
        if (done) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why;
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
    // Held weakly: a panel that comes to stand over another one is closed.
    const QPointer<CountdownPanel> moved = panelOn(QStringLiteral("DUMMY1"));
    QPointer<CountdownPanel> still = panelOn(QStringLiteral("DUMMY0"));
    ASSERT_TRUE(moved && still);
    EXPECT_TRUE(onePanelCentredOnEachOutput());
    const QPoint stillAt = still->pos();

    // A new mode on DUMMY1: its panel is centred on the new geometry (Qt's screen may keep
    // the old one).
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--mode", "800x600"}).status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return moved && centredOn(moved, outputArea("DUMMY1")); }, 30000));
    EXPECT_TRUE(onePanelCentredOnEachOutput());

    // DUMMY1 mirrors DUMMY0: both show one picture, and one panel stands on it, the one
    // that was there.
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--mode", "1920x1080", "--same-as", "DUMMY0"}).status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->panelCount() == 1; }, 30000)) << host->panelCount();
    EXPECT_EQ(host->panels().value(0), still);
    EXPECT_TRUE(onePanelCentredOnEachOutput());
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pos(), stillAt);
    EXPECT_TRUE(!moved || !moved->isVisible());
    safety->resolvePending(true);

    // Back beside it, a new countdown, then switched off: its screen leaves, its panel comes
    // over to DUMMY0, and one panel stays there.
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->displays().size() == 2 && !manager->displays().back().mirrorOf; }, 30000));
    safety->confirm("DUMMY1: 800 × 600", "mode:test:800x600:false:60", [] {});
    ASSERT_EQ(host->panelCount(), 2);
    EXPECT_TRUE(onePanelCentredOnEachOutput());
    // Found by place: Qt's screen of DUMMY1 may still have the mirror's geometry.
    const auto panelAt = [&](const std::string& output) -> CountdownPanel* {
        for (CountdownPanel* p : host->panels())
            if (centredOn(p, outputArea(output))) return p;
        return nullptr;
    };
    still = panelAt("DUMMY0");
    ASSERT_TRUE(still);
    const QPoint stillThere = still->pos();
    const QPointer<CountdownPanel> gone = panelAt("DUMMY1");
    ASSERT_TRUE(gone);
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--off"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->panelCount() == 1; }, 30000)) << host->panelCount();
    EXPECT_EQ(host->panels().value(0), still);
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->isVisible());
    EXPECT_TRUE(!gone || !gone->isVisible());
    EXPECT_TRUE(onePanelCentredOnEachOutput());
    EXPECT_EQ(still->pos(), stillThere) << "the panel on DUMMY0 never moves";
    safety->resolvePending(true);
}

// A new main display moves the global origin: the countdown that asks about it shows on
// every display, each panel centred on its own, before and after the registry hears of the
// change. The change goes through the backend as the configuration controller makes it:
// every display's new global origin, the main one named in the same configuration.
TEST_F(CountdownPanelX11, ANewMainDisplayAsksOnEveryDisplay) {
    for (const char* main : {"DUMMY1", "DUMMY0"}) {
        std::optional<DisplayInfo> target;
        for (const auto& d : manager->displays())
            if (d.identity.location == main) target = d;
        ASSERT_TRUE(target) << main;
        ASSERT_FALSE(target->isMain);
        auto transaction = backend->configuration->begin();
        ASSERT_TRUE(transaction);
        for (const auto& d : manager->displays())
            ASSERT_TRUE(transaction->setOrigin(d.id, Point{d.bounds.x - target->bounds.x, d.bounds.y - target->bounds.y}));
        ASSERT_TRUE(transaction->setMain(target->id));
        ASSERT_TRUE(transaction->complete(os::ConfigScope::permanent));
        // At once, as the controller asks: the registry has not heard of the change yet.
        safety->confirm(QString::fromStdString(std::string(main) + " is the main display"),
                        QString::fromStdString("main:" + std::string(main)), [] {});
        EXPECT_TRUE(onePanelCentredOnEachOutput()) << main << " made main";
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const auto& d : manager->displays())
                if (d.identity.location == main) return d.isMain;
            return false;
        }, 30000));
        EXPECT_TRUE(onePanelCentredOnEachOutput()) << main << " made main, the registry told";
        safety->resolvePending(true);
    }
}

int main(int argc, char** argv) { return test::runWidgetsOnXorg(argc, argv, 2, server, serverError); }
