// The main window and its sidebar, window presentation, the menu-bar panel's placement,
// height and open/close rules, and the appearance palettes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

#include "services/common/preferences.hpp"
#include "services/language/app_locale.hpp"
#include "services/shell/navigation_state.hpp"
#include "ui/shell/appearance.hpp"
#include "ui/shell/global_hot_keys.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/shell/window_presenter.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"

namespace vistrel {
namespace {

class ShellUi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useThrowAwayXdgFolders();
        test::widgetApplication("test_ui_shell");
    }
    // What the status item shows the main window through; it makes none.
    WindowPresenter presenter;
};

using Kind = SidebarSection::Kind;

TEST_F(ShellUi, SidebarListsDisplaysThenTheFixedSectionsAndUnbuiltPagesSaySo) {
    AppNavigationState nav;
    MainWindow window(nav);
    window.setDisplays({{QStringLiteral("k1"), QStringLiteral("Studio")}, {QStringLiteral("k2"), QStringLiteral("Side")}});
    const auto sections = window.sidebarSections();
    ASSERT_EQ(sections.size(), 8u);
    EXPECT_EQ(sections[0], SidebarSection::display(QStringLiteral("k1")));
    EXPECT_EQ(sections[2], SidebarSection::of(Kind::arrangement));
    EXPECT_EQ(sections[7], SidebarSection::of(Kind::settings));

    // Without a selection the first display page shows.
    EXPECT_EQ(window.shownSection(), SidebarSection::display(QStringLiteral("k1")));
    nav.setSidebarSelection(SidebarSection::of(Kind::automation));
    EXPECT_EQ(window.shownSection(), SidebarSection::of(Kind::automation));
    auto* label = window.currentPage()->findChild<QLabel*>(QStringLiteral("unavailable"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("This page is not available yet."));

    // A page that exists comes from the factory.
    window.setPageFactory([](const SidebarSection& s) -> QWidget* {
        if (s.kind != Kind::automation) return nullptr;
        auto* page = new QLabel(QStringLiteral("automation page"));
        page->setObjectName(QStringLiteral("built"));
        return page;
    });
    EXPECT_EQ(window.currentPage()->objectName(), QStringLiteral("built"));

    // The display of the shown page goes away: the page follows the selection again.
    nav.setSidebarSelection(SidebarSection::display(QStringLiteral("k2")));
    window.setDisplays({{QStringLiteral("k1"), QStringLiteral("Studio")}});
    EXPECT_NE(window.shownSection(), SidebarSection::display(QStringLiteral("k2")));
}

// The group headers stand apart from the rows above them: room above the text, which sits
// at the bottom of its row, next to the rows it names.
TEST_F(ShellUi, SidebarHeadersHaveRoomAboveThem) {
    AppNavigationState nav;
    MainWindow window(nav);
    window.setDisplays({{QStringLiteral("k1"), QStringLiteral("Studio")}});
    window.show();
    QApplication::processEvents();
    auto* sidebar = window.findChild<QListWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    int headers = 0;
    for (int row = 0; row < sidebar->count(); ++row) {
        QListWidgetItem* item = sidebar->item(row);
        if (item->flags() & Qt::ItemIsSelectable) continue;
        ++headers;
        const int text = QFontMetrics(item->font()).height();
        const QRect place = sidebar->visualItemRect(item);
        EXPECT_GE(place.height(), text + (row == 0 ? 6 : 14)) << item->text().toStdString();
        EXPECT_TRUE(item->textAlignment() & Qt::AlignBottom);
        EXPECT_GE(place.width(), QFontMetrics(item->font()).horizontalAdvance(item->text())) << "not cut";
    }
    EXPECT_EQ(headers, 3);
}

TEST_F(ShellUi, FocusComingToTheSidebarLeavesTheSettingsPageAndAClickOnTheRowItMadeCurrentWorks) {
    AppNavigationState nav;
    MainWindow window(nav);
    window.show();
    auto* sidebar = window.findChild<QListWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    // Settings has no row in the list: focus returning to the list (as after the settings
    // row's click or a page rebuilt for another language) makes a row current by itself.
    window.settingsRow()->click();
    EXPECT_EQ(window.shownSection(), SidebarSection::of(Kind::settings));
    window.settingsRow()->setFocus();
    sidebar->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(window.shownSection(), SidebarSection::of(Kind::settings));
    // Clicking that row still opens its page.
    const int row = sidebar->currentRow();
    ASSERT_GE(row, 0);
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(sidebar->item(row)).center());
    EXPECT_EQ(window.shownSection(), SidebarSection::of(Kind::arrangement));
}

TEST_F(ShellUi, ClosingTheMainWindowOnlyHidesItAndShowingBringsTheSameWindowBack) {
    presenter.showMainWindow(); // no factory: nothing opens
    EXPECT_EQ(presenter.mainWindow(), nullptr);

    int made = 0;
    AppNavigationState navigation;
    QPointer<MainWindow> window;
    {
        WindowPresenter shown([&] {
            ++made;
            return new MainWindow(navigation);
        });
        EXPECT_EQ(shown.mainWindow(), nullptr) << "made on first show, not before";
        shown.hideMainWindow();
        EXPECT_EQ(made, 0);

        shown.showMainWindow();
        window = shown.mainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());

        EXPECT_FALSE(window->close()); // refused: hidden instead
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(shown.mainWindow(), window);

        shown.showMainWindowAt(SidebarSection::of(Kind::settings));
        EXPECT_EQ(shown.mainWindow(), window);
        EXPECT_EQ(made, 1);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->shownSection(), SidebarSection::of(Kind::settings));

        shown.hideMainWindow();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(made, 1);
    }
    // The window goes with its presenter, before the navigation state it shows.
    EXPECT_TRUE(window.isNull());
}

// The window's own Settings… item (Ctrl+,) and the status item's menu show the window
// through the presenter they were handed, the window's item one turn after it was chosen.
TEST_F(ShellUi, TheWindowsAndTheStatusItemsSettingsItemsShowTheSettingsPage) {
    AppNavigationState navigation;
    WindowPresenter shown([&] { return new MainWindow(navigation); });
    shown.showMainWindow();
    MainWindow* window = shown.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->shownSection(), SidebarSection::of(Kind::settings));
    shown.hideMainWindow();

    QAction* settings = nullptr;
    for (QAction* a : window->findChildren<QAction*>())
        if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Comma)) settings = a;
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    EXPECT_FALSE(window->isVisible()) << "not inside the menu's own event";
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->isVisible(); }, 30000));
    EXPECT_EQ(window->shownSection(), SidebarSection::of(Kind::settings));
    EXPECT_EQ(shown.mainWindow(), window);

    navigation.setSidebarSelection(SidebarSection::of(Kind::arrangement));
    shown.hideMainWindow();
    StatusBarController controller(shown);
    std::unique_ptr<QMenu> menu(controller.makeQuickMenu());
    menu->actions()[0]->trigger(); // Show Vistrel
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->shownSection(), SidebarSection::of(Kind::arrangement));
    shown.hideMainWindow();
    menu->actions()[1]->trigger(); // Settings…
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->shownSection(), SidebarSection::of(Kind::settings));
    EXPECT_EQ(shown.mainWindow(), window);
}

// Where the main window opens: where it was while that is on a screen, else centred on the
// main display (here the right one), never at the corner of whatever screen is leftmost.
TEST_F(ShellUi, TheMainWindowOpensWhereItWasOrCentredOnTheMainDisplay) {
    const QRect left(-1920, 0, 1920, 1052);
    const QRect main(0, 28, 1440, 872); // under a top bar
    const QList<QRect> screens{left, main};
    const QSize size(860, 560);
    struct Case {
        const char* what;
        std::optional<QRect> saved;
        QRect expected;
    } cases[] = {
        {"nothing saved", std::nullopt, QRect(290, 184, 860, 560)},
        {"saved on the main display", QRect(100, 200, 900, 600), QRect(100, 200, 900, 600)},
        {"saved on the other display", QRect(-1800, 100, 900, 600), QRect(-1800, 100, 900, 600)},
        {"saved on a display that is gone", QRect(2000, 100, 900, 600), QRect(270, 164, 900, 600)},
        {"sticking out of its screen: moved in", QRect(800, 500, 900, 600), QRect(540, 300, 900, 600)},
        {"larger than the screen it is on now", QRect(-200, 0, 1600, 1000), QRect(0, 28, 1440, 872)},
        {"an invalid frame", QRect(), QRect(290, 184, 860, 560)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindow::openingFrame(c.saved, screens, main, size), c.expected) << c.what;
}

TEST_F(ShellUi, TheMainWindowKeepsItsPlaceAcrossRestarts) {
    QTemporaryDir dir;
    Preferences prefs(dir.path() + QStringLiteral("/p.conf"));
    AppNavigationState nav;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Small enough for any screen the test runs on, whatever the text size.
    const QSize size(320, 240);
    const QRect placed(available.topLeft() + QPoint(10, 20), size);
    {
        MainWindow window(nav);
        window.setMinimumSize(size);
        window.resize(size);
        window.keepFrameIn(&prefs);
        // The first start: centred on the main display.
        EXPECT_EQ(window.geometry(), MainWindow::openingFrame(std::nullopt, {available}, available, size));
        EXPECT_TRUE(available.contains(window.geometry().center()));
        window.show();
        window.setGeometry(placed);
        ASSERT_TRUE(test::waitFor([&] { return window.geometry() == placed; }));
        window.close(); // hides
    }
    EXPECT_EQ(prefs.value(QStringLiteral("mainWindowFrame")).toRect(), placed);
    MainWindow again(nav);
    again.setMinimumSize(size);
    again.keepFrameIn(&prefs);
    EXPECT_EQ(again.geometry(), placed);
}

TEST_F(ShellUi, PanelPlacementStaysInsideTheVisibleFrame) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize panel(360, 300);
    struct Case {
        QRect anchor;
        QPoint origin;
    };
    const std::vector<Case> cases = {
        {QRect(1000, 0, 24, 24), QPoint(1012 - 180, 30)},      // top bar: hangs 6 px below
        {QRect(1900, 0, 20, 24), QPoint(1920 - 360 - 8, 30)},  // right edge: 8 px inside
        {QRect(0, 0, 20, 24), QPoint(8, 30)},                  // left edge: 8 px inside
        {QRect(1000, 1056, 24, 24), QPoint(832, 1056 - 300 - 6)}, // bottom bar: opens above
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusBarController::panelOrigin(c.anchor, screen, panel), c.origin);
    }
    // A frame narrower than the panel: the right clamp wins.
    EXPECT_EQ(StatusBarController::panelOrigin(QRect(100, 0, 20, 20), QRect(0, 0, 300, 800), panel).x(), 300 - 360 - 8);
}

TEST_F(ShellUi, PanelOpensClosesAndIgnoresAReopenWithinAThirdOfASecond) {
    qint64 now = 10'000;
    StatusBarController controller(presenter, [&] { return now; });
    GlobalHotKeys keys(nullptr, nullptr, controller);
    controller.openPanel(); // no status item and no anchor: nothing opens
    EXPECT_EQ(controller.panel(), nullptr);
    // The hot key has the pointer to open at.
    QCursor::setPos(400, 300);
    keys.handlePress(QStringLiteral("togglePanel"));
    ASSERT_NE(controller.panel(), nullptr);
    EXPECT_TRUE(controller.panel()->isVisible());
    keys.handlePress(QStringLiteral("togglePanel"));
    EXPECT_FALSE(controller.panel()->isVisible());
    now += 1000;

    controller.setAnchorOverride(QRect(1000, 0, 24, 24));
    controller.togglePanel();
    ASSERT_NE(controller.panel(), nullptr);
    EXPECT_TRUE(controller.panel()->isVisible());
    EXPECT_EQ(controller.panel()->width(), StatusBarController::kPanelWidth);

    keys.handlePress(QStringLiteral("togglePanel"));
    EXPECT_FALSE(controller.panel()->isVisible());
    now += 300;
    keys.handlePress(QStringLiteral("togglePanel"));
    EXPECT_FALSE(controller.panel()->isVisible()); // within 0.3 s of the close
    now += 1;
    keys.handlePress(QStringLiteral("togglePanel"));
    EXPECT_TRUE(controller.panel()->isVisible());
    keys.handlePress(QStringLiteral("noSuchAction")); // ignored
    EXPECT_TRUE(controller.panel()->isVisible());

    // Escape closes it.
    QTest::keyClick(controller.panel(), Qt::Key_Escape);
    EXPECT_FALSE(controller.panel()->isVisible());
    // Closing a hidden panel changes nothing, the close time included.
    now += 1000;
    controller.closePanel();
    controller.openPanel();
    EXPECT_TRUE(controller.panel()->isVisible());
    controller.closePanel();
}

// The tray moves its icon when the screens change (a new main display): the open panel
// goes along with it, and closes when the icon is gone. Opened at the pointer, it stays.
TEST_F(ShellUi, TheOpenPanelFollowsTheIconOrClosesWithoutIt) {
    qint64 now = 0;
    StatusBarController controller(presenter, [&] { return now; });
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect first(screen.right() - 30, screen.top(), 24, 24);
    controller.setAnchorOverride(first);
    controller.openPanel();
    MenuBarPanel* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), StatusBarController::panelOrigin(first, screen, panel->size()));

    // The icon moves to the other end of the bar, and to the bottom.
    for (const QRect moved : {QRect(screen.left() + 4, screen.top(), 24, 24),
                              QRect(screen.left() + 200, screen.bottom() - 24, 24, 24)}) {
        controller.setAnchorOverride(moved);
        const QPoint expected = StatusBarController::panelOrigin(moved, screen, panel->size());
        EXPECT_TRUE(test::waitFor([&] { return panel->pos() == expected; }))
            << panel->pos().x() << "," << panel->pos().y() << " for the icon at " << moved.x() << "," << moved.y();
        EXPECT_TRUE(panel->isVisible());
    }
    EXPECT_LT(panel->geometry().bottom(), screen.bottom() - 24) << "opens upward over a bottom tray";

    // The icon goes away: nothing to hang from.
    controller.setAnchorOverride(std::nullopt);
    EXPECT_TRUE(test::waitFor([&] { return !panel->isVisible(); }));

    // Opened at the pointer (no icon), the panel stays where it opened.
    now += 1000;
    QCursor::setPos(screen.center());
    controller.panelKeyPressed();
    ASSERT_TRUE(panel->isVisible());
    const QPoint atPointer = panel->pos();
    QCursor::setPos(screen.topLeft() + QPoint(40, 40));
    auto* looks = controller.findChild<QTimer*>();
    ASSERT_NE(looks, nullptr);
    QSignalSpy looked(looks, &QTimer::timeout);
    EXPECT_TRUE(test::waitFor([&] { return looked.count() >= 2; })) << "the panel looked where the icon is";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), atPointer);
    controller.closePanel();
}

TEST_F(ShellUi, PanelHeightFollowsItsContentWithTheTopEdgeFixed) {
    StatusBarController controller(presenter, [] { return 0; });
    QWidget* filler = nullptr;
    controller.setContentFactory([&filler] {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        filler = new QWidget(content);
        column->addWidget(filler);
        return content;
    });
    controller.fitPanel(420); // before the panel exists: kept for later
    controller.setAnchorOverride(QRect(1000, 0, 24, 24));
    controller.openPanel();
    MenuBarPanel* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->height(), 420);
    const int top = panel->geometry().top();

    controller.fitPanel(500);
    EXPECT_EQ(panel->height(), 500);
    EXPECT_EQ(panel->geometry().top(), top);
    controller.fitPanel(500.4); // half a pixel or less: untouched
    EXPECT_EQ(panel->height(), 500);
    controller.fitPanel(0);
    controller.fitPanel(-3);
    EXPECT_EQ(panel->height(), 500);

    // A taller content makes the list taller, up to its cap.
    ASSERT_NE(filler, nullptr);
    filler->setMinimumHeight(2000);
    test::letLayoutsRun();
    EXPECT_LE(panel->height(), StatusBarController::kMaxListHeight + 200);
    EXPECT_GT(panel->height(), StatusBarController::kMaxListHeight);
    EXPECT_EQ(panel->geometry().top(), top);
    controller.closePanel();
}

TEST_F(ShellUi, QuickMenuHasItsItemsAndNoUpdateCheck) {
    StatusBarController controller(presenter);
    std::unique_ptr<QMenu> menu(controller.makeQuickMenu());
    QStringList titles;
    for (QAction* a : menu->actions()) titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Show Vistrel"), QStringLiteral("Settings…"),
                                   QStringLiteral("About Vistrel"), QStringLiteral("-"), QStringLiteral("Quit Vistrel")}));
    EXPECT_EQ(menu->actions()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

TEST_F(ShellUi, ChangingTheLanguageRedrawsTheOpenWindow) {
    QTemporaryDir dir;
    Preferences prefs(dir.path() + QStringLiteral("/p.conf"));
    prefs.setValue(AppLocale::kPreferenceKey, QStringLiteral("en"));
    AppLocale::usePreferences(&prefs);
    AppLocale::follow();
    AppNavigationState nav;
    MainWindow window(nav);
    auto* sidebar = window.findChild<QListWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    nav.setSidebarSelection(SidebarSection::of(Kind::arrangement));
    // Row 0 is the "Displays" header, row 1 the "Tools" header.
    EXPECT_EQ(sidebar->item(0)->text(), QStringLiteral("Displays"));
    EXPECT_EQ(sidebar->item(2)->text(), QStringLiteral("Arrangement"));

    prefs.setValue(AppLocale::kPreferenceKey, QStringLiteral("vi"));
    QApplication::processEvents();
    EXPECT_EQ(sidebar->item(0)->text(), QStringLiteral("Màn hình"));
    EXPECT_EQ(sidebar->item(2)->text(), QStringLiteral("Bố trí"));
    EXPECT_EQ(window.settingsRow()->text(), QStringLiteral("Cài đặt"));
    EXPECT_EQ(sidebar->currentRow(), 2); // the selection stays
    EXPECT_EQ(window.shownSection(), SidebarSection::of(Kind::arrangement));

    prefs.setValue(AppLocale::kPreferenceKey, QStringLiteral("en"));
    QApplication::processEvents();
    EXPECT_EQ(sidebar->item(2)->text(), QStringLiteral("Arrangement"));
    AppLocale::usePreferences(nullptr);
}

// The panel is made once and kept: its footer's titles follow a later language switch.
TEST_F(ShellUi, PanelFooterTitlesFollowTheLanguage) {
    QTemporaryDir dir;
    Preferences prefs(dir.path() + QStringLiteral("/p.conf"));
    prefs.setValue(AppLocale::kPreferenceKey, QStringLiteral("en"));
    AppLocale::usePreferences(&prefs);
    AppLocale::follow();
    StatusBarController controller(presenter, [] { return 0; });
    controller.setAnchorOverride(QRect(1000, 0, 24, 24));
    controller.openPanel();
    ASSERT_NE(controller.panel(), nullptr);
    const auto titles = [&controller] {
        QStringList out;
        for (auto* b : controller.panel()->findChildren<QToolButton*>())
            if (b->size() == QSize(28, 24)) out << b->toolTip() + QLatin1Char('|') + b->accessibleName();
        return out;
    };
    const QStringList english{"Show Vistrel|Show Vistrel", "Virtual Screens|Virtual Screens",
                              "Picture in Picture|Picture in Picture", "Settings…|Settings…",
                              "Quit Vistrel|Quit Vistrel"};
    EXPECT_EQ(titles(), english);
    controller.closePanel();

    prefs.setValue(AppLocale::kPreferenceKey, QStringLiteral("vi"));
    QApplication::processEvents();
    const QStringList vietnamese = titles();
    ASSERT_EQ(vietnamese.size(), english.size());
    EXPECT_EQ(vietnamese.first(), "Hiện Vistrel|Hiện Vistrel");
    EXPECT_EQ(vietnamese.last(), "Thoát Vistrel|Thoát Vistrel");
    for (int i = 0; i < english.size(); ++i) EXPECT_NE(vietnamese[i], english[i]) << english[i].toStdString();

    prefs.setValue(AppLocale::kPreferenceKey, QStringLiteral("en"));
    QApplication::processEvents();
    EXPECT_EQ(titles(), english);
    AppLocale::usePreferences(nullptr);
}

TEST_F(ShellUi, AppearanceFollowsThePreference) {
    QTemporaryDir dir;
    Preferences prefs(dir.path() + QStringLiteral("/p.conf"));
    prefs.setValue(QStringLiteral("themePreference"), QStringLiteral("dark"));
    applyThemePreference(prefs, nullptr);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
    prefs.setValue(QStringLiteral("themePreference"), QStringLiteral("light"));
    applyThemePreference(prefs, nullptr);
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
    prefs.setValue(QStringLiteral("themePreference"), QStringLiteral("Dark")); // not a value: system
    applyThemePreference(prefs, nullptr);
    EXPECT_EQ(QApplication::palette(), paletteFor(ThemePreference::system, std::nullopt));
}

// How far an icon's drawn pixels stand from a background, in lightness (0 to 255).
int contrast(const QIcon& icon, const QColor& background) {
    const QImage image = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    long sum = 0;
    long count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128) continue;
            sum += c.lightness();
            ++count;
        }
    }
    return count ? std::abs(static_cast<int>(sum / count) - background.lightness()) : 0;
}

TEST_F(ShellUi, PanelFooterIconsFollowThePalette) {
    for (ThemePreference theme : {ThemePreference::dark, ThemePreference::light}) {
        const bool dark = theme == ThemePreference::dark;
        // The theme is applied at launch, before the panel is made.
        applyThemePreference(theme);
        StatusBarController controller(presenter);
        controller.setAnchorOverride(QRect(1000, 0, 24, 24));
        controller.openPanel();
        ASSERT_NE(controller.panel(), nullptr);
        const QColor background = controller.panel()->palette().color(QPalette::Window);
        ASSERT_EQ(background.lightness() < 100, dark) << "the panel is drawn in the theme";
        QList<QToolButton*> buttons;
        for (auto* b : controller.panel()->findChildren<QToolButton*>())
            if (b->size() == QSize(28, 24)) buttons << b;
        ASSERT_GE(buttons.size(), 5) << "show, virtual screens, picture in picture, settings, quit";
        for (QToolButton* button : buttons) {
            EXPECT_GT(contrast(button->icon(), background), 100)
                << button->accessibleName().toStdString() << (dark ? " on dark" : " on light");
            // A glyph, not a blot: a full-colour icon drawn in one colour fills its square.
            const QImage glyph = button->icon().pixmap(16, 16).toImage();
            int covered = 0;
            for (int y = 0; y < glyph.height(); ++y)
                for (int x = 0; x < glyph.width(); ++x) covered += glyph.pixelColor(x, y).alpha() > 128;
            EXPECT_LT(covered, glyph.width() * glyph.height() * 7 / 10) << button->accessibleName().toStdString();
        }
        // With VISTREL_SCREENSHOT=<file.png> the panel in the dark theme is saved there
        // (docs/panel-dark.png).
        if (const char* path = std::getenv("VISTREL_SCREENSHOT"); path && dark) {
            EXPECT_TRUE(controller.panel()->grab().save(QString::fromLocal8Bit(path)));
        }
        // A palette set on the panel later redraws the glyphs in its colours.
        QPalette other = paletteFor(dark ? ThemePreference::light : ThemePreference::dark, std::nullopt);
        controller.panel()->setPalette(other);
        for (QToolButton* button : buttons) {
            EXPECT_GT(contrast(button->icon(), other.color(QPalette::Window)), 100)
                << button->accessibleName().toStdString() << " after the palette changed";
        }
        controller.closePanel();
    }
    applyThemePreference(ThemePreference::system);
}

} // namespace
} // namespace vistrel
