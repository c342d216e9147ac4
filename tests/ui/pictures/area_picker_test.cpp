// The area picker driven with mouse and key events on its window.
// With VISTREL_SCREENSHOT=<file.png> naming an "area-picker" file, a picker with a selection
// is saved there (docs/area-picker.png).

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/pictures/area_picker.hpp"

using namespace vistrel;

namespace {

using vistrel::test::spin;

void mouse(QWidget* w, QEvent::Type type, QPointF at) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void drag(QWidget* w, QPointF from, QPointF to, bool release = true) {
    mouse(w, QEvent::MouseButtonPress, from);
    mouse(w, QEvent::MouseMove, (from + to) / 2);
    mouse(w, QEvent::MouseMove, to);
    if (release) mouse(w, QEvent::MouseButtonRelease, to);
}

struct AreaPickerTest : ::testing::Test {
    void SetUp() override { test::widgetApplication("test_ui_pictures"); }
    void TearDown() override { AreaPicker::cancelCurrent(); }

    // Opens a picker over an 800 × 600 frame that records what it completes with.
    AreaPickerView* open() {
        calls = 0;
        result.reset();
        AreaPicker::pick(QRect(0, 0, 800, 600), [this](std::optional<UnitRect> r) {
            ++calls;
            result = r;
        });
        spin();
        return AreaPicker::current() ? AreaPicker::current()->view() : nullptr;
    }

    int calls = 0;
    std::optional<UnitRect> result;
};

} // namespace

TEST_F(AreaPickerTest, ADragIsReturnedAsFractionsOfTheScreen) {
    struct Case {
        QPointF from, to;
        UnitRect expected;
    };
    const Case cases[] = {
        {{0, 0}, {400, 300}, {0, 0, 0.5, 0.5}},       // the top-left quarter
        {{0, 0}, {800, 600}, {0, 0, 1, 1}},           // the whole screen
        {{400, 300}, {0, 0}, {0, 0, 0.5, 0.5}},       // dragged up and to the left
        {{200, 150}, {600, 450}, {0.25, 0.25, 0.75, 0.75}},
    };
    for (const Case& c : cases) {
        AreaPickerView* view = open();
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->geometry(), QRect(0, 0, 800, 600));
        drag(view, c.from, c.to);
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.expected);
        EXPECT_EQ(AreaPicker::current(), nullptr);
        EXPECT_FALSE(view->isVisible());
    }
}

TEST_F(AreaPickerTest, SmallSelectionsAreNeverReturned) {
    AreaPickerView* view = open();
    drag(view, {100, 100}, {120, 120}); // exactly 20 × 20
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(result);

    view = open();
    drag(view, {100, 100}, {119.5, 140}); // 19.5 wide
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(view->selection()) << "a too small drag only clears";
    // A click without a drag clears as well; Return with nothing selected does nothing.
    mouse(view, QEvent::MouseButtonPress, {10, 10});
    mouse(view, QEvent::MouseButtonRelease, {10, 10});
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(view->isVisible());
}

TEST_F(AreaPickerTest, KeysConfirmAndCancel) {
    // Enter confirms a selection still held (the button not yet released).
    AreaPickerView* view = open();
    drag(view, {0, 0}, {400, 300}, false);
    QTest::keyClick(view, Qt::Key_Enter);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(*result, (UnitRect{0, 0, 0.5, 0.5}));

    // Escape cancels, also during a drag.
    view = open();
    drag(view, {0, 0}, {400, 300}, false);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(result);
    EXPECT_EQ(AreaPicker::current(), nullptr);
}

TEST_F(AreaPickerTest, ANewPickerEndsTheOldOneAndOnlyTheCurrentOneCompletes) {
    AreaPickerView* first = open();
    int firstCalls = calls;
    int secondCalls = 0;
    std::optional<UnitRect> second;
    AreaPicker::pick(QRect(0, 0, 400, 400), [&](std::optional<UnitRect> r) {
        ++secondCalls;
        second = r;
    });
    EXPECT_EQ(calls, firstCalls + 1) << "the replaced picker completes with nothing";
    EXPECT_FALSE(result);
    ASSERT_TRUE(AreaPicker::current());
    // The replaced window no longer reports anything.
    EXPECT_FALSE(first->onFinish);
    drag(AreaPicker::current()->view(), {0, 0}, {200, 200});
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(*second, (UnitRect{0, 0, 0.5, 0.5}));
    EXPECT_EQ(calls, firstCalls + 1);

    // No screen: nothing with no window.
    int none = 0;
    AreaPicker::pick(std::nullopt, [&](std::optional<UnitRect> r) { none += r ? 10 : 1; });
    EXPECT_EQ(none, 1);
    EXPECT_EQ(AreaPicker::current(), nullptr);
}

// A desktop to look at: a gradient with one window on it.
static QImage desktop(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor(0x2c, 0x5d, 0x8f));
    gradient.setColorAt(1, QColor(0x8f, 0x6a, 0x3c));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(60, 60, 420, 280), QColor(0xf2, 0xf2, 0xf2));
    painter.fillRect(QRect(60, 60, 420, 28), QColor(0x44, 0x44, 0x44));
    return image;
}

TEST_F(AreaPickerTest, WithoutACompositorTheDisplayShowsStillUnderTheDimming) {
    // On the simulated machine without a compositor: the picker captures the display once.
    auto rig = os::sim::defaultRig();
    rig.compositor = false;
    auto machine = os::sim::Machine::create(rig);
    DisplayManager manager{std::make_shared<DisplayFeatures>(machine->backend()), std::nullopt};
    manager.start();
    const DisplayInfo shown = manager.displays().back();
    AreaPicker::pick(shown.id, manager, [](std::optional<UnitRect>) {});
    spin();
    ASSERT_TRUE(AreaPicker::current());
    AreaPickerView* view = AreaPicker::current()->view();
    ASSERT_FALSE(view->backdrop().isNull());
    EXPECT_FALSE(view->testAttribute(Qt::WA_TranslucentBackground));
    // The simulated display shows red in its top-left quarter.
    EXPECT_EQ(view->backdrop().pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    AreaPicker::cancelCurrent();

    // With one, nothing is captured: the live display shows through.
    auto seeThrough = os::sim::Machine::create(os::sim::defaultRig());
    DisplayManager live{std::make_shared<DisplayFeatures>(seeThrough->backend()), std::nullopt};
    live.start();
    AreaPicker::pick(live.displays().back().id, live, [](std::optional<UnitRect>) {});
    spin();
    ASSERT_TRUE(AreaPicker::current());
    EXPECT_TRUE(AreaPicker::current()->view()->backdrop().isNull());
    AreaPicker::cancelCurrent();

    // Drawn: the selection as the display is, everything else dimmed.
    calls = 0;
    QImage red(800, 600, QImage::Format_RGB32);
    red.fill(QColor(200, 0, 0));
    AreaPicker::pick(QRect(0, 0, 800, 600), [this](std::optional<UnitRect>) { ++calls; }, red);
    spin();
    view = AreaPicker::current()->view();
    drag(view, {100, 100}, {400, 300}, false);
    const QImage drawn = view->grab().toImage();
    EXPECT_EQ(QColor(drawn.pixel(250, 200)), QColor(200, 0, 0)) << "inside the selection";
    const QColor outside(drawn.pixel(600, 500));
    EXPECT_NEAR(outside.red(), 120, 3) << "40 % black over the still";
    EXPECT_EQ(outside.green(), 0);
}

TEST_F(AreaPickerTest, Screenshot) {
    const char* path = std::getenv("VISTREL_SCREENSHOT");
    const QString file = path ? QString::fromLocal8Bit(path) : QString();
    if (!file.contains(QStringLiteral("area-picker")) || file.contains(QStringLiteral("no-compositor"))) GTEST_SKIP();
    AreaPickerView* view = open();
    drag(view, {180, 170}, {560, 420}, false);
    spin();
    QImage overlay(view->size(), QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::transparent);
    view->render(&overlay, QPoint(), QRegion(), QWidget::DrawChildren);
    // A desktop behind the see-through window.
    QImage image = desktop(view->size());
    QPainter painter(&image);
    painter.drawImage(0, 0, overlay);
    painter.end();
    EXPECT_TRUE(image.save(QString::fromLocal8Bit(path)));
}

// With VISTREL_SCREENSHOT naming an "area-picker-no-compositor" file: the opaque picker over
// its still capture (docs/area-picker-no-compositor.png).
TEST_F(AreaPickerTest, ScreenshotWithoutACompositor) {
    const char* path = std::getenv("VISTREL_SCREENSHOT");
    if (!path || !QString::fromLocal8Bit(path).contains(QStringLiteral("area-picker-no-compositor"))) GTEST_SKIP();
    AreaPicker::pick(QRect(0, 0, 800, 600), [](std::optional<UnitRect>) {}, desktop(QSize(800, 600)));
    spin();
    AreaPickerView* view = AreaPicker::current()->view();
    drag(view, {180, 170}, {560, 420}, false);
    spin();
    EXPECT_TRUE(view->grab().toImage().save(QString::fromLocal8Bit(path)));
}
