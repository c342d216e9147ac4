// The picture window on the offscreen platform: the frame it is handed is drawn with the
// picture's crop, rotation, flips and scaling, and the window is placed for its target.
//
// With VISTREL_SCREENSHOT=<file.png> set, a floating picture is also saved there
// (docs/picture-window.png); a file named "picture-stop-hint…" gets a picture across a
// display with its hint instead (docs/picture-stop-hint.png).

#include "ui/pictures/picture_window_widget.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QEnterEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/pictures/stream_geometry.hpp"
#include "tests/support/widget_application.hpp"
#include "tests/ui/pictures/picture_fixtures.hpp"

using namespace vistrel;
using test::floating;
using test::quadrants;

namespace {

QRgb at(const QImage& image, double fx, double fy) {
    return image.pixel(static_cast<int>(fx * image.width()), static_cast<int>(fy * image.height())) & 0xFFFFFF;
}

constexpr QRgb red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF, black = 0;

} // namespace

TEST(PictureWindow, DrawsTheFrameWithCropRotationFlipsAndScaling) {
    test::widgetApplication("test_ui_pictures");
    struct Case {
        const char* what;
        std::function<void(StreamConfig&)> edit;
        // Colours at the quarter points of the picture frame: top-left, top-right,
        // bottom-left, bottom-right.
        QRgb tl, tr, bl, br;
    };
    const std::vector<Case> cases = {
        {"as captured", [](StreamConfig&) {}, red, green, blue, white},
        {"flipped left to right", [](StreamConfig& c) { c.flipHorizontal = true; }, green, red, white, blue},
        {"flipped top to bottom", [](StreamConfig& c) { c.flipVertical = true; }, blue, white, red, green},
        {"a quarter turn clockwise", [](StreamConfig& c) { c.rotation = 90; }, blue, red, white, green},
        {"a half turn", [](StreamConfig& c) { c.rotation = 180; }, white, blue, green, red},
        {"the top-left quarter", [](StreamConfig& c) { c.crop = {0, 0, 0.5, 0.5}; }, red, red, red, red},
        {"the right half", [](StreamConfig& c) { c.crop = {0.5, 0, 1, 1}; }, green, green, white, white},
    };
    for (const auto& k : cases) {
        StreamConfig config = floating();
        k.edit(config);
        PictureWindowWidget window(config);
        EXPECT_FALSE(window.drawsFilters()) << "the offscreen platform has no GL: the filters stay on the CPU road";
        window.resize(400, 400);
        window.apply(config, {1600, 900});
        window.showFrame(quadrants());
        const QImage image = window.grab().toImage();
        const QRectF f = window.pictureFrame();
        auto probe = [&](double fx, double fy) {
            return image.pixel(static_cast<int>(f.x() + fx * f.width()), static_cast<int>(f.y() + fy * f.height())) & 0xFFFFFF;
        };
        EXPECT_EQ(probe(0.25, 0.25), k.tl) << k.what;
        EXPECT_EQ(probe(0.75, 0.25), k.tr) << k.what;
        EXPECT_EQ(probe(0.25, 0.75), k.bl) << k.what;
        EXPECT_EQ(probe(0.75, 0.75), k.br) << k.what;
        // A floating window fits: bars where the picture does not reach.
        if (f.height() < 399) {
            EXPECT_EQ(at(image, 0.5, 0.02), black) << k.what;
        }
        if (f.width() < 399) {
            EXPECT_EQ(at(image, 0.02, 0.5), black) << k.what;
        }
    }
}

TEST(PictureWindow, ADisplayTargetCoversItsDisplayWithTheScalingWithoutDecoration) {
    test::widgetApplication("test_ui_pictures");
    StreamConfig config = floating();
    config.target = StreamConfig::DisplayTarget{"b"};
    config.scaling = StreamConfig::Scaling::fill;
    PictureWindowWidget window(config);
    DisplayInfo display;
    display.key = "b";
    display.bounds = {0, 0, 400, 400};
    window.place(config, {1600, 900}, display);
    EXPECT_EQ(window.frame(), (Rect{0, 0, 400, 400}));
    // No window manager decoration; it takes the mouse and, once clicked, the keyboard.
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::BypassWindowManagerHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // In the window's own points: 400 pixels are 320 of them at 125 %.
    EXPECT_NEAR(window.pictureFrame().height(), window.height(), 1e-9) << "fill covers the display";
    EXPECT_NEAR(window.pictureFrame().width(), window.height() * 16.0 / 9, 1e-9);

    // Not connected: the window keeps its frame.
    window.place(config, {1600, 900}, std::nullopt);
    EXPECT_EQ(window.frame(), (Rect{0, 0, 400, 400}));
}

TEST(PictureWindow, APictureAcrossADisplaySaysHowToStopItAndEscapeStopsIt) {
    test::widgetApplication("test_ui_pictures");
    StreamConfig config = floating();
    config.target = StreamConfig::DisplayTarget{"b"};
    PictureWindowWidget window(config);
    int closes = 0;
    window.onClose = [&] { ++closes; };
    DisplayInfo display;
    display.key = "b";
    display.bounds = {0, 0, 800, 600};
    window.place(config, {1600, 900}, display);
    ASSERT_TRUE(window.stopHint());
    EXPECT_FALSE(window.stopHint()->isVisible());

    // Its first seconds: the hint, inside the window, in its language.
    window.orderFront();
    EXPECT_TRUE(window.stopHint()->isVisible());
    EXPECT_TRUE(window.rect().contains(window.stopHint()->geometry()));
    EXPECT_TRUE(window.stopHint()->text().contains(QStringLiteral("Escape")));
    if (const char* path = std::getenv("VISTREL_SCREENSHOT");
        path && QString::fromLocal8Bit(path).contains(QStringLiteral("picture-stop-hint"))) {
        window.showFrame(quadrants(800, 600));
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(path)));
    }
    window.stopHint()->hide();
    // The pointer coming onto it shows it again.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(window.stopHint()->isVisible());

    // Other keys do nothing; Escape stops the picture as closing it would.
    QTest::keyClick(&window, Qt::Key_A);
    EXPECT_EQ(closes, 0);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window.isShowing());

    // A floating picture has no hint and leaves Escape alone (it never takes the keyboard).
    PictureWindowWidget small(floating());
    EXPECT_EQ(small.stopHint(), nullptr);
}

TEST(PictureWindow, AFloatingWindowStartsInTheCornerAndKeepsWhereTheUserPutIt) {
    test::widgetApplication("test_ui_pictures");
    const StreamConfig config = floating();
    PictureWindowWidget window(config);
    int closes = 0;
    window.onClose = [&] { ++closes; };
    window.place(config, {1920, 1080}, std::nullopt);
    const QRect v = QGuiApplication::primaryScreen()->availableGeometry();
    const double w = std::min(v.width() / 3.0, 480.0);
    EXPECT_EQ(window.geometry(), QRect(int(v.right() + 1 - w - 24), int(v.bottom() + 1 - 24 - w * 9 / 16), int(w), int(w * 9 / 16)));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // A utility window: the window manager offers close, not minimise or maximise.
    EXPECT_EQ(window.windowType(), Qt::Tool);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    window.move(10, 20);
    window.place(config, {1920, 1080}, std::nullopt);
    EXPECT_EQ(window.geometry().topLeft(), QPoint(10, 20)) << "placed again, it stays where the user put it";

    window.orderFront();
    window.showFrame(quadrants(480, 270));
    if (const char* path = std::getenv("VISTREL_SCREENSHOT");
        path && !QString::fromLocal8Bit(path).contains(QStringLiteral("picture-stop-hint"))) {
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(path)));
    }
    EXPECT_TRUE(window.isShowing());
    window.QWidget::close(); // the close button
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window.isShowing());
}

TEST(PictureWindow, ASecondFloatingWindowStepsAsideOfTheFirstShown) {
    test::widgetApplication("test_ui_pictures");
    const StreamConfig config = floating();
    PictureWindowWidget first(config), second(config), third(config);
    first.place(config, {1920, 1080}, std::nullopt);
    first.orderFront();
    second.place(config, {1920, 1080}, std::nullopt);
    const int step = static_cast<int>(StreamGeometry::kCascadeStep);
    EXPECT_EQ(second.geometry(), first.geometry().translated(-step, -step));
    EXPECT_EQ(second.size(), first.size());
    // A window not shown takes no place: the third goes where the second went.
    third.place(config, {1920, 1080}, std::nullopt);
    EXPECT_EQ(third.geometry(), second.geometry());
}
