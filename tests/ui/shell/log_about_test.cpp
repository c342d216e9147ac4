// The log window and the About window.
// With VISTREL_SCREENSHOT_DIR set, both are also saved there (log-window.png, about-window.png).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "ui/shell/about.hpp"
#include "ui/shell/log_window.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"

namespace vistrel {
namespace {

// Drives the log window and the About window with simulated clicks and keys, then checks what
// their widgets show. The log tests build their own chain of store, model and controller, so a
// line appended to the store can be followed through the model to the table and the clipboard. The
// About tests check how version and date texts are read, then the window itself, which is reached
// through static calls. Child widgets are looked up by object name, so renaming one in the
// interface fails these tests.
class Windows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useThrowAwayXdgFolders();
        test::widgetApplication("test_ui_shell");
    }
};

// Without the variable nothing is drawn or written. The folder must already exist, because saving
// a pixmap creates none; a failed save fails the test but lets it run on.
void saveScreenshot(QWidget& window, const char* name) {
    if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromLatin1(name)));
    }
}

TEST_F(Windows, LogWindowShowsFiltersCopiesAndReadsOnlyWhileOpen) {
    log::Store store;
    store.setMirrorToStderr(false);
    LogModel model(store);
    LogWindowController controller(model);
    // Two of the six lines, the error and the fault, count as problems; the row counts below rest
    // on this mix.
    store.append(log::Level::notice, "vistrel 0.1.0 ready");
    store.append(log::Level::info, "display 3 switched off");
    store.append(log::Level::error, "ddc write to display 2 failed: no reply");
    store.append(log::Level::info, "mode 2560x1440 set in 41.2 ms");
    store.append(log::Level::fault, "gamma table refused by display 1");
    store.append(log::Level::info, "display 3 switched on");

    controller.show();
    LogWindow* window = controller.window();
    ASSERT_NE(window, nullptr);
    controller.show();
    EXPECT_EQ(controller.window(), window) << "one window";
    EXPECT_TRUE(model.isRefreshing());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vistrel Log"));
    // The view's model holds the rows left after filtering, while model.lines() further down
    // counts what was read, filtered or not.
    EXPECT_EQ(window->view()->model()->rowCount(), 6);
    auto* empty = window->findChild<QLabel*>(QStringLiteral("nothingLogged"));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isVisible());
    saveScreenshot(*window, "log-window.png");

    auto* problems = window->findChild<QCheckBox*>(QStringLiteral("problemsOnly"));
    ASSERT_NE(problems, nullptr);
    EXPECT_EQ(problems->text(), QStringLiteral("Problems only"));
    problems->setChecked(true);
    EXPECT_EQ(window->view()->model()->rowCount(), 2);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("copy")), Qt::LeftButton);
    // Copying takes just the filtered rows. A line break after the last one would make a third,
    // empty piece here.
    const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(copied.size(), 2);
    EXPECT_TRUE(copied[1].endsWith(QStringLiteral("  displays  gamma table refused by display 1")));

    auto* search = window->findChild<QLineEdit*>(QStringLiteral("search"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Find in the log"));
    // The problems filter is still on, so both apply. The label goes by the rows shown: it appears
    // although six lines are stored.
    QTest::keyClicks(search, QStringLiteral("nowhere"));
    EXPECT_EQ(window->view()->model()->rowCount(), 0);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("Nothing logged yet."));
    search->clear();
    problems->setChecked(false);

    // Closing stops the reading; showing again reads what came meanwhile.
    window->close();
    EXPECT_FALSE(model.isRefreshing());
    store.append(log::Level::info, "while closed");
    // Gives a refresh still waiting in the event loop its chance to run; the count must stay at 6
    // even so.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.lines().size(), 6u);
    controller.show();
    EXPECT_EQ(controller.window(), window);
    // No events are processed in between, so the seventh line must be read within show() itself.
    EXPECT_EQ(model.lines().size(), 7u);

    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("clear")), Qt::LeftButton);
    EXPECT_EQ(window->view()->model()->rowCount(), 0);
    window->close();
    // Closing only hid the window, as its reuse above shows, so the test deletes it while the
    // controller and model still exist.
    delete window;
}

TEST_F(Windows, AboutInfoFromTheBuild) {
    struct Case {
        const char* version;
        const char* build;
        const char* date;
        const char* versionText;
        std::optional<QDate> released;
    };
    // A build number is added in brackets only when it is neither empty nor the same as the
    // version: 1.4 with 27 gives "1.4 (27)". A day needs three plain numbers that form a real
    // date; a one-digit month will do.
    const Case cases[] = {
        {"1.4", "1.4", "2026-03-14", "1.4", QDate(2026, 3, 14)},
        {"1.4", "27", "2026-3-14", "1.4 (27)", QDate(2026, 3, 14)},
        {"1.4", "", "2026-03-14T10", "1.4", std::nullopt},
        {"1.4", "", "2026-03", "1.4", std::nullopt},
        {"1.4", "", "2026-02-30", "1.4", std::nullopt},  // no such day
        {"", "", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const AboutInfo info = AboutInfo::fromInfo({{"version", c.version}, {"build", c.build}, {"releaseDate", c.date}});
        EXPECT_EQ(info.versionText(), QString::fromUtf8(c.versionText)) << c.version << " " << c.build;
        EXPECT_EQ(info.releaseDay(), c.released) << c.date;
    }
    EXPECT_EQ(AboutInfo::fromInfo({}), AboutInfo{});
    // The locale is fixed so that the machine's own language cannot change the expected text.
    EXPECT_EQ(AboutInfo::abbreviated(QDate(2026, 3, 14), QLocale(QStringLiteral("en_US"))), QStringLiteral("Mar 14, 2026"));
}

TEST_F(Windows, AboutWindowIsBroughtForwardWhileOpenAndMadeAnewAfterClosing) {
    AboutWindow::setBackendDescription(QStringLiteral("sim"));
    AboutWindow::show();
    QWidget* first = AboutWindow::window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("About Vistrel"));
    auto* version = first->findChild<QLabel*>(QStringLiteral("version"));
    ASSERT_NE(version, nullptr);
    // Only the start is compared, since a build number may follow the version.
    EXPECT_TRUE(version->text().startsWith(QStringLiteral("Version " VISTREL_VERSION)));
    auto* backend = first->findChild<QLabel*>(QStringLiteral("backend"));
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->text(), QStringLiteral("Display backend: sim"));
    EXPECT_NE(first->findChild<QLabel*>(QStringLiteral("released")), nullptr);
    saveScreenshot(*first, "about-window.png");

    AboutWindow::show();
    EXPECT_EQ(AboutWindow::window(), first);
    first->close();
    AboutWindow::show();
    EXPECT_NE(AboutWindow::window(), first);
    AboutWindow::window()->close();
}

// Escape closes both windows, also with the focus in a control inside (the log's search field).
TEST_F(Windows, EscapeClosesTheAboutAndLogWindows) {
    log::Store store;
    store.setMirrorToStderr(false);
    LogModel model(store);
    LogWindowController controller(model);
    controller.show();
    LogWindow* log = controller.window();
    ASSERT_NE(log, nullptr);
    AboutWindow::show();
    QWidget* about = AboutWindow::window();
    ASSERT_NE(about, nullptr);

    struct Case {
        QWidget* window;
        QWidget* focus;
    };
    // The log window gets the key through its search field, so Escape has to work from a focused
    // child too.
    for (const Case& c : {Case{about, about}, Case{log, log->findChild<QLineEdit*>(QStringLiteral("search"))}}) {
        ASSERT_NE(c.focus, nullptr);
        c.window->show();
        QApplication::setActiveWindow(c.window);
        // A widget gets keyboard focus only in the active window, so the test waits for that
        // before setting it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
        c.focus->setFocus();
        QTest::keyClick(c.focus, Qt::Key_Escape);
        EXPECT_FALSE(c.window->isVisible()) << c.window->objectName().toStdString();
    }
    EXPECT_FALSE(model.isRefreshing()) << "closing by Escape stops the reading like any close";
    delete log;
}

} // namespace
} // namespace vistrel
