// The arrangement page's own sections over the sim machine: the editor's drawing, a drag
// with the pointer and with the keyboard, the swap of an identical pair, and protection.
// With VISTREL_SCREENSHOT_DIR=<folder> set, the sections are also saved there
// (docs/arrangement-page.png, docs/arrangement-drag.png, docs/arrangement-keyboard.png,
// docs/arrangement-keep-failed.png and its dark twin, arrangement-restore-refused.png).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "services/language/app_locale.hpp"
#include "tests/services/layout/layout_fixture.hpp"
#include "tests/support/refusing_database.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/common/input_policy.hpp"
#include "ui/shell/appearance.hpp"
#include "ui/layout/arrangement_sections.hpp"
#include "ui/layout/arrangement_view.hpp"

using namespace vistrel;
using vistrel::testing_layout::LayoutGuardTest;

namespace {

struct Widgets : ::testing::Environment {
    void SetUp() override { test::widgetApplication("test_ui_layout"); }
};
const auto* const widgets = ::testing::AddGlobalTestEnvironment(new Widgets);

using vistrel::test::spin;

QPoint centre(const QRectF& r) { return r.center().toPoint(); }

// A check box takes a click on its box or its text only, not anywhere along its row.
void tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

// The page's two sections in a scrolling window, as the main window shows its pages.
struct Page {
    Page(LayoutGuardTest& t, bool colorProfiles = true, bool hdr = true) {
        window.setWidgetResizable(true);
        window.setFrameShape(QFrame::NoFrame);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        arrangement = new ArrangementSection(*t.manager, *t.guard, body);
        protection = new ProtectionSection(*t.guard, *t.manager, *t.settings, colorProfiles, hdr, body);
        column->addWidget(arrangement);
        column->addWidget(protection);
        column->addStretch(1);
        window.setWidget(body);
        window.resize(720, 760);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        spin();
    }
    ArrangementView& view() const { return *arrangement->view(); }
    template <typename T>
    T* find(const char* name) const {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    bool shown(const char* name) const {
        auto* w = find<QWidget>(name);
        return w && w->isVisibleTo(&window);
    }
    void save(const char* file) {
        if (const char* dir = std::getenv("VISTREL_SCREENSHOT_DIR")) {
            EXPECT_TRUE(window.widget()->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(file)));
        }
    }

    QScrollArea window;
    ArrangementSection* arrangement = nullptr;
    ProtectionSection* protection = nullptr;
};

// Two monitors of one model: display 3 gets display 2's EDID with another serial.
os::sim::Rig twinRig() {
    auto rig = os::sim::defaultRig();
    auto edid = rig.displays[1].edid;
    edid[12] ^= 0x5a;
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = std::uint8_t(sum + edid[std::size_t(i)]);
    edid[127] = std::uint8_t(0x100 - sum);
    rig.displays[2].edid = edid;
    return rig;
}

DisplayInfo info(std::uint32_t id, std::uint32_t vendor, std::uint32_t product, std::optional<std::uint32_t> mirrorOf = {}) {
    DisplayInfo d;
    d.id = id;
    d.identity.vendor = vendor;
    d.identity.product = product;
    d.identity.serial = id;
    d.mirrorOf = mirrorOf;
    return d;
}

class ArrangementPageTest : public LayoutGuardTest {};

// Presses on a tile and drags it so that, before snapping, its corner lands `nudge` view
// points off `target` (global points). The canvas zooms while a tile is dragged, so the
// pointer is moved again with each new scale until the place holds. Returns where the
// pointer is; the button is still down.
QPoint dragTile(ArrangementView& view, std::uint32_t id, const DisplayInfo& display, Point target, QPointF nudge) {
    const QPoint from = centre(*view.tileRect(id));
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&view, from + QPoint(12, 0));
    QPoint to = from;
    for (int i = 0; i < 6; ++i) {
        const double s = view.mapping().scale;
        to = from + QPointF((target.x - display.bounds.x) * s + nudge.x(), (target.y - display.bounds.y) * s + nudge.y())
                        .toPoint();
        QTest::mouseMove(&view, to);
    }
    return to;
}

} // namespace

TEST(IdenticalPair, FirstPairOfOneModelAmongTheDisplaysThatMirrorNothing) {
    using Pair = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        const char* name;
        std::vector<DisplayInfo> displays;
        Pair pair;
    } cases[] = {
        {"none", {info(1, 1, 1), info(2, 1, 2), info(3, 2, 1)}, std::nullopt},
        {"same model, other serial", {info(1, 5, 7), info(2, 1, 1), info(3, 5, 7)}, Pair{{1, 3}}},
        {"a third of the model adds nothing", {info(1, 5, 7), info(2, 5, 7), info(3, 5, 7)}, Pair{{1, 2}}},
        {"i before j", {info(1, 1, 1), info(2, 5, 7), info(3, 1, 1), info(4, 5, 7)}, Pair{{1, 3}}},
        {"a mirror is never offered", {info(1, 5, 7), info(2, 5, 7, 1)}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = ArrangementSection::identicalPair(c.displays);
        ASSERT_EQ(found.has_value(), c.pair.has_value()) << c.name;
        if (found) {
            EXPECT_EQ((std::pair{found->first.id, found->second.id}), *c.pair) << c.name;
        }
    }
}

TEST_F(ArrangementPageTest, TilesMapTheGlobalSpaceAndLeaveMirrorsOut) {
    auto rig = os::sim::defaultRig();
    rig.displays[2].mirrorOf = 1;
    rig.displays[2].origin = {0, 0};
    start(rig);
    Page page(*this);
    ArrangementView& view = page.view();
    EXPECT_EQ(view.height(), ArrangementView::kCanvasHeight);
    EXPECT_FALSE(view.tileRect(3)) << "a mirror has no tile";

    // Displays 1 (1440 × 900 at 0, 0) and 2 (2560 × 1440 at 1440, −540): union 4000 × 1440
    // widened to 4800 × 2040 and centred.
    const auto m = view.mapping();
    EXPECT_EQ(m.bounds, (Rect{-400, -840, 4800, 2040}));
    EXPECT_DOUBLE_EQ(m.scale, std::min(view.width() / 4800.0, 220.0 / 2040));
    const QRectF one = *view.tileRect(1);
    const QRectF two = *view.tileRect(2);
    EXPECT_NEAR(one.width(), 1440 * m.scale - 2, 1e-9);
    EXPECT_NEAR(two.left() - one.right(), 2, 1e-9) << "neighbours keep a 2-point gap";
    EXPECT_NEAR(one.top() - two.top(), 540 * m.scale, 1e-9);
}

TEST_F(ArrangementPageTest, ADragSnapsAttachesAndHandsTheOriginsToTheGuard) {
    start();
    Page page(*this);
    ArrangementView& view = page.view();
    const std::string signature = guard->currentSignature();

    // Less than 10 points is no drag yet.
    const QPoint start = centre(*view.tileRect(3));
    QTest::mousePress(&view, Qt::LeftButton, {}, start);
    QTest::mouseMove(&view, start + QPoint(5, 5));
    EXPECT_FALSE(view.dragging());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, start + QPoint(5, 5));

    // Display 3 (1920 × 1080, left of the panel) dragged under the panel: its left edge and
    // top snap to the panel's left and bottom edges.
    const QPoint to = dragTile(view, 3, display(3), {0, 900}, {3, -4});
    ASSERT_TRUE(view.dragging());
    EXPECT_EQ(view.dragging()->origin, (Point{0, 900}));
    EXPECT_EQ(view.guides(), (std::vector<ArrangementGeometry::Guide>{{true, 0}, {false, 900}}));

    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    EXPECT_FALSE(view.dragging());
    EXPECT_TRUE(view.guides().empty());
    ASSERT_TRUE(safety->hasPendingRevert());
    EXPECT_EQ(safety->pendingSignature()->toStdString(), "arrange:" + signature + ":1:0,0;2:1440,-540;3:0,900");
    EXPECT_EQ(origin(3), (Point{0, 900}));

    // Going back puts it where it was; a drop where it stands calls nothing.
    settle();
    safety->resolvePending(false);
    settle();
    const QPoint back = centre(*view.tileRect(3));
    QTest::mousePress(&view, Qt::LeftButton, {}, back);
    QTest::mouseMove(&view, back + QPoint(12, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, back + QPoint(12, 0));
    EXPECT_FALSE(safety->hasPendingRevert()) << "attached back to where it stands";
    EXPECT_EQ(origin(3), (Point{-1920, 0}));

    // Dragging the main display never changes anything: normalised, it is at (0, 0) again.
    const QPoint main = centre(*view.tileRect(1));
    QTest::mousePress(&view, Qt::LeftButton, {}, main);
    QTest::mouseMove(&view, main + QPoint(0, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, main + QPoint(0, 60));
    EXPECT_FALSE(safety->hasPendingRevert());
}

TEST_F(ArrangementPageTest, TheKeyboardPicksAndMovesATile) {
    start();
    Page page(*this);
    ArrangementView& view = page.view();
    view.setFocus(Qt::TabFocusReason);
    spin();
    EXPECT_EQ(view.selected(), 3u) << "the leftmost display first";
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.selected(), 1u);
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.selected(), 2u);
    EXPECT_TRUE(view.hasFocus());

    // Display 2 moved down step by step until it snaps with its top to the panel's top.
    for (int i = 0; i < 40 && !(view.dragging() && view.dragging()->origin.y == 0); ++i) QTest::keyClick(&view, Qt::Key_Down);
    ASSERT_TRUE(view.dragging());
    EXPECT_EQ(view.dragging()->origin, (Point{1440, 0}));
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.dragging());
    EXPECT_FALSE(safety->hasPendingRevert());

    for (int i = 0; i < 40 && !(view.dragging() && view.dragging()->origin.y == 0); ++i) QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(safety->hasPendingRevert());
    EXPECT_EQ(origin(2), (Point{1440, 0}));

    // After the last tile, Tab leaves the canvas.
    safety->resolvePending(true);
    EXPECT_EQ(view.selected(), 2u);
    QTest::keyClick(&view, Qt::Key_Tab);
    spin();
    EXPECT_FALSE(view.hasFocus());
}

// As the program runs it, with its Tab order for every window: Tab enters the canvas on
// the leftmost display, goes through every display as they stand, then on to the page's
// next control; Shift+Tab the same way back. The picked display shows a focus mark.
TEST_F(ArrangementPageTest, TabGoesThroughEveryDisplayInThePageOrder) {
    InputPolicy::install(*static_cast<QApplication*>(QCoreApplication::instance()));
    start();
    Page page(*this);
    ArrangementView& view = page.view();
    const auto order = InputPolicy::tabOrder(&page.window);
    const auto at = order.indexOf(&view);
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, order.size()) << "a control follows the canvas";
    QWidget* before = at > 0 ? order[at - 1] : order.back();
    QWidget* after = order[at + 1];

    auto press = [](Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        spin();
    };
    // Where focus is after each key: the picked display while on the canvas, else 0 for
    // the control after it and 99 for the one before it.
    auto where = [&]() -> std::uint32_t {
        QWidget* f = QApplication::focusWidget();
        if (f == &view) return view.selected().value_or(0);
        if (f == after) return 0;
        if (f == before) return 99;
        ADD_FAILURE() << "focus on " << (f ? f->metaObject()->className() : "nothing");
        return 1000;
    };
    before->setFocus(Qt::TabFocusReason);
    spin();
    std::vector<std::uint32_t> forward, back;
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        forward.push_back(where());
    }
    EXPECT_EQ(forward, (std::vector<std::uint32_t>{3, 1, 2, 0}));
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        back.push_back(where());
    }
    EXPECT_EQ(back, (std::vector<std::uint32_t>{2, 1, 3, 99}));

    // The picked display is marked: the canvas looks different with focus on another one.
    press(Qt::Key_Tab);
    ASSERT_EQ(view.selected(), 3u);
    const QImage onLeft = view.grab().toImage();
    press(Qt::Key_Tab);
    ASSERT_EQ(view.selected(), 1u);
    const QImage onMain = view.grab().toImage();
    EXPECT_NE(onLeft, onMain);
    page.save("arrangement-keyboard.png");
    view.clearFocus();
    spin();
    EXPECT_NE(view.grab().toImage(), onMain) << "no mark without focus";
}

TEST_F(ArrangementPageTest, SwapsTwoMonitorsOfOneModel) {
    start(twinRig());
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.name = "Left"; });
    {
        Page page(*this);
        auto* swap = page.find<QPushButton>("swap");
        ASSERT_TRUE(swap && swap->isVisible());
        EXPECT_EQ(swap->text(), QStringLiteral("Swap Left and ") + QString::fromStdString(display(3).systemName));
        QTest::mouseClick(swap, Qt::LeftButton);
        EXPECT_EQ(origin(2), (Point{-1920, 0}));
        EXPECT_EQ(origin(3), (Point{1440, -540}));
        EXPECT_TRUE(safety->hasPendingRevert());
        safety->resolvePending(false);
    }

    // The default rig has no such pair.
    start();
    Page plain(*this);
    EXPECT_FALSE(plain.shown("swap"));
}

TEST_F(ArrangementPageTest, ProtectionRowFollowsTheGuard) {
    start();
    Page page(*this);
    auto* enabled = page.find<QCheckBox>("protectionEnabled");
    ASSERT_TRUE(enabled);
    EXPECT_FALSE(enabled->isChecked());
    EXPECT_EQ(page.find<QLabel>("status")->text(), QStringLiteral("Nothing is kept for these displays yet."));
    EXPECT_FALSE(page.shown("forget"));
    EXPECT_FALSE(page.shown("restore"));
    EXPECT_TRUE(page.shown("keep"));
    EXPECT_FALSE(page.shown("gaveUp"));
    // Protection off: the aspects are disabled but keep their values.
    auto* position = page.find<QCheckBox>("aspect:position");
    auto* hdr = page.find<QCheckBox>("aspect:hdr");
    EXPECT_FALSE(position->isEnabled());
    EXPECT_TRUE(position->isChecked());
    EXPECT_FALSE(hdr->isChecked());

    // By keyboard: the switch keeps its focus when the settings follow.
    enabled->setFocus();
    QTest::keyClick(enabled, Qt::Key_Space);
    spin();
    EXPECT_TRUE(settings->settings().displaysProtection.enabled);
    EXPECT_TRUE(enabled->hasFocus());
    EXPECT_TRUE(position->isEnabled());
    tick(hdr);
    EXPECT_TRUE(settings->settings().displaysProtection.hdr);

    QTest::mouseClick(page.find<QPushButton>("keep"), Qt::LeftButton);
    EXPECT_EQ(page.find<QLabel>("status")->text(), QStringLiteral("An arrangement is kept for these displays."));
    EXPECT_TRUE(page.shown("forget") && page.shown("restore"));
    page.save("arrangement-page.png");

    // Narrow (or in a longer language), the three buttons wrap under each other instead of
    // widening the page.
    auto* buttons = page.find<QWidget>("protectionButtons");
    auto* forget = page.find<QPushButton>("forget");
    auto* keep = page.find<QPushButton>("keep");
    EXPECT_LT(buttons->minimumSizeHint().width(), forget->sizeHint().width() + keep->sizeHint().width());
    const int wide = page.window.width();
    page.window.resize(forget->sizeHint().width() + keep->sizeHint().width() + 40, page.window.height());
    spin();
    EXPECT_GT(keep->y(), forget->y()) << "on a line of its own";
    page.window.resize(wide, page.window.height());
    spin();

    // Put It Back Now works with protection off too.
    tick(enabled);
    machine->setOriginExternally(3, Point{-1920, 300});
    settle();
    EXPECT_EQ(origin(3), (Point{-1920, 300}));
    QTest::mouseClick(page.find<QPushButton>("restore"), Qt::LeftButton);
    EXPECT_EQ(origin(3), (Point{-1920, 0}));

    // The gave-up warning, until the user keeps the arrangement.
    tick(enabled);
    for (int i = 0; i < 4; ++i) {
        machine->setOriginExternally(3, Point{-1920, 300.0 + i});
        settle();
    }
    ASSERT_TRUE(guard->gaveUp());
    EXPECT_TRUE(page.shown("gaveUp"));
    page.save("arrangement-protection-stopped.png");
    QTest::mouseClick(page.find<QPushButton>("keep"), Qt::LeftButton);
    EXPECT_FALSE(page.shown("gaveUp"));

    QTest::mouseClick(page.find<QPushButton>("forget"), Qt::LeftButton);
    EXPECT_FALSE(page.shown("forget"));
    EXPECT_EQ(page.find<QLabel>("status")->text(), QStringLiteral("Nothing is kept for these displays yet."));
}

// A keep the database refuses says so under the buttons, in both languages, until a keep
// goes through.
TEST_F(ArrangementPageTest, KeepSaysWhenTheArrangementCouldNotBeKept) {
    start();
    Page page(*this);
    test::refuseWrites(db, "display_layout");
    QTest::mouseClick(page.find<QPushButton>("keep"), Qt::LeftButton);
    ASSERT_TRUE(page.shown("keepFailed"));
    const char* key = "The arrangement could not be saved (is the disk full or the data folder read-only?).";
    QStringList texts;
    for (auto* label : page.find<QWidget>("keepFailed")->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(key))) << texts.join('|').toStdString();
    EXPECT_NE(AppLocale::localized(key, AppLocale::vi), QString::fromUtf8(key)) << "said in Vietnamese too";
    EXPECT_EQ(page.find<QLabel>("status")->text(), QStringLiteral("Nothing is kept for these displays yet."));
    EXPECT_FALSE(page.shown("forget"));
    for (const auto theme : {ThemePreference::light, ThemePreference::dark}) {
        applyThemePreference(theme);
        spin();
        page.save(theme == ThemePreference::dark ? "arrangement-keep-failed-dark.png" : "arrangement-keep-failed.png");
    }
    applyThemePreference(ThemePreference::system);

    test::takeWrites(db, "display_layout");
    QTest::mouseClick(page.find<QPushButton>("keep"), Qt::LeftButton);
    EXPECT_FALSE(page.shown("keepFailed"));
    EXPECT_TRUE(page.shown("forget"));
}

// "Put It Back Now" with an arrangement the system refuses changes nothing on screen: the
// section says why, until a restore goes through.
TEST_F(ArrangementPageTest, PutItBackNowSaysWhyTheSystemRefusedIt) {
    start();
    protect(false); // only the button puts it back
    guard->saveCurrent();
    Page page(*this);
    ASSERT_TRUE(page.shown("restore"));
    EXPECT_FALSE(page.shown("restoreFailed"));
    configuration->refusal = testing_modes::RefusingConfiguration::Refusal::failedCompletion;
    otherProgram([](os::ConfigTransaction& t) { t.setOrigin(2, Point{1440, 0}); });
    settle();
    QTest::mouseClick(page.find<QPushButton>("restore"), Qt::LeftButton);
    ASSERT_TRUE(page.shown("restoreFailed"));
    QStringList texts;
    for (auto* label : page.find<QWidget>("restoreFailed")->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("The kept arrangement could not be put back: the system refused the "
                                              "configuration")))
        << texts.join('|').toStdString();
    page.save("arrangement-restore-refused.png");

    configuration->refusal = testing_modes::RefusingConfiguration::Refusal::none;
    QTest::mouseClick(page.find<QPushButton>("restore"), Qt::LeftButton);
    EXPECT_FALSE(page.shown("restoreFailed"));
}

TEST_F(ArrangementPageTest, AHiddenPageDoesNoWorkAndCatchesUpOnceShown) {
    start();
    Page page(*this);
    auto* enabled = page.find<QCheckBox>("protectionEnabled");
    ASSERT_TRUE(enabled);
    EXPECT_FALSE(enabled->isChecked());
    page.window.hide();
    settings->edit([](AppSettings& s) { s.displaysProtection.enabled = true; });
    guard->saveCurrent();
    spin();
    EXPECT_FALSE(enabled->isChecked()) << "nothing done while hidden";
    EXPECT_EQ(page.find<QLabel>("status")->text(), QStringLiteral("Nothing is kept for these displays yet."));

    page.window.show();
    spin();
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_EQ(page.find<QLabel>("status")->text(), QStringLiteral("An arrangement is kept for these displays."));
}

TEST_F(ArrangementPageTest, AspectsTheSystemCannotHaveAreNotOffered) {
    start();
    Page page(*this, false, false);
    EXPECT_TRUE(page.shown("aspect:position"));
    EXPECT_FALSE(page.shown("aspect:colorProfile"));
    EXPECT_FALSE(page.shown("aspect:hdr"));
}

TEST_F(ArrangementPageTest, ScreenshotOfADrag) {
    start();
    Page page(*this);
    ArrangementView& view = page.view();
    const QPoint to = dragTile(view, 3, display(3), {0, 1300}, {2, 0});
    ASSERT_TRUE(view.dragging());
    EXPECT_EQ(view.guides().size(), 1u) << "only the left edges line up";
    page.save("arrangement-drag.png");
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
}
