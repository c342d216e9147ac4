// The media keys on a real X server (the Xorg dummy driver, Qt's xcb platform), pressed with
// xdotool: a brightness key changes the display under the pointer through its colour table
// and the on-screen display shows at that display's top right. With
// VISTREL_SCREENSHOT_DIR=<folder> set, that display is saved there (docs/osd-x11.png).

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include "core/common/log.hpp"
#include "os/permissions/open_privacy_grants.hpp"
#include "os/x11/connection.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "os/x11/x11_global_keys.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/display_osd.hpp"
#include "services/brightness/display_shortcuts.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/media_key_tap.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/permissions/permissions.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/os/x11/widgets_main.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "ui/brightness/osd_panel.hpp"
#include "ui/common/screen_map.hpp"

using namespace vistrel;

namespace {

test::XorgDummy* server = nullptr;
std::string serverError;

class MediaKeysX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server) GTEST_SKIP() << "no Xorg with the dummy driver: " << serverError;
        log::Store::shared().setMirrorToStderr(false);
        ASSERT_EQ(server->xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output",
                                  "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"})
                      .status,
                  0);
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 30000));
        // The dummy server's keyboard has no brightness keys; a laptop's has them here.
        ASSERT_EQ(server->run({"xmodmap", "-e", "keycode 232 = XF86MonBrightnessDown", "-e",
                               "keycode 233 = XF86MonBrightnessUp"})
                      .status,
                  0);
        ASSERT_TRUE(dir.isValid());
        preferences = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        safety = std::make_unique<DisplaySafety>(*preferences);
        backend = os::x11::makeBackend(os::BusLink::system(), server->displayName().c_str());
        ASSERT_TRUE(backend);
        ASSERT_TRUE(backend->keys);
        EXPECT_FALSE(backend->extendedRange) << "X11 reports no headroom";
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend), std::nullopt);
        manager->start();
        service = std::make_unique<DDCService>(std::make_shared<ddc::SerialExecutor>(ddc::SerialExecutor::Mode::manual));
        ddc = std::make_unique<DDCController>(*manager, backend, service.get());
        gamma = std::make_unique<GammaController>(*manager, backend);
        overlay = std::make_unique<DimOverlay>(*manager);
        xdr = std::make_unique<XDRController>(*manager, *gamma, settings, *safety);
        BrightnessController::Neighbours n;
        n.ddc = ddc.get();
        n.extended = xdr.get();
        brightness = std::make_unique<BrightnessController>(*manager, *gamma, *overlay, settings, *safety, n);
        osd = std::make_unique<DisplayOSD>(*manager, settings);
        host = std::make_shared<OSDPanelHost>(*osd);
        // As the application wires it.
        host->setTranslucentWindows([this] { return !backend->compositing || backend->compositing->translucentWindows(); });
        osd->setHost(host);
        shortcuts = std::make_unique<DisplayShortcuts>(*manager, *brightness, *xdr, *ddc, *osd);
        permissions = std::make_unique<Permissions>(std::make_shared<os::OpenPrivacyGrants>());
        tap = std::make_unique<MediaKeyTap>(*manager, settings, *brightness, *ddc, *permissions, *shortcuts);
        gamma->start();
        overlay->start();
        brightness->start();
        xdr->start();
        tap->start();
    }
    void TearDown() override {
        tap.reset();
        shortcuts.reset();
        host.reset();
        osd.reset();
        brightness.reset();
        xdr.reset();
        overlay.reset();
        if (gamma) gamma->restoreOriginals();
        gamma.reset();
        ddc.reset();
        service.reset();
        manager.reset();
        backend.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::optional<DisplayInfo> named(const std::string& connector) const {
        for (const auto& d : manager->displays())
            if (d.identity.location == connector) return d;
        return std::nullopt;
    }
    bool run(const std::vector<std::string>& argv) const { return server->run(argv).status == 0; }

    QTemporaryDir dir;
    SettingsViewModel settings{std::nullopt};
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<DisplaySafety> safety;
    std::shared_ptr<os::Backend> backend;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<DDCService> service;
    std::unique_ptr<DDCController> ddc;
    std::unique_ptr<GammaController> gamma;
    std::unique_ptr<DimOverlay> overlay;
    std::unique_ptr<XDRController> xdr;
    std::unique_ptr<BrightnessController> brightness;
    std::unique_ptr<DisplayOSD> osd;
    std::shared_ptr<OSDPanelHost> host;
    std::unique_ptr<DisplayShortcuts> shortcuts;
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<MediaKeyTap> tap;
};

} // namespace

TEST_F(MediaKeysX11, ABrightnessKeyDimsTheDisplayUnderThePointerAndShowsTheOSD) {
    const auto left = named("DUMMY0");
    const auto right = named("DUMMY1");
    ASSERT_TRUE(left && right);
    EXPECT_FALSE(backend->keys->holdsMediaKeys()) << "the keys setting is off";
    settings.edit([](AppSettings& s) { s.displaysKeysEnabled = true; });
    ASSERT_TRUE(tap->isActive()) << "the colour table can dim both displays";
    ASSERT_TRUE(backend->keys->holdsMediaKeys());

    // The pointer on the right display: its brightness steps down, the left one's does not.
    ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(int(right->bounds.x + 300)), "400"}));
    ASSERT_TRUE(run({"xdotool", "key", "XF86MonBrightnessDown"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return brightness->values().count(right->id) > 0; }, 30000));
    EXPECT_DOUBLE_EQ(brightness->values().at(right->id), 0.9375);
    EXPECT_FALSE(brightness->values().count(left->id));
    EXPECT_TRUE(gamma->written().count(right->id)) << "dimmed through the colour table";

    OSDPanel* panel = host->panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 30000));
    EXPECT_EQ(osd->model().detail, "94%");
    // At the display's top right, 16 points from its right edge and 12 below its top, in
    // whatever pixels a point is at this scale: as the server has the window.
    const QRect display = ScreenMap().logical(right->bounds); // the main display is at the root's origin
    const QRect area = QGuiApplication::screenAt(display.center())->availableGeometry();
    EXPECT_EQ(panel->geometry(), OSDPanel::placement(display, area));
    const auto output = server->output("DUMMY1");
    ASSERT_TRUE(output);
    const double scale = panel->devicePixelRatioF();
    std::optional<test::WindowFrame> frame;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (frame = server->windowFrame(panel->winId())) && frame->viewable; }, 30000));
    EXPECT_NEAR(output->x + output->width - (frame->x + frame->width), 16 * scale, 1.0) << frame->x;
    EXPECT_NEAR(frame->y - output->y, 12 * scale, 1.0) << frame->y;
    EXPECT_NEAR(frame->width, 260 * scale, 1.0);

    // Repeated presses step again; Shift+Alt steps finely.
    ASSERT_TRUE(run({"xdotool", "key", "XF86MonBrightnessDown"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return brightness->values().at(right->id) < 0.9; }, 30000));
    EXPECT_DOUBLE_EQ(brightness->values().at(right->id), 0.875);
    ASSERT_TRUE(run({"xdotool", "key", "shift+alt+XF86MonBrightnessUp"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return brightness->values().at(right->id) > 0.88; }, 30000));
    EXPECT_DOUBLE_EQ(brightness->values().at(right->id), 0.890625);

    if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        QTest::qWait(100);
        QScreen* screen = QGuiApplication::screenAt(panel->geometry().center());
        ASSERT_TRUE(screen);
        const QRect g = screen->geometry();
        const QPixmap shot = screen->grabWindow(0, g.width() - 420, 0, 420, 120); // relative to the screen
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(folder) + QStringLiteral("/osd-x11.png")));
    }
    // The OSD goes after a little more than a second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 30000));

    settings.edit([](AppSettings& s) { s.displaysKeysEnabled = false; });
    EXPECT_FALSE(backend->keys->holdsMediaKeys());
}

// The dummy server runs no compositing manager: a see-through pixel would show black, so
// the panel's round corners are cut out and what lies beneath shows there instead.
TEST_F(MediaKeysX11, WithoutACompositorTheOSDsCornersShowWhatLiesBeneath) {
    ASSERT_TRUE(backend->compositing);
    ASSERT_FALSE(backend->compositing->translucentWindows());
    const auto right = named("DUMMY1");
    ASSERT_TRUE(right);
    const QRect display = ScreenMap().logical(right->bounds); // the main display is at the root's origin
    QScreen* screen = QGuiApplication::screenAt(display.center());
    ASSERT_TRUE(screen);
    const QRect place = OSDPanel::placement(display, screen->availableGeometry());

    // A white window where the panel shows.
    QWidget beneath(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    QPalette white = beneath.palette();
    white.setColor(QPalette::Window, Qt::white);
    beneath.setPalette(white);
    beneath.setAutoFillBackground(true);
    beneath.setGeometry(place.adjusted(-20, -20, 20, 20));
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));

    host->present(right->bounds); // no hide is scheduled this way
    OSDPanel* panel = host->panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const auto pixel = [&](QPoint global) {
        const QPoint at = global - screen->geometry().topLeft();
        return screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    const QColor material = panel->palette().color(QPalette::Window);
    // Drawn: the middle of its left end (no icon, no bar there) has the panel's colour.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pixel(place.topLeft() + QPoint(4, 26)) == material; }, 30000))
        << pixel(place.topLeft() + QPoint(4, 26)).name().toStdString();
    for (const QPoint corner : {place.topLeft(), place.topRight(), place.bottomLeft(), place.bottomRight()})
        EXPECT_EQ(pixel(corner), QColor(Qt::white)) << corner.x() << "," << corner.y();
    host->fadeOut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 30000));
}

TEST_F(MediaKeysX11, KeysTheDesktopHoldsAreNotTaken) {
    // Another client (the desktop's own key daemon) holds the brightness keys.
    auto desktop = os::x11::Connection::open(server->displayName().c_str());
    ASSERT_TRUE(desktop);
    os::x11::X11GlobalKeys desktopKeys(desktop);
    ASSERT_TRUE(desktopKeys.takeMediaKeys([](os::MediaKey, bool, os::Modifiers) { return true; }));
    log::Store::shared().clear();
    settings.edit([](AppSettings& s) { s.displaysKeysEnabled = true; });
    EXPECT_FALSE(tap->isActive());
    EXPECT_FALSE(backend->keys->holdsMediaKeys());
    bool logged = false;
    for (const auto& e : log::Store::shared().all()) logged = logged || e.message == "media key tap not created";
    EXPECT_TRUE(logged);
    // Once the desktop lets go, the next update takes them.
    desktopKeys.releaseMediaKeys();
    desktop->sync();
    tap->update();
    EXPECT_TRUE(tap->isActive());
}

int main(int argc, char** argv) { return test::runWidgetsOnXorg(argc, argv, 2, server, serverError); }
