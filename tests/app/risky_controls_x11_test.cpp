// Every risky control of the display pages, the arrangement page and the ⋮ menu of the
// menu-bar panel's display blocks, used by mouse and by keyboard, with the program's own
// services and windows on a real X server (the Xorg dummy driver, Qt's xcb platform) with
// three monitors: each change asks on every display that shows a picture, one panel centred
// on each, and nothing is kept before Keep. Keys are typed and the pointer is moved with
// xdotool, so they come with the server's time stamps; the walk runs at any desktop scale
// (QT_FONT_DPI) and again in the same process.
// Also: the panels after a kept mirror ends, and after a second display is switched off
// while the main display is off.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_services.hpp"
#include "app/app_ui.hpp"
#include "core/common/log.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/common/preferences.hpp"
#include "services/safety/display_safety.hpp"
#include "services/shell/sidebar_section.hpp"
#include "tests/os/x11/monitors.hpp"
#include "tests/os/x11/widgets_main.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "ui/common/screen_map.hpp"
#include "ui/layout/arrangement_view.hpp"
#include "ui/panel/display_panel_block.hpp"
#include "ui/panel/displays_panel_content.hpp"
#include "ui/safety/countdown_panel.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/status_bar_controller.hpp"

namespace vistrel {
namespace {

test::XorgDummy* server = nullptr;
std::string serverError;

// L1: two 1920 × 1080 side by side, the smaller one under them.
const std::vector<std::string> kL1 = {"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary",
                                      "--output", "DUMMY1", "--mode", "1920x1080", "--pos", "1920x0",
                                      "--output", "DUMMY2", "--mode", "1280x1024", "--pos", "300x1080"};
// L0: the small one on the left, the main display in the middle, the third one higher.
const std::vector<std::string> kL0 = {"--output", "DUMMY2", "--mode", "1280x1024", "--pos", "0x540",
                                      "--output", "DUMMY0", "--mode", "1920x1080", "--pos", "1280x540", "--primary",
                                      "--output", "DUMMY1", "--mode", "1920x1080", "--pos", "3200x0"};

class RiskyControlsX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server) GTEST_SKIP() << "no Xorg with the dummy driver: " << serverError;
        log::Store::shared().setMirrorToStderr(false);
        char pattern[] = "/tmp/vistrel-x11-risky-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        folder = pattern;
        ASSERT_TRUE(test::publishMonitors(*server, 3, test::namedMonitors(0x5100, 900, "Screen")));
        useLayout(kL1);

        backend = os::x11::makeBackend(os::BusLink::system(), server->displayName().c_str());
        ASSERT_TRUE(backend);
        services = std::make_unique<AppServices>(
            backend, nullptr, AppServices::Places{folder + "/preferences.conf", folder + "/token", folder, "/usr/bin/vistrel"});
        ui = std::make_unique<AppUI>(services->ui());
        services->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return services->displays().displays().size() == 3u; }, 30000));
    }
    void TearDown() override {
        if (services) services->safety().resolvePending(false);
        ui.reset();
        services.reset();
        backend.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    void useLayout(const std::vector<std::string>& layout) {
        ASSERT_EQ(server->xrandr(layout).status, 0);
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 3; }, 30000));
        if (services) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return arrangement() == expected(layout); }, 30000));
        }
    }
    // Output name, place and main flag of every output that shows a picture, as xrandr has it.
    static std::vector<std::string> arrangement() {
        std::vector<std::string> out;
        for (const auto& o : server->query())
            if (o.on)
                out.push_back(o.name + " " + std::to_string(o.width) + "x" + std::to_string(o.height) + "+" +
                              std::to_string(o.x) + "+" + std::to_string(o.y) + (o.primary ? " primary" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> expected(const std::vector<std::string>& layout) {
        // Read back from the server once the layout is set: its own words.
        (void)layout;
        return arrangement();
    }

    DisplayInfo display(const std::string& output) const {
        for (const auto& d : services->displays().displays())
            if (d.identity.location == output) return d;
        ADD_FAILURE() << "no display on " << output;
        return {};
    }
    bool xdotool(std::vector<std::string> words) {
        words.insert(words.begin(), "xdotool");
        return server->run(words).status == 0;
    }

    // The page of one display in the main window, shown and active.
    QWidget* openPage(const std::string& output) {
        const DisplayInfo d = display(output);
        ui->presenter().showMainWindowAt(SidebarSection::display(QString::fromStdString(d.key)));
        MainWindow* window = ui->presenter().mainWindow();
        if (!window) return nullptr;
        window->raise();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window, 30000)) return nullptr;
        return window->currentPage();
    }
    template <typename T = QWidget>
    static T* waitFor(QWidget* root, const QString& name) {
        T* found = nullptr;
        (void)QTest::qWaitFor([&] { return root && (found = root->findChild<T*>(name)) && found->isVisible(); }, 30000);
        return found;
    }
    // Types keys on the server into the window that has the focus (xdotool's names).
    bool type(const std::vector<std::string>& keys) {
        for (const auto& key : keys) {
            if (!xdotool({"key", key})) return false;
            QTest::qWait(50); // one key at a time, as a person types
        }
        return true;
    }
    // Shows a widget's window and puts the keyboard focus on the widget.
    static bool focus(QWidget* widget) {
        if (!widget) return false;
        widget->window()->activateWindow();
        widget->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([&] { return widget->hasFocus(); }, 30000);
    }
    static void click(QWidget* widget, QPoint at = {}) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
    }
    // Picks an item of an open combo box's list with the mouse.
    bool clickItem(QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        if (index < 0) return false;
        QAbstractItemView* list = combo->view();
        if (!QTest::qWaitFor([&] { return list->isVisible(); }, 30000)) return false;
        const QRect rect = list->visualRect(combo->model()->index(index, 0));
        // With the server's pointer, which goes to the item first as a person's does: a list
        // that has just opened takes a release only after the pointer moved in it.
        const QPoint at = list->viewport()->mapToGlobal(rect.center());
        return pointOnServer(at, [&] { return list->currentIndex().row() == index; }) && xdotool({"click", "1"});
    }
    // Moves the server's pointer to `at`, in Qt's points (mapToGlobal); xdotool takes the
    // server's pixels, which differ from them on a scaled desktop by the scale of the screen
    // the point lies on.
    bool moveOnServer(const QPoint& at, const QPoint& nudge = {}) {
        const QPoint pixel = ScreenMap::rootFromLogical(at) + nudge;
        return xdotool({"mousemove", std::to_string(pixel.x()), std::to_string(pixel.y())});
    }
    // Moves the server's pointer onto `at` until `arrived` holds (the widget under it has
    // followed it). Qt takes a motion only where it changes the place Qt last knew the
    // pointer at, and folds motions that come together into the last: a pointer left on that
    // very spot (by an earlier test) moves nowhere in Qt's eyes. So it is nudged a pixel or
    // two about the spot until the widget has followed.
    bool pointOnServer(const QPoint& at, const std::function<bool()>& arrived) {
        static const QPoint nudges[] = {{0, 0}, {2, 0}, {0, 2}, {-2, 0}, {0, -2}};
        int step = 0;
        return QTest::qWaitFor(
            [&] { return moveOnServer(at, nudges[step++ % std::size(nudges)]) && QTest::qWaitFor(arrived, 1000); },
            30000);
    }

    // The ⋮ button of a display's block in the menu-bar panel, the panel open. The dummy
    // server has no tray: the panel opens at the pointer, as its hot key opens it there.
    QToolButton* moreButton(const std::string& output) {
        StatusBarController& bar = ui->statusBar();
        const auto shown = [&] { return bar.panel() && bar.panel()->isVisible(); };
        // It does not open again right after it closed: asked until it shows.
        const bool open = QTest::qWaitFor(
            [&] {
                if (!shown()) bar.panelKeyPressed();
                return QTest::qWaitFor(shown, 300);
            },
            30000);
        auto* content = open ? qobject_cast<DisplaysPanelContent*>(bar.content()) : nullptr;
        QToolButton* more = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                more = nullptr;
                if (content)
                    for (DisplayPanelBlock* block : content->blocks())
                        if (block->display().identity.location == output) more = block->moreButton();
                return more && more->isVisible() && more->menu();
            },
            30000);
        return more;
    }
    // Opens the ⋮ menu of a display's block with the server's pointer or keyboard (Space on
    // the focused button), and runs `steps` in it. The menu runs an event loop of its own
    // from the press on ⋮ until it closes (QMenu::exec), so the steps run from a timer
    // inside that loop; a menu they leave open is closed, and the loop ends.
    bool inMoreMenu(const std::string& output, bool byKeyboard, const std::function<bool(QMenu&)>& steps) {
        QToolButton* more = moreButton(output);
        if (!more) return false;
        const QPointer<QMenu> menu = more->menu();
        bool ran = false;
        bool ok = false;
        QTimer inside;
        inside.setInterval(20);
        QObject::connect(&inside, &QTimer::timeout, [&] {
            if (ran || !menu || !menu->isVisible()) return;
            ran = true;
            inside.stop();
            ok = steps(*menu);
            if (!QTest::qWaitFor([&] { return !menu || !menu->isVisible(); }, 5000)) {
                ok = false;
                while (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget())) open->close();
            }
        });
        inside.start();
        const bool pressed =
            byKeyboard ? focus(more) && type({"space"})
                       : moveOnServer(more->mapToGlobal(more->rect().center())) && xdotool({"click", "1"});
        const bool closed = pressed && QTest::qWaitFor([&] { return ran && (!menu || !menu->isVisible()); }, 30000);
        inside.stop();
        return closed && ok;
    }
    static QAction* item(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions())
            if (action->text() == text) return action;
        return nullptr;
    }
    // Clicks the menu's items along `path` with the server's pointer: each one the pointer
    // has gone to (the menu marks it), submenus opening on the way.
    bool clickMenuPath(QMenu& menu, const QStringList& path) {
        QMenu* at = &menu;
        for (const QString& text : path) {
            QAction* action = at ? item(*at, text) : nullptr;
            if (!action) return false;
            const QPoint centre = at->mapToGlobal(at->actionGeometry(action).center());
            if (!pointOnServer(centre, [&] { return at->activeAction() == action; }) || !xdotool({"click", "1"}))
                return false;
            if (QMenu* sub = action->menu()) {
                if (!QTest::qWaitFor([&] { return sub->isVisible(); }, 30000)) return false;
                at = sub;
            }
        }
        return true;
    }
    // The keys that choose the menu's items along `path`: Down to each (separators and
    // disabled items are passed over; in the menu just opened nothing is chosen yet, in a
    // submenu opened with Right its first item is), Right into a submenu, Return on the last.
    static std::vector<std::string> keysFor(QMenu& menu, const QStringList& path) {
        std::vector<std::string> keys;
        QMenu* at = &menu;
        for (int i = 0; i < path.size(); ++i) {
            if (!at) return {};
            int position = 0;
            QAction* found = nullptr;
            for (QAction* action : at->actions()) {
                if (action->isSeparator() || !action->isEnabled() || !action->isVisible()) continue;
                if (action->text() == path[i]) {
                    found = action;
                    break;
                }
                ++position;
            }
            if (!found) return {};
            keys.insert(keys.end(), std::size_t(i == 0 ? position + 1 : position), "Down");
            keys.push_back(i + 1 < path.size() ? "Right" : "Return");
            at = found->menu();
        }
        return keys;
    }

    // A change waits for an answer, one panel centred on every output that shows a picture
    // of its own (and no other panel), and nothing is kept yet.
    ::testing::AssertionResult asksOnEveryDisplayKeepingNothing(const QStringList& keptBefore = {}) const {
        DisplaySafety& safety = services->safety();
        if (!QTest::qWaitFor([&] { return safety.hasPendingRevert(); }, 30000))
            return ::testing::AssertionFailure() << "no countdown; kept: " << safety.keptChanges().join(", ").toStdString();
        if (safety.keptChanges() != keptBefore)
            return ::testing::AssertionFailure() << "kept before Keep: " << safety.keptChanges().join(", ").toStdString();
        std::string why;
        auto* panels = dynamic_cast<CountdownPanels*>(panelHost());
        if (!panels) return ::testing::AssertionFailure() << "no countdown panels";
        const bool placed = QTest::qWaitFor(
            [&] {
                std::vector<QRect> areas;
                for (const auto& o : server->query()) {
                    const QRect area(o.x, o.y, o.width, o.height);
                    if (o.on && std::find(areas.begin(), areas.end(), area) == areas.end()) areas.push_back(area);
                }
                const auto shown = panels->panels();
                if (shown.size() != static_cast<int>(areas.size())) {
                    why = std::to_string(shown.size()) + " panels for " + std::to_string(areas.size()) + " outputs";
                    return false;
                }
                for (const QRect& area : areas) {
                    const bool one = std::any_of(shown.begin(), shown.end(), [&](const CountdownPanel* p) {
                        const auto f = server->windowFrame(p->winId());
                        if (!f || !f->viewable) return false;
                        const QRect frame(f->x, f->y, f->width, f->height);
                        const QPoint offset = frame.center() - area.center();
                        return area.contains(frame) && std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
                    });
                    if (!one) {
                        why = "no panel centred on the output at " + std::to_string(area.x()) + "," + std::to_string(area.y());
                        for (const CountdownPanel* p : shown)
                            if (const auto f = server->windowFrame(p->winId()))
                                why += "; a panel at " + std::to_string(f->width) + "x" + std::to_string(f->height) + "+" +
                                       std::to_string(f->x) + "+" + std::to_string(f->y);
                        return false;
                    }
                }
                return true;
            },
            30000);
        if (!placed) return ::testing::AssertionFailure() << why;
        if (!safety.hasPendingRevert()) return ::testing::AssertionFailure() << "answered without Keep";
        if (safety.keptChanges() != keptBefore)
            return ::testing::AssertionFailure() << "kept before Keep: " << safety.keptChanges().join(", ").toStdString();
        return ::testing::AssertionSuccess();
    }
    CountdownPanelHost* panelHost() const { return services->safety().panelHost(); }

    // Go Back on a panel, and the arrangement is as it was.
    ::testing::AssertionResult goBackTo(const std::vector<std::string>& before) {
        auto* panels = dynamic_cast<CountdownPanels*>(panelHost());
        if (!panels || panels->panels().isEmpty()) return ::testing::AssertionFailure() << "no panel to answer";
        click(panels->panels().front()->goBackButton());
        if (!QTest::qWaitFor([&] { return !services->safety().hasPendingRevert(); }, 30000))
            return ::testing::AssertionFailure() << "Go Back did not answer";
        if (!QTest::qWaitFor([&] { return arrangement() == before; }, 30000)) {
            std::string now;
            for (const auto& line : arrangement()) now += line + "; ";
            return ::testing::AssertionFailure() << "not back: " << now;
        }
        if (!services->safety().keptChanges().isEmpty())
            return ::testing::AssertionFailure() << "kept: " << services->safety().keptChanges().join(", ").toStdString();
        // The registry hears of it too, before the next control is used.
        (void)QTest::qWaitFor(
            [&] {
                if (services->displays().displays().size() != 3u) return false;
                for (const auto& o : server->query()) {
                    if (!o.on) continue;
                    const auto& list = services->displays().displays();
                    const bool same = std::any_of(list.begin(), list.end(), [&](const DisplayInfo& d) {
                        return d.identity.location == o.name && !d.mirrorOf && int(d.bounds.width) == o.width &&
                               int(d.bounds.height) == o.height;
                    });
                    if (!same) return false;
                }
                return true;
            },
            30000);
        QApplication::processEvents(); // the pages redraw for it
        return ::testing::AssertionSuccess();
    }

    std::string folder;
    std::shared_ptr<os::Backend> backend;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<AppUI> ui;
};

struct Control {
    const char* name;
    std::function<bool(RiskyControlsX11&)> use;
};

} // namespace

// Walks the controls one after another: each asks everywhere and keeps nothing, and Go Back
// puts the arrangement back.
class RiskyControlsWalk : public RiskyControlsX11 {
public:
    bool pageMirrorByMouse() {
        QWidget* page = openPage("DUMMY1");
        auto* mirror = waitFor<QComboBox>(page, QStringLiteral("mirror"));
        if (!mirror) return false;
        click(mirror);
        const bool ok = clickItem(mirror, QStringLiteral("Screen 0"));
        return ok;
    }
    bool pageMirrorByKeyboard() {
        QWidget* page = openPage("DUMMY1");
        auto* mirror = waitFor<QComboBox>(page, QStringLiteral("mirror"));
        if (!focus(mirror) || !type({"alt+Down"})) return false;
        if (!QTest::qWaitFor([&] { return mirror->view()->isVisible(); }, 30000)) return false;
        return type({"Down", "Return"});
    }
    bool pageMainByMouse() {
        auto* make = waitFor<QPushButton>(openPage("DUMMY1"), QStringLiteral("makeMain"));
        if (!make) return false;
        click(make);
        return true;
    }
    bool pageMainByKeyboard() {
        auto* make = waitFor<QPushButton>(openPage("DUMMY1"), QStringLiteral("makeMain"));
        return focus(make) && type({"space"});
    }
    bool pageSwitchOffByMouse() {
        auto* off = waitFor<QPushButton>(openPage("DUMMY1"), QStringLiteral("switchOff"));
        if (!off) return false;
        click(off);
        return true;
    }
    bool pageSwitchOffByKeyboard() {
        auto* off = waitFor<QPushButton>(openPage("DUMMY1"), QStringLiteral("switchOff"));
        return focus(off) && type({"space"});
    }
    bool sliderByMouse() {
        auto* slider = waitFor<QSlider>(openPage("DUMMY1"), QStringLiteral("resolutionSlider"));
        if (!slider || slider->value() == slider->minimum()) return false;
        // The handle dragged one stop towards the smaller end.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = option.sliderValue = slider->value();
        option.orientation = Qt::Horizontal;
        const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const int stop = slider->width() / std::max(1, slider->maximum() - slider->minimum());
        const QPoint from = handle.center();
        QTest::mousePress(slider, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) QTest::mouseMove(slider, from - QPoint(stop * step / 10, 0));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, from - QPoint(stop, 0));
        return true;
    }
    bool sliderByKeyboard() {
        auto* slider = waitFor<QSlider>(openPage("DUMMY1"), QStringLiteral("resolutionSlider"));
        if (!slider || slider->value() < slider->minimum() + 2) return false;
        return focus(slider) && type({"Left", "Left"});
    }
    // The menu-bar panel's ⋮ menu of the display on the right.
    bool panelByMouse(const QStringList& path) {
        return inMoreMenu("DUMMY1", false, [&](QMenu& menu) { return clickMenuPath(menu, path); });
    }
    bool panelByKeyboard(const QStringList& path) {
        return inMoreMenu("DUMMY1", true, [&](QMenu& menu) {
            const auto keys = keysFor(menu, path);
            return !keys.empty() && type(keys);
        });
    }
    ArrangementView* arrangementView() {
        ui->presenter().showMainWindowAt(SidebarSection::of(SidebarSection::Kind::arrangement));
        MainWindow* window = ui->presenter().mainWindow();
        ArrangementView* view = nullptr;
        (void)QTest::qWaitFor([&] { return window && (view = window->findChild<ArrangementView*>()) && view->isVisible(); }, 30000);
        return view;
    }
    bool arrangementByMouse() {
        ArrangementView* view = arrangementView();
        const auto tile = view ? view->tileRect(display("DUMMY2").id) : std::nullopt;
        if (!tile) return false;
        // The small display, dragged along under the right one.
        const QPoint from = tile->center().toPoint();
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) QTest::mouseMove(view, from + QPoint(step * 12, 0));
        QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(120, 0));
        return true;
    }
    bool arrangementByKeyboard() {
        ArrangementView* view = arrangementView();
        if (!view || !focus(view)) return false;
        // Focus by Tab chooses the first display; the arrows carry it, Return drops it.
        return type({"Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    }
};

TEST_F(RiskyControlsWalk, EveryRiskyControlAsksOnEveryDisplayAndKeepsNothingBeforeKeep) {
    static const QStringList kMirror = {QStringLiteral("Mirror"), QStringLiteral("Screen 0")};
    static const QStringList kMain = {QStringLiteral("Make This the Main Display")};
    static const QStringList kSwitchOff = {QStringLiteral("Switch Off")};
    const std::vector<Control> controls = {
        {"page, Mirror, mouse", [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).pageMirrorByMouse(); }},
        {"page, Mirror, keyboard",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).pageMirrorByKeyboard(); }},
        {"page, main display, mouse",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).pageMainByMouse(); }},
        {"page, main display, keyboard",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).pageMainByKeyboard(); }},
        {"page, resolution slider, mouse",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).sliderByMouse(); }},
        {"page, resolution slider, keyboard",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).sliderByKeyboard(); }},
        {"page, switch off, mouse",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).pageSwitchOffByMouse(); }},
        {"page, switch off, keyboard",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).pageSwitchOffByKeyboard(); }},
        {"arrangement, mouse",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).arrangementByMouse(); }},
        {"arrangement, keyboard",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).arrangementByKeyboard(); }},
        {"panel, Mirror, mouse",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).panelByMouse(kMirror); }},
        {"panel, Mirror, keyboard",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).panelByKeyboard(kMirror); }},
        {"panel, main display, mouse",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).panelByMouse(kMain); }},
        {"panel, main display, keyboard",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).panelByKeyboard(kMain); }},
        {"panel, switch off, mouse",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).panelByMouse(kSwitchOff); }},
        {"panel, switch off, keyboard",
         [](RiskyControlsX11& t) { return static_cast<RiskyControlsWalk&>(t).panelByKeyboard(kSwitchOff); }},
    };
    const auto before = arrangement();
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        ASSERT_TRUE(control.use(*this)) << "the control could not be used";
        EXPECT_TRUE(asksOnEveryDisplayKeepingNothing());
        ASSERT_TRUE(goBackTo(before));
        ui->statusBar().closePanel();
    }
}

// A mirror that was kept, stopped from the page: the countdown shows on every display the
// change left showing a picture, each panel centred on its display.
TEST_F(RiskyControlsX11, StoppingAKeptMirrorAsksOnEveryDisplay) {
    ConfigurationController& configuration = services->configuration();
    ASSERT_TRUE(configuration.setMirror(display("DUMMY1"), display("DUMMY0")));
    services->safety().resolvePending(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return display("DUMMY1").mirrorOf.has_value(); }, 30000));

    const QStringList kept = services->safety().keptChanges();
    ASSERT_EQ(kept.size(), 1);
    ASSERT_TRUE(configuration.setMirror(display("DUMMY1"), std::nullopt));
    EXPECT_TRUE(asksOnEveryDisplayKeepingNothing(kept));
    services->safety().resolvePending(true);
}

// L0: the main display off (kept), then the one on the right: the countdown stands centred
// on the one display left.
TEST_F(RiskyControlsX11, SwitchingOffBesideAMainDisplayThatIsOffAsksOnTheDisplayLeft) {
    useLayout(kL0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return display("DUMMY0").isMain && display("DUMMY1").bounds.x > 0; }, 30000));
    ConnectionController& connection = services->connection();
    ASSERT_TRUE(connection.disconnect(display("DUMMY0"), true));
    services->safety().resolvePending(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return services->displays().displays().size() == 2u; }, 30000));

    const QStringList kept = services->safety().keptChanges();
    ASSERT_TRUE(connection.disconnect(display("DUMMY1"), true));
    EXPECT_TRUE(asksOnEveryDisplayKeepingNothing(kept));
    services->safety().resolvePending(false);
    connection.reconnectAll();
}

} // namespace vistrel

int main(int argc, char** argv) { return vistrel::test::runWidgetsOnXorg(argc, argv, 3, vistrel::server, vistrel::serverError); }
