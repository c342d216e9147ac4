// The countdown panels on the simulated machine: two screens (offscreen platform), the
// sim's global keys, the real panels and the real DisplaySafety.
//
// With VISTREL_SCREENSHOT=<file.png> set, the panel is also saved there (docs/countdown-panel.png).

#include "ui/safety/countdown_panel.hpp"

#include "core/common/log.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "services/common/preferences.hpp"
#include "services/language/app_locale.hpp"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include "tests/support/widget_application.hpp"

#include <cstdlib>
#include <functional>

using namespace vistrel;
using vistrel::os::sim::SimGlobalKeys;

namespace {

class CountdownPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::Store::shared().setMirrorToStderr(false);
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.conf"));
        AppLocale::usePreferences(prefs.get());
        AppLocale::useSystemLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        AppLocale::follow();
        keys = std::make_shared<SimGlobalKeys>();
        host = std::make_shared<CountdownPanels>();
        safety = std::make_unique<DisplaySafety>(*prefs, keys);
        safety->setPanelHost(host);
    }
    void TearDown() override {
        safety.reset();
        host.reset();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppLocale::usePreferences(nullptr);
        AppLocale::useSystemLocale(std::nullopt);
    }

    void confirm(const QString& title = QString::fromUtf8("DELL U2723QE: 2560 × 1440, 60 Hz")) {
        safety->confirm(
            title, "mode:10ac-a0f2-4c4b5a42:2560x1440:false:60", [this] { ++reverts; }, [this] { ++keeps; });
    }

    static void settle() {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::shared_ptr<SimGlobalKeys> keys;
    std::shared_ptr<CountdownPanels> host;
    std::unique_ptr<DisplaySafety> safety;
    int reverts = 0;
    int keeps = 0;
};

} // namespace

TEST_F(CountdownPanelTest, OnePanelCentredOnEveryScreenAboveOtherWindows) {
    const auto screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the test runs with two offscreen screens";

    confirm();
    const auto panels = host->panels();
    ASSERT_EQ(panels.size(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the parts get their places
    for (int i = 0; i < panels.size(); ++i) {
        CountdownPanel* panel = panels[i];
        const QRect area = screens[i]->availableGeometry();
        EXPECT_TRUE(panel->isVisible());
        // 380 × 150 points, larger only where the texts need it (fonts at 125 %).
        EXPECT_GE(panel->width(), 380);
        EXPECT_GE(panel->height(), 150);
        EXPECT_TRUE(panel->width() == 380 || panel->width() == panel->layout()->totalMinimumSize().width());
        EXPECT_TRUE(panel->height() == 150 || panel->height() == panel->layout()->totalHeightForWidth(panel->width()));
        for (QWidget* part : {static_cast<QWidget*>(panel->questionLabel()), static_cast<QWidget*>(panel->titleLabel()),
                              static_cast<QWidget*>(panel->countdownLabel()), static_cast<QWidget*>(panel->goBackButton()),
                              static_cast<QWidget*>(panel->keepButton())}) {
            EXPECT_TRUE(panel->rect().contains(part->geometry())) << "every part inside the panel";
            EXPECT_GE(part->height(), part->minimumSizeHint().height()) << "none squeezed";
        }
        EXPECT_EQ(panel->screen(), screens[i]);
        EXPECT_EQ(panel->pos(), QPoint(area.x() + (area.width() - panel->width()) / 2,
                                       area.y() + (area.height() - panel->height()) / 2));
        EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating)) << "does not take the focus";

        EXPECT_EQ(panel->questionLabel()->text(), "Keep this display setting?");
        EXPECT_EQ(panel->titleLabel()->text(), QString::fromUtf8("DELL U2723QE: 2560 × 1440, 60 Hz"));
        EXPECT_EQ(panel->titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(panel->countdownLabel()->text(), "Going back in 15 seconds");
        EXPECT_EQ(panel->goBackButton()->text(), "Go Back");
        EXPECT_EQ(panel->keepButton()->text(), "Keep");
        EXPECT_TRUE(panel->keepButton()->isDefault());
    }

    if (const char* path = std::getenv("VISTREL_SCREENSHOT")) {
        EXPECT_TRUE(panels[0]->grab().save(QString::fromLocal8Bit(path)));
    }
    safety->tick();
    EXPECT_EQ(panels[1]->countdownLabel()->text(), "Going back in 14 seconds");
    for (int i = 0; i < 13; ++i) safety->tick();
    EXPECT_EQ(panels[1]->countdownLabel()->text(), "Going back in 1 second") << "one second, not one seconds";
    const QImage image = panels[0]->grab().toImage();
    EXPECT_EQ(image.deviceIndependentSize().toSize(), panels[0]->size());
}

// Changes joined in one countdown are named one a line: the panel grows to show each whole.
TEST_F(CountdownPanelTest, JoinedChangesAreNamedOneALineAndNoneIsCutOff) {
    confirm();
    safety->confirm(QStringLiteral("Built-in Display: rotated 90°"), "rotation:built-in:90", [this] { ++reverts; },
                    [this] { ++keeps; });
    safety->confirm(QStringLiteral("VT2720 Pro: switched off"), "connected:vt2720:false", [this] { ++reverts; },
                    [this] { ++keeps; });
    const auto panels = host->panels();
    ASSERT_FALSE(panels.isEmpty());
    test::letLayoutsRun();
    for (CountdownPanel* panel : panels) {
        EXPECT_EQ(panel->titleLabel()->text().count(QLatin1Char('\n')), 2) << panel->titleLabel()->text().toStdString();
        EXPECT_GE(panel->titleLabel()->height(), panel->titleLabel()->sizeHint().height()) << "every line shows";
        for (QWidget* part : {static_cast<QWidget*>(panel->questionLabel()), static_cast<QWidget*>(panel->titleLabel()),
                              static_cast<QWidget*>(panel->countdownLabel()), static_cast<QWidget*>(panel->goBackButton()),
                              static_cast<QWidget*>(panel->keepButton())}) {
            EXPECT_TRUE(panel->rect().contains(part->geometry())) << "every part inside the panel";
            EXPECT_GE(part->height(), part->minimumSizeHint().height()) << "none squeezed";
        }
    }
    if (const char* path = std::getenv("VISTREL_SCREENSHOT_JOINED")) {
        EXPECT_TRUE(panels[0]->grab().save(QString::fromLocal8Bit(path)));
    }
    safety->resolvePending(false);
    EXPECT_EQ(reverts, 3);
    EXPECT_EQ(keeps, 0);
}

// Without a compositing manager a see-through window shows black where it draws nothing:
// the panel is square then, its corners drawn in the window colour; with one, round.
TEST_F(CountdownPanelTest, SquareCornersWithoutACompositingManager) {
    bool compositing = false;
    host->setTranslucentWindows([&] { return compositing; });
    for (bool on : {false, true}) {
        compositing = on;
        confirm();
        ASSERT_FALSE(host->panels().isEmpty());
        CountdownPanel* panel = host->panels().first();
        EXPECT_EQ(panel->isRounded(), on);
        EXPECT_EQ(panel->testAttribute(Qt::WA_TranslucentBackground), on);
        // Just inside the frame's line, whatever the scale: still outside a round corner.
        const QImage image = panel->grab().toImage();
        const QColor corner = image.pixelColor((QPointF(2, 2) * image.devicePixelRatio()).toPoint());
        if (on) EXPECT_LT(corner.alpha(), 255) << "a round corner leaves the window's corner clear";
        else EXPECT_EQ(corner.rgb(), panel->palette().color(QPalette::Window).rgb()) << "no black corner";
        // Going back keeps nothing, so the same change asks again the next time.
        panel->goBackButton()->click();
        settle();
    }
}

// The notice of a change's own display update can come after the answer (a late one under
// load): it brings no panel back, whichever way the countdown ended.
TEST_F(CountdownPanelTest, ADisplayNoticeAfterTheAnswerBringsNoPanelBack) {
    const std::vector<QRect> areas{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    host->setDisplayAreas([&] { return areas; });
    // Going back first: a change once kept would not ask again.
    for (const bool keep : {false, true}) {
        confirm();
        ASSERT_EQ(host->panelCount(), 2);
        safety->resolvePending(keep);
        settle();
        host->displaysChanged();
        settle();
        EXPECT_EQ(host->panelCount(), 0) << (keep ? "kept" : "gone back");
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<CountdownPanel*>(w) && w->isVisible()) << (keep ? "kept" : "gone back");
    }
}

TEST_F(CountdownPanelTest, PanelsFollowTheDisplaysAsTheRegistrySeesThem) {
    // The registry's view of the displays, which may differ from Qt's screens.
    std::vector<QRect> areas;
    host->setDisplayAreas([&] { return areas; });
    confirm();
    const auto panels = host->panels();
    ASSERT_EQ(panels.size(), 2);
    const QPoint first = panels[0]->pos();
    const QSize size = panels[1]->size();
    auto centred = [&](const QRect& a) {
        return QPoint(a.x() + (a.width() - size.width()) / 2, a.y() + (a.height() - size.height()) / 2);
    };

    struct Step {
        const char* what;
        std::vector<QRect> areas;
        QPoint second; // where the second screen's panel ends up
    };
    // DP-1 as Qt has it (in points: at 125 % its 2560 pixels are 2048 points), HDMI-1 to its right.
    const QRect dp = QGuiApplication::screens().value(0)->geometry();
    const int right = dp.x() + dp.width();
    const std::vector<Step> steps = {
        // Nothing known: the panels stay.
        {"no areas", {}, centred(QGuiApplication::screens().value(1)->availableGeometry())},
        // HDMI-1 at a smaller mode: its panel, now off its display, is centred on it again.
        {"new mode", {dp, QRect(right, 200, 800, 600)}, centred(QRect(right, 200, 800, 600))},
        {"unchanged", {dp, QRect(right, 200, 800, 600)}, centred(QRect(right, 200, 800, 600))},
        // Larger again: centred on it in its new size, like every panel on its display.
        {"larger again", {dp, QRect(right, 200, 1280, 720)}, centred(QRect(right, 200, 1280, 720))},
    };
    for (const auto& step : steps) {
        areas = step.areas;
        host->displaysChanged();
        EXPECT_EQ(panels[1]->pos(), step.second) << step.what;
        EXPECT_EQ(panels[0]->pos(), first) << step.what << ": the panel on DP-1 never moves";
    }
    EXPECT_EQ(host->panelCount(), 2);
    // HDMI-1 mirrors DP-1, or is switched off: its panel would stand over DP-1's, which
    // stays alone.
    areas = {dp};
    host->displaysChanged();
    EXPECT_EQ(host->panelCount(), 1);
    EXPECT_EQ(host->panels().value(0), panels[0]);
    EXPECT_EQ(panels[0]->pos(), first);
}

TEST_F(CountdownPanelTest, ButtonsKeepAndGoBack) {
    confirm();
    QTest::mouseClick(host->panels()[1]->keepButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(keeps, 1);
    EXPECT_EQ(host->panelCount(), 0);
    EXPECT_TRUE(safety->keptChanges().contains("mode:10ac-a0f2-4c4b5a42:2560x1440:false:60"));

    safety->confirm("other", "rotation:10ac-a0f2-4c4b5a42:90", [this] { ++reverts; });
    QTest::mouseClick(host->panels()[0]->goBackButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(reverts, 1);
    EXPECT_EQ(host->panelCount(), 0);
}

TEST_F(CountdownPanelTest, ReturnAndEscapeInOurOwnWindowsAreTakenWhilePanelsShow) {
    QLineEdit window; // another window of the program, with the focus
    window.show();
    window.activateWindow();
    window.setFocus();

    confirm();
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_A);
    settle();
    EXPECT_EQ(reverts, 1);
    EXPECT_EQ(window.text(), "a") << "other keys pass";

    confirm();
    QTest::keyClick(&window, Qt::Key_Return, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(keeps, 1);

    // Nothing pending: the keys reach the window again.
    QSignalSpy returned(&window, &QLineEdit::returnPressed);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);
}

namespace {
// Sends a key press as the window system delivers one: spontaneous, with its time stamp,
// offered to the widget and, while nobody accepts it, to its parents.
void pressAt(QWidget* widget, Qt::Key key, quint64 stamp, bool autoRepeat = false) {
    // Offered as a shortcut first, as every press is.
    QKeyEvent offer(QEvent::ShortcutOverride, key, Qt::NoModifier, QString(), autoRepeat);
    offer.setTimestamp(stamp);
    QSpontaneKeyEvent::setSpontaneous(&offer);
    QApplication::instance()->notify(widget, &offer);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    press.setTimestamp(stamp);
    QSpontaneKeyEvent::setSpontaneous(&press);
    QApplication::instance()->notify(widget, &press);
}
} // namespace

// The Return that chose a menu item which asks for confirmation is still on its way
// through the widgets when the panels appear: it answers nothing. A press after them does;
// a held key's repeats do not.
TEST_F(CountdownPanelTest, AKeyPressedBeforeThePanelsAnswersNothing) {
    // A list that takes Return when it is offered as a shortcut (and the press still comes
    // after), or one that takes the press and lets it go on to the window.
    struct Chooser : QWidget {
        std::function<void()> chosen;
        bool onOffer = false;
        bool event(QEvent* event) override {
            const auto* key = event->type() == QEvent::ShortcutOverride ? static_cast<QKeyEvent*>(event) : nullptr;
            if (onOffer && key && key->key() == Qt::Key_Return) {
                chosen();
                event->accept();
                return true;
            }
            return QWidget::event(event);
        }
        void keyPressEvent(QKeyEvent* event) override {
            if (!onOffer && event->key() == Qt::Key_Return) chosen();
            event->ignore(); // goes on to the window, as a menu's key does
        }
    };
    QWidget window;
    auto* chooser = new Chooser;
    chooser->setParent(&window);
    chooser->chosen = [this] { confirm(); };
    chooser->setFocusPolicy(Qt::StrongFocus);
    window.show();
    chooser->setFocus();

    quint64 stamp = 5000;
    for (const bool onOffer : {true, false}) {
        SCOPED_TRACE(onOffer ? "chosen on the offer" : "chosen on the press");
        chooser->onOffer = onOffer;
        pressAt(chooser, Qt::Key_Return, stamp += 100);
        settle();
        EXPECT_TRUE(safety->hasPendingRevert()) << "the press that chose answered the panels";
        EXPECT_EQ(keeps, 0);
        EXPECT_TRUE(safety->keptChanges().isEmpty());
        EXPECT_EQ(host->panelCount(), static_cast<int>(QGuiApplication::screens().size()));
        if (onOffer) safety->resolvePending(false);
    }

    pressAt(&window, Qt::Key_Return, stamp += 100, /*autoRepeat*/ true);
    settle();
    EXPECT_TRUE(safety->hasPendingRevert()) << "a held key's repeat";

    pressAt(&window, Qt::Key_Return, stamp += 100);
    settle();
    EXPECT_FALSE(safety->hasPendingRevert());
    EXPECT_EQ(keeps, 1);
}

TEST_F(CountdownPanelTest, PanicKeyWorksWithThePanelOpen) {
    int actions = 0;
    safety->appendPanicAction([&] { ++actions; });

    // Through the global grab, whichever window has the focus.
    confirm();
    EXPECT_TRUE(keys->press(DisplaySafety::kPanicCombination));
    settle();
    EXPECT_EQ(reverts, 1);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(host->panelCount(), 0);

    // Straight into the focused panel.
    confirm();
    QTest::keyClick(host->panels()[0], Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    settle();
    EXPECT_EQ(reverts, 2);
    EXPECT_EQ(actions, 2);
}

TEST_F(CountdownPanelTest, SwitchingToVietnameseChangesOpenPanelsAtOnce) {
    // No tick while the texts are compared: a loaded machine may take a second to get here.
    safety->setTickInterval(std::chrono::hours(1));
    confirm();
    prefs->setValue(AppLocale::kPreferenceKey, "vi");
    settle();
    const auto panels = host->panels();
    ASSERT_EQ(panels.size(), 2);
    for (CountdownPanel* panel : panels) {
        EXPECT_EQ(panel->questionLabel()->text(), QString::fromUtf8("Giữ thiết lập màn hình này?"));
        EXPECT_EQ(panel->countdownLabel()->text(), QString::fromUtf8("Sẽ hoàn tác sau 15 giây"));
        EXPECT_EQ(panel->goBackButton()->text(), QString::fromUtf8("Hoàn tác"));
        EXPECT_EQ(panel->keepButton()->text(), QString::fromUtf8("Giữ lại"));
        EXPECT_EQ(panel->titleLabel()->text(), QString::fromUtf8("DELL U2723QE: 2560 × 1440, 60 Hz"))
            << "the title is shown as given";
    }
    if (const char* path = std::getenv("VISTREL_SCREENSHOT_VI")) {
        EXPECT_TRUE(panels[0]->grab().save(QString::fromLocal8Bit(path)));
    }
    prefs->setValue(AppLocale::kPreferenceKey, "en");
    settle();
    EXPECT_EQ(panels[0]->keepButton()->text(), "Keep");
}

int main(int argc, char** argv) {
    // Two screens side by side, the second with a menu-bar-like offset.
    QTemporaryDir configDir;
    const QString config = configDir.filePath("screens.json");
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return 2;
        file.write(R"({"screens": [
            {"name": "DP-1", "x": 0, "y": 0, "width": 2560, "height": 1440, "logicalDpi": 96, "logicalBpi": 96, "dpr": 1},
            {"name": "HDMI-1", "x": 2560, "y": 200, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBpi": 96, "dpr": 1}
        ]})");
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    test::applyScreenshotLook();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
