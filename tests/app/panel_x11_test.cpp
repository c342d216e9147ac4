// The menu-bar panel with the program's own services on a real X server (the Xorg dummy
// driver, Qt's xcb platform) with two monitors: the "togglePanel" hot key pressed with
// xdotool opens the panel at the pointer (the dummy server has no system tray), with a
// block per display and without the night light and true tone rows X11 has no such thing
// for; the key again closes it. With VISTREL_SCREENSHOT_DIR=<folder> set, the panel as the
// server shows it is saved there (panel-x11.png). While a row of the Shortcuts page
// records, every combination reaches the row, the program's own hot keys included.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QScrollArea>
#include <QWindow>
#include <QVBoxLayout>
#include <QTest>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_services.hpp"
#include "app/app_ui.hpp"
#include "ui/shell/global_hot_keys.hpp"
#include "core/common/log.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/hotkeys/hot_key_manager.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "tests/os/x11/monitors.hpp"
#include "tests/os/x11/widgets_main.hpp"
#include "tests/os/x11/window_manager.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/common/screen_map.hpp"
#include "ui/panel/display_panel_block.hpp"
#include "ui/hotkeys/hot_key_recorder.hpp"
#include "ui/hotkeys/shortcuts_page.hpp"
#include "ui/panel/displays_panel_content.hpp"
#include "ui/common/screen_follower.hpp"
#include "ui/safety/countdown_panel.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel {
namespace {

test::XorgDummy* server = nullptr;
std::string serverError;

class PanelOnX11 : public ::testing::Test {
protected:
    // The countdown's panels over the displays, handed to the confirm road as the program
    // hands them.
    std::shared_ptr<CountdownPanels> countdownPanels() {
        auto host = std::make_shared<CountdownPanels>();
        host->setDisplayAreas(registryDisplayAreas(services->displays()));
        QObject::connect(&services->displays(), &DisplayManager::displaysChanged, host.get(),
                         &CountdownPanels::displaysChanged);
        services->safety().setPanelHost(host);
        return host;
    }
    void SetUp() override {
        if (!server) GTEST_SKIP() << "no Xorg with the dummy driver: " << serverError;
        log::Store::shared().setMirrorToStderr(false);
        char pattern[] = "/tmp/vistrel-x11-panel-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        folder = pattern;
        const auto published = test::publishMonitors(*server, 2, [](int i) {
            test::EdidSpec spec;
            spec.product = std::uint16_t(0x4100 + i);
            spec.serial = 800u + unsigned(i);
            spec.name = i == 0 ? "Studio 27" : "Side 19";
            return std::optional(spec);
        });
        ASSERT_TRUE(published);
        ASSERT_EQ(server->xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output",
                                  "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"})
                      .status,
                  0);
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 30000));

        auto backend = os::x11::makeBackend(os::BusLink::system(), server->displayName().c_str());
        ASSERT_TRUE(backend);
        ASSERT_TRUE(backend->keys);
        services = std::make_unique<AppServices>(
            backend, nullptr, AppServices::Places{folder + "/preferences.conf", folder + "/token", folder, "/usr/bin/vistrel"});
        statusBar = std::make_unique<StatusBarController>(presenter, std::function<qint64()>{}, nullptr, nullptr,
                                                          &services->hotKeys());
        statusBar->setContentFactory([this] { return makeMenuBarPanelContent(services->ui(), presenter); });
        globalKeys = std::make_unique<GlobalHotKeys>(&services->hotKeys(), &services->actions(), *statusBar);
        statusBar->start();
        globalKeys->start();
        services->start();
        ASSERT_EQ(services->displays().displays().size(), 2u);
    }
    void TearDown() override {
        globalKeys.reset();
        statusBar.reset();
        if (services) services->safety().resolvePending(true);
        services.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    bool xdotool(std::vector<std::string> words) {
        words.insert(words.begin(), "xdotool");
        return server->run(words).status == 0;
    }

    std::string folder;
    std::unique_ptr<AppServices> services;
    WindowPresenter presenter;
    std::unique_ptr<StatusBarController> statusBar;
    std::unique_ptr<GlobalHotKeys> globalKeys;
};

TEST_F(PanelOnX11, TheHotKeyOpensThePanelAtThePointerWithABlockPerDisplay) {
    // Control-Alt-P (Carbon key code 35 with Control and Option).
    services->hotKeys().update(HotKeyManager::kTogglePanel, HotKey{35, 0x1800});
    ASSERT_TRUE(services->hotKeys().failed().empty());
    ASSERT_TRUE(xdotool({"mousemove", "1500", "40"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+p"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusBar->panel() && statusBar->panel()->isVisible(); }, 30000));
    MenuBarPanel* panel = statusBar->panel();
    // Hanging below the pointer, inside the screen it is on (in the server's pixels, as
    // xdotool puts the pointer, whatever scale Qt draws at).
    const QRect onServer = ScreenMap::rootFromLogical(panel->geometry());
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(onServer)) << onServer.x() << "," << onServer.y();
    EXPECT_NEAR(onServer.center().x(), 1500, 2 * panel->devicePixelRatioF());
    EXPECT_GE(onServer.y(), 40);

    auto* content = panel->findChild<DisplaysPanelContent*>();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->blocks().size() == 2u; }, 30000)) << content->blocks().size();
    QStringList names;
    for (DisplayPanelBlock* block : content->blocks())
        names << block->findChild<QWidget*>(QStringLiteral("name"))->property("text").toString();
    EXPECT_EQ(names, (QStringList{"Studio 27", "Side 19"}));
    // X11 has no night light or true tone: their rows hide.
    auto* nightLight = content->findChild<QCheckBox*>(QStringLiteral("nightShift"));
    ASSERT_NE(nightLight, nullptr);
    EXPECT_FALSE(nightLight->isVisibleTo(content));
    EXPECT_FALSE(content->findChild<QCheckBox*>(QStringLiteral("trueTone"))->isVisibleTo(content));
    EXPECT_FALSE(content->findChild<QWidget*>(QStringLiteral("warmthRow"))->isVisibleTo(content));
    // Nor a built-in display or a light sensor: nothing for the others to follow.
    EXPECT_FALSE(content->findChild<QWidget*>(QStringLiteral("follow"))->isVisibleTo(content));

    if (const char* shots = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        QTest::qWait(300);
        QScreen* screen = QGuiApplication::screenAt(panel->geometry().center());
        ASSERT_TRUE(screen);
        const QRect g = panel->geometry().translated(-screen->geometry().topLeft());
        const QPixmap shot = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(shots) + QStringLiteral("/panel-x11.png")));
    }

    // The key again closes it.
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+p"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 30000));
}

TEST_F(PanelOnX11, WhileARowRecordsTheProgramsOwnHotKeysReachTheRowInstead) {
    HotKeyManager& hotKeys = services->hotKeys();
    hotKeys.update(HotKeyManager::kTogglePanel, HotKey{35, 0x1800}); // Control-Alt-P
    hotKeys.update(QStringLiteral("brightnessDown"), HotKey{2, 0x1800}); // Control-Alt-D
    ASSERT_TRUE(hotKeys.failed().empty());
    ASSERT_TRUE(xdotool({"mousemove", "1500", "400"}));
    const DisplayId left = services->displays().displayUnderPointer()->id;
    const auto level = [&] {
        const auto& values = services->brightness().values();
        return values.count(left) ? values.at(left) : 1.0;
    };
    // Dimmed through the colour table: something is applied, so the panic key is held.
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+d"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return level() < 1.0; }, 30000));
    const double dimmed = level();
    ASSERT_TRUE(services->safety().isPanicHotKeyRegistered());

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new DisplayShortcutsSections(&hotKeys, globalKeys->actions(), &window);
    layout->addWidget(page);
    window.resize(640, 480);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto recordWith = [&](HotKeyRecorderRow* row, const std::string& keys) {
        // The keyboard grab and the hot keys let go are both done with the server when
        // this returns (each waits for its answer), so the key below comes after them.
        row->startRecording();
        if (!row->isRecording()) return false;
        // Over once the row has stopped and redrawn (the combination is handled just before).
        return xdotool({"key", keys}) &&
               QTest::qWaitFor([&] { return !row->isRecording() && row->cancelButton()->isHidden(); }, 30000);
    };
    log::Store::shared().clear();

    // Another action's combination: refused with the action's name, and nothing dims.
    HotKeyRecorderRow* up = page->row(QStringLiteral("brightnessUp"));
    ASSERT_TRUE(recordWith(up, "ctrl+alt+d"));
    EXPECT_EQ(up->warning(), QString::fromUtf8("“Decrease Brightness” already uses this shortcut. Choose a different one."));
    EXPECT_FALSE(hotKeys.hotKey(up->key()));
    // The panic combination cancels recording, and panics nothing.
    ASSERT_TRUE(recordWith(up, "ctrl+alt+super+Escape"));
    EXPECT_FALSE(hotKeys.hotKey(up->key()));
    // The panel's row and its own combination: saved again, the panel stays shut.
    HotKeyRecorderRow* panelRow = page->row(HotKeyManager::kTogglePanel);
    ASSERT_TRUE(recordWith(panelRow, "ctrl+alt+p"));
    EXPECT_TRUE(panelRow->warning().isEmpty());
    EXPECT_EQ(hotKeys.hotKey(HotKeyManager::kTogglePanel), (HotKey{35, 0x1800}));

    // Recording over, the hot keys are held again. The server hands key events out in
    // order: once this one has dimmed, any combination above that had reached the hot keys
    // instead of the row would have done its work already.
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+d"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return level() < dimmed; }, 30000));
    test::spin();
    EXPECT_FALSE(statusBar->panel() && statusBar->panel()->isVisible());
    EXPECT_NEAR(level(), dimmed - 1.0 / 16, 1e-9) << "one step down, not two";
    for (const auto& entry : log::Store::shared().all())
        EXPECT_NE(entry.message, "panic: dropping everything applied to displays");
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+super+Escape"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services->safety().isPanicHotKeyRegistered(); }, 30000))
        << "panic dropped the dimming";
}

// Qt reads a screen's colour space from its monitor's EDID as the screen appears: the
// monitors plugged in here carry real colour characteristics, so no Qt program started on
// the server (the program's second start among them) warns about them.
TEST_F(PanelOnX11, AScreenAppearsWithoutColourSpaceWarnings) {
    static QtMessageHandler previous = nullptr;
    static QStringList warnings;
    warnings.clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QLatin1String("QColorSpace")) || qstrcmp(context.category, "qt.gui.icc") == 0) warnings << text;
        else if (previous) previous(type, context, text);
    });
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--off"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 30000));
    ASSERT_EQ(server->xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"}).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 2; }, 30000));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PanelOnX11, ThePanelMovesWithItsDisplayAndStaysInsideIt) {
    ScreenFollower follower;
    services->hotKeys().update(HotKeyManager::kTogglePanel, HotKey{35, 0x1800});
    ASSERT_TRUE(services->hotKeys().failed().empty());
    // Open near the right edge of the right display.
    ASSERT_TRUE(xdotool({"mousemove", "3150", "40"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+p"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusBar->panel() && statusBar->panel()->isVisible(); }, 30000));
    MenuBarPanel* panel = statusBar->panel();
    const auto onServer = [&] { return ScreenMap::rootFromLogical(panel->geometry()); };
    ASSERT_TRUE(QRect(1920, 0, 1280, 1024).contains(onServer())) << onServer().x() << "," << onServer().y();

    // The left display gets smaller; the right one moves up against it, the panel with it.
    const auto list = services->modes().modes(services->displays().displays().front().id);
    auto smaller = std::find_if(list.begin(), list.end(), [](auto& m) { return m.width == 1600 && m.height == 900; });
    ASSERT_NE(smaller, list.end());
    ASSERT_TRUE(services->modes().set(*smaller, services->displays().displays().front()));
    ASSERT_EQ(server->output("DUMMY1")->x, 1600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QRect(1600, 0, 1280, 30000).contains(onServer()); }, 30000))
        << onServer().x() << "," << onServer().y() << " " << onServer().width() << "x" << onServer().height();

    // Gone back: with it again.
    services->safety().resolvePending(false);
    ASSERT_EQ(server->output("DUMMY1")->x, 1920);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QRect(1920, 0, 1280, 30000).contains(onServer()); }, 30000))
        << onServer().x() << "," << onServer().y();
}

// Ending a mirror from a page leaves an ordinary window where it stood.
TEST_F(PanelOnX11, EndingAMirrorLeavesTheWindowsWhereTheyStand) {
    test::WindowManager manager(*server);
    if (!manager.start(test::WindowManager::Framing::notAwaited)) GTEST_SKIP() << "needs openbox";
    ScreenFollower follower;
    QWidget window;
    window.resize(800, 500);
    window.move(461, 287);
    // Mapped by the window manager. One just started may miss a window mapped while it
    // settles: shown again then.
    const auto viewable = [&] {
        return server->run({"xwininfo", "-id", std::to_string(window.winId())}).out.find("IsViewable") != std::string::npos;
    };
    bool mapped = false;
    for (int attempt = 0; attempt < 4 && !mapped; ++attempt) {
        window.hide();
        window.show();
        mapped = QTest::qWaitFor(viewable, 5000);
    }
    ASSERT_TRUE(mapped);
    // Where the window stands: its place on the server (the server's pixels, exact at any
    // scale) and the place Qt has for it. Settled once the window manager has framed it and
    // may have moved it to fit its display (it does where the window is too tall for it, as
    // at 150 %), and Qt has heard of both: the frame reached Qt, the server's place is the
    // same twice running, and Qt's place is that one.
    const auto serverPlace = [&]() -> std::optional<QRect> {
        const auto frame = server->windowFrame(window.winId());
        if (!frame) return std::nullopt;
        return QRect(frame->x, frame->y, frame->width, frame->height);
    };
    std::optional<QRect> onServer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = serverPlace();
            const bool still = now && now == onServer;
            onServer = now;
            // Qt's logical place, rounded to the server's pixels, is a pixel off at most.
            const QPoint qt = ScreenMap::rootFromLogical(window.geometry()).topLeft();
            return still && window.frameGeometry() != window.geometry() &&
                   (qt - now->topLeft()).manhattanLength() <= 1 && QRect(0, 0, 1920, 1080).contains(*now);
        },
        10000))
        << "server " << (onServer ? onServer->x() : -1) << "," << (onServer ? onServer->y() : -1) << ", Qt "
        << window.x() << "," << window.y();
    const QPoint at = window.geometry().topLeft();

    DisplaySafety& safety = services->safety();
    const DisplayInfo left = services->displays().displays().front();
    DisplayInfo right = services->displays().displays().back();
    ASSERT_TRUE(services->configuration().setMirror(right, left));
    safety.resolvePending(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return services->displays().display(right.id) && services->displays().display(right.id)->mirrorOf; }, 30000));
    right = *services->displays().display(right.id);
    const QPoint mirrored = window.geometry().topLeft();
    const auto mirroredOnServer = serverPlace();
    ASSERT_TRUE(services->configuration().setMirror(right, std::nullopt));
    safety.resolvePending(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->output("DUMMY1")->x >= 1920; }, 30000));
    // Qt has the display back beside the other.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            const auto screens = QGuiApplication::screens();
            return screens.size() == 2 && std::any_of(screens.begin(), screens.end(), [](QScreen* s) { return s->geometry().x() == 1920; });
        },
        10000));
    // Whatever the window manager did with it has reached the program: a probe window shown
    // after it is exposed.
    QWidget probe;
    probe.setGeometry(100, 100, 20, 20);
    probe.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return server->run({"xwininfo", "-id", std::to_string(probe.winId())}).out.find("IsViewable") !=
                   std::string::npos;
        },
        20000));
    QCoreApplication::processEvents(); // what the server said meanwhile
    EXPECT_EQ(mirroredOnServer, onServer);
    EXPECT_EQ(serverPlace(), onServer);
    EXPECT_EQ(mirrored, at);
    EXPECT_EQ(window.geometry().topLeft(), at) << window.geometry().x() << "," << window.geometry().y();
}

// The panel's height follows its content on the server, under a window manager too: a
// display switched off takes its block away and the window shrinks to what is left, and
// it fits again when the display returns, also when it returned while the panel was away.
TEST_F(PanelOnX11, ThePanelWindowShrinksAndGrowsWithItsBlocks) {
    services->hotKeys().update(HotKeyManager::kTogglePanel, HotKey{35, 0x1800});
    ASSERT_TRUE(services->hotKeys().failed().empty());
    ASSERT_TRUE(xdotool({"mousemove", "900", "40"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+p"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusBar->panel() && statusBar->panel()->isVisible(); }, 30000));
    MenuBarPanel* panel = statusBar->panel();
    auto* content = panel->findChild<DisplaysPanelContent*>();
    ASSERT_NE(content, nullptr);
    QWidget* root = panel->findChild<QWidget*>(QStringLiteral("menuBarPanelContent"));
    ASSERT_NE(root, nullptr);
    // The window as the server has it is as tall as the content asks, in the server's pixels.
    const auto serverHeight = [&] {
        const auto frame = server->windowFrame(panel->winId());
        return frame ? frame->height : -1;
    };
    const auto fits = [&](std::size_t blocks) {
        test::letLayoutsRun();
        const int wanted = root->sizeHint().height();
        return content->blocks().size() == blocks && panel->height() == wanted &&
               std::abs(serverHeight() - ScreenMap::rootFromLogical(QRect(0, 0, 1, wanted)).height()) <= 1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return fits(2); }, 30000)) << panel->height() << " " << serverHeight();
    const int tall = panel->height();
    // A window manager that starts while the panel is open (a desktop session coming up).
    test::WindowManager manager(*server);
    if (!manager.start(test::WindowManager::Framing::notAwaited)) GTEST_SKIP() << "needs openbox";

    // Switched off as the panel's menu does it, and kept.
    ASSERT_TRUE(services->connection().disconnect(services->displays().displays().back(), true));
    services->safety().resolvePending(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fits(1); }, 30000))
        << "panel " << panel->height() << " (at least " << panel->minimumHeight() << "), on the server "
        << serverHeight() << ", content " << root->sizeHint().height();
    EXPECT_LT(panel->height(), tall - 40);

    // The window manager takes the focus as the displays change, which closes the pop-up
    // (closed here where it did not): the display comes back while the panel is away.
    // Away, the panel's sizes are not laid out (Qt lays a hidden widget out as it shows):
    // only its content has the display back.
    statusBar->closePanel();
    services->connection().reconnectAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return content->blocks().size() == 2u; }, 30000)) << content->blocks().size();

    // Opened again, the panel shows what it showed before the display went, from its first
    // frame on, with the list as tall as its content.
    auto* list = panel->findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    struct AtShow {
        int panel = -1;
        int list = -1;
        int wanted = -1;
    };
    std::optional<AtShow> atShow;
    // As the window is mapped, before its first frame.
    QWindow* window = panel->windowHandle();
    ASSERT_NE(window, nullptr);
    const auto mapped = QObject::connect(window, &QWindow::visibleChanged, [&](bool visible) {
        if (visible) atShow = AtShow{panel->height(), list->height(), content->sizeHint().height()};
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (panel->isVisible()) return true;
            xdotool({"mousemove", "900", "40"});
            xdotool({"key", "ctrl+alt+p"});
            return QTest::qWaitFor([&] { return panel->isVisible(); }, 1000);
        },
        20000));
    QObject::disconnect(mapped);
    ASSERT_TRUE(atShow);
    EXPECT_EQ(atShow->panel, tall);
    EXPECT_EQ(atShow->list, atShow->wanted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fits(2) && panel->height() == tall; }, 30000))
        << "panel " << panel->height() << " (was " << tall << "), content " << root->sizeHint().height();
    for (DisplayPanelBlock* block : content->blocks())
        EXPECT_EQ(block->height(), block->sizeHint().height()) << "a block laid out shorter than it asks";
}

// A change started from the panel by keyboard and answered by keyboard leaves the keyboard
// where the user was: on the panel's control, not in the main window behind it. Under a
// window manager, with the main window open and active before the panel opened.
TEST_F(PanelOnX11, AnsweringTheCountdownByKeyboardLeavesTheFocusOnThePanelsControl) {
    test::WindowManager manager(*server);
    if (!manager.start(test::WindowManager::Framing::notAwaited)) GTEST_SKIP() << "needs openbox";
    const auto host = countdownPanels();
    DisplaySafety& safety = services->safety();
    services->hotKeys().update(HotKeyManager::kTogglePanel, HotKey{35, 0x1800});
    ASSERT_TRUE(services->hotKeys().failed().empty());

    MainWindow main(services->ui().navigation);
    // A window manager just started may miss a window mapped while it settles: shown again
    // then.
    bool active = false;
    for (int attempt = 0; attempt < 4 && !active; ++attempt) {
        main.hide();
        main.show();
        main.activateWindow();
        active = QTest::qWaitForWindowActive(&main, 5000);
    }
    ASSERT_TRUE(active);

    const DisplayInfo left = services->displays().displays().front();
    const std::string before = server->output("DUMMY0")->currentMode;
    for (const char* answer : {"Escape", "Return"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (statusBar->panel() && statusBar->panel()->isVisible()) return true;
                xdotool({"mousemove", "1500", "40"});
                xdotool({"key", "ctrl+alt+p"});
                return QTest::qWaitFor([&] { return statusBar->panel() && statusBar->panel()->isVisible(); }, 1000);
            },
            20000));
        MenuBarPanel* panel = statusBar->panel();
        auto* content = panel->findChild<DisplaysPanelContent*>();
        ASSERT_NE(content, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->blocks().size() == 2u; }, 30000));
        QToolButton* resolution = content->blocks().front()->findChild<QToolButton*>(QStringLiteral("resolutionMenu"));
        ASSERT_NE(resolution, nullptr);
        resolution->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return resolution->hasFocus(); }, 30000));

        // The list opens on the resolution in use; Down moves off it and Return chooses. The
        // list runs a loop of its own: the keys go to it from a timer that fires in that loop.
        // Each key is sent once what the last one did shows, so a key that reached the list
        // before it took the keyboard, or a list that closed with nothing chosen, costs a
        // repeat and not the test.
        QTimer chooser;
        chooser.setInterval(100);
        int ticks = 0;
        int sinceKey = 0;
        std::string seen = "list not shown";
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            ++ticks;
            ++sinceKey;
            if (safety.hasPendingRevert()) return;
            QMenu* menu = resolution->menu();
            if (!menu || !menu->isVisible()) {
                seen = "list not shown";
                if (sinceKey >= 20 && resolution->hasFocus()) {
                    xdotool({"key", "space"});
                    sinceKey = 0;
                }
                return;
            }
            QAction* active = menu->activeAction();
            seen = active ? "list on " + active->text().toStdString() + (active->isChecked() ? " (in use)" : "")
                          : "list on nothing";
            if (sinceKey < 5) return;
            xdotool({"key", active && !active->isChecked() && !active->isSeparator() ? "Return" : "Down"});
            sinceKey = 0;
        });
        chooser.start();
        ASSERT_TRUE(xdotool({"key", "space"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return safety.hasPendingRevert() && host->panelCount() > 0; }, 30000))
            << seen << "; pending " << safety.hasPendingRevert() << ", " << host->panelCount() << " countdown panels, "
            << ticks << " ticks, focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        chooser.stop();
        const std::string chosen = server->output("DUMMY0")->currentMode;
        ASSERT_NE(chosen, before);

        ASSERT_TRUE(xdotool({"key", answer}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !safety.hasPendingRevert(); }, 30000));
        // The countdown panels are gone and the display shows what the answer left.
        const std::string wanted = std::string(answer) == "Escape" ? before : chosen;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return host->panelCount() == 0 && server->output("DUMMY0")->currentMode == wanted; }, 30000))
            << host->panelCount() << " countdown panels; " << server->output("DUMMY0")->currentMode << " for "
            << wanted << " (" << before << " before)";
        test::spin();
        EXPECT_TRUE(panel->isVisible()) << "the panel stays open";
        EXPECT_TRUE(resolution->hasFocus() || QApplication::focusWidget() == resolution)
            << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        // The next key goes to the panel: Tab moves on inside it.
        ASSERT_TRUE(xdotool({"key", "Tab"}));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QWidget* now = QApplication::focusWidget();
                return now && now != resolution && panel->isAncestorOf(now);
            },
            30000))
            << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        statusBar->closePanel();
    }
    EXPECT_NE(server->output("DUMMY0")->currentMode, before) << "Return kept the second change";
}

// The panel is a pop-up: while it is open it takes every press, and one outside it closes
// it and goes no further. A click on the countdown's Keep keeps the change all the same, with
// one countdown panel on each display: after a resolution chosen in the panel, and after a
// display switched off from it.
TEST_F(PanelOnX11, OneClickOnKeepKeepsWhateverIsOpen) {
    const auto host = countdownPanels();
    DisplaySafety& safety = services->safety();
    services->hotKeys().update(HotKeyManager::kTogglePanel, HotKey{35, 0x1800});
    ASSERT_TRUE(services->hotKeys().failed().empty());
    const auto openPanel = [&] {
        // Pressed again until it opens: it does not open right after it closed.
        return QTest::qWaitFor(
            [&] {
                if (statusBar->panel() && statusBar->panel()->isVisible()) return true;
                xdotool({"mousemove", "1500", "40"});
                xdotool({"key", "ctrl+alt+p"});
                return QTest::qWaitFor([&] { return statusBar->panel() && statusBar->panel()->isVisible(); }, 1000);
            },
            20000);
    };
    // Shown countdown panels, and the displays that show a picture of their own.
    const auto shownPanels = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CountdownPanel*>(w) && w->isVisible()) ++n;
        return n;
    };
    const auto ownPictures = [&] {
        int n = 0;
        for (const auto& o : server->query())
            if (o.on) ++n;
        return n;
    };
    const auto clickKeep = [&] {
        // Once every panel stands centred on a display that shows a picture.
        const bool placed = QTest::qWaitFor(
            [&] {
                for (CountdownPanel* countdown : host->panels()) {
                    bool centred = false;
                    for (const auto& o : server->query()) {
                        const QRect area(o.x, o.y, o.width, o.height);
                        const QPoint off = ScreenMap::rootFromLogical(countdown->geometry()).center() - area.center();
                        centred = centred || (o.on && std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1);
                    }
                    if (!centred) return false;
                }
                return true;
            },
            10000);
        if (!placed) return false;
        MenuBarPanel* panel = statusBar->panel();
        for (CountdownPanel* countdown : host->panels()) {
            QPushButton* keep = countdown->keepButton();
            const QPoint at = keep->mapToGlobal(keep->rect().center());
            if (panel->geometry().contains(at)) continue; // under the menu-bar panel
            const QPoint pixel = ScreenMap::rootFromLogical(at);
            return xdotool({"mousemove", std::to_string(pixel.x()), std::to_string(pixel.y())}) && xdotool({"click", "1"});
        }
        return false;
    };

    // A smaller resolution for the left display, as the panel's menu sets it.
    ASSERT_TRUE(openPanel());
    const DisplayInfo left = services->displays().displays().front();
    const auto list = services->modes().modes(left.id);
    auto smaller = std::find_if(list.begin(), list.end(), [](auto& m) { return m.width == 1600 && m.height == 900; });
    ASSERT_NE(smaller, list.end());
    ASSERT_TRUE(services->modes().set(*smaller, left));
    ASSERT_TRUE(safety.hasPendingRevert());
    ASSERT_TRUE(statusBar->panel()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPanels() == ownPictures(); }, 30000)) << shownPanels();
    ASSERT_TRUE(clickKeep());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !safety.hasPendingRevert(); }, 30000)) << "one click keeps";
    EXPECT_EQ(server->output("DUMMY0")->currentMode, "1600x900") << "kept, not reverted";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPanels() == 0; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !statusBar->panel()->isVisible(); }, 30000)) << "the click closes the panel too";

    // The right display switched off from the panel.
    ASSERT_TRUE(openPanel());
    const DisplayInfo right = services->displays().displays().back();
    ASSERT_TRUE(services->connection().disconnect(right, true));
    ASSERT_TRUE(safety.hasPendingRevert());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->output("DUMMY1")->on; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPanels() == 1; }, 30000)) << shownPanels() << " on one display";
    ASSERT_TRUE(statusBar->panel()->isVisible());
    ASSERT_TRUE(clickKeep());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !safety.hasPendingRevert(); }, 30000)) << "one click keeps";
    EXPECT_FALSE(server->output("DUMMY1")->on) << "kept off";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPanels() == 0; }, 30000));
    services->connection().reconnectAll();
}

} // namespace
} // namespace vistrel

int main(int argc, char** argv) {
    vistrel::test::useThrowAwayXdgFolders();
    return vistrel::test::runWidgetsOnXorg(argc, argv, 2, vistrel::server, vistrel::serverError);
}
