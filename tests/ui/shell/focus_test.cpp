// Focus is visible on every kind of control, in the light and the dark theme: moving focus
// onto a control with Tab draws at least a line of pixels all around it (or around a
// list's current row) in a colour that stands 3:1 apart from the background, or from what
// was there before.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

#include "tests/support/widget_application.hpp"
#include "ui/common/input_policy.hpp"
#include "ui/common/tones.hpp"
#include "ui/shell/appearance.hpp"

namespace vistrel {
namespace {

class FocusVisible : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::widgetApplication("test_ui_shell");
        InputPolicy::install(*static_cast<QApplication*>(QCoreApplication::instance()));
    }
    void TearDown() override { applyThemePreference(ThemePreference::light); }
};

// Pixels that focus changed into a clear mark: the new colour stands kFocusContrast apart
// from the background, or from what the pixel showed before.
int markedPixels(const QImage& before, const QImage& after, const QColor& background) {
    int count = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y)
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            const QColor was = before.pixelColor(x, y);
            const QColor now = after.pixelColor(x, y);
            if (was != now && (contrastRatio(now, background) >= kFocusContrast || contrastRatio(now, was) >= kFocusContrast))
                ++count;
        }
    return count;
}

struct Kind {
    const char* name;
    std::function<QWidget*(QWidget* parent)> make;
};

QListWidget* sidebar(QWidget* parent) {
    auto* list = new QListWidget(parent);
    for (const char* row : {"Arrangement", "Pictures", "Automation"}) list->addItem(QString::fromLatin1(row));
    list->setCurrentRow(0);
    list->setFixedHeight(120);
    return list;
}

TEST_F(FocusVisible, TabShowsFocusOnEveryKindOfControlInBothThemes) {
    const Kind kinds[] = {
        {"push button", [](QWidget* p) { return new QPushButton(QStringLiteral("Copy"), p); }},
        {"chosen segment",
         [](QWidget* p) {
             auto* segment = new QPushButton(QStringLiteral("Dark"), p);
             segment->setCheckable(true);
             segment->setChecked(true);
             return segment;
         }},
        {"tool button",
         [](QWidget* p) {
             auto* tool = new QToolButton(p);
             tool->setText(QStringLiteral("››"));
             return tool;
         }},
        {"switch", [](QWidget* p) { return new QCheckBox(QStringLiteral("Launch at Login"), p); }},
        {"picker",
         [](QWidget* p) {
             auto* picker = new QComboBox(p);
             picker->addItems({QStringLiteral("Gamma"), QStringLiteral("Hardware")});
             return picker;
         }},
        {"spin box",
         [](QWidget* p) {
             auto* spin = new QSpinBox(p);
             spin->setRange(1024, 65535);
             return spin;
         }},
        {"text field", [](QWidget* p) { return new QLineEdit(QStringLiteral("Studio"), p); }},
        {"slider", [](QWidget* p) { return new QSlider(Qt::Horizontal, p); }},
        {"link",
         [](QWidget* p) {
             auto* link = new QLabel(QStringLiteral("<a href=\"https://example.invalid/\">Website</a>"), p);
             link->setTextInteractionFlags(Qt::TextBrowserInteraction);
             return link;
         }},
        {"sidebar row", [](QWidget* p) { return sidebar(p); }},
    };
    for (ThemePreference theme : {ThemePreference::light, ThemePreference::dark}) {
        applyThemePreference(theme);
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + (theme == ThemePreference::dark ? ", dark" : ", light"));
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            auto* before = new QPushButton(QStringLiteral("Before"), &window);
            layout->addWidget(before);
            QWidget* control = kind.make(&window);
            layout->addWidget(control);
            window.resize(320, window.sizeHint().height());
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            before->setFocus(Qt::OtherFocusReason);
            QApplication::processEvents();

            // What shows focus: the control, or the list's current row.
            auto* list = qobject_cast<QListWidget*>(control);
            QWidget* drawn = list ? list->viewport() : control;
            const QRect area = list ? list->visualItemRect(list->currentItem()) : control->rect();
            const QImage unfocused = drawn->grab(area).toImage();

            QTest::keyClick(before, Qt::Key_Tab);
            QApplication::processEvents();
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused == control || control->isAncestorOf(focused));
            const QImage shown = drawn->grab(area).toImage();

            // A row's mark stands on the row's highlight, a control's on the window.
            const QColor background = window.palette().color(list ? QPalette::Highlight : QPalette::Window);
            // At least a line of pixels all around.
            EXPECT_GE(markedPixels(unfocused, shown, background), 2 * (area.width() + area.height() - 4))
                << area.width() << "x" << area.height();
        }
    }
}

TEST_F(FocusVisible, AClickedButtonShowsNoRingButAClickedSliderDoes) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("New"), &window);
    auto* slider = new QSlider(Qt::Horizontal, &window);
    layout->addWidget(button);
    layout->addWidget(slider);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto ringShown = [](QWidget* w) {
        auto* ring = w->findChild<QWidget*>(QStringLiteral("focusRing"));
        return ring && ring->isVisible();
    };
    // Tab first, so the window is in the keyboard's hands when the click comes.
    slider->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(slider, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button);
    EXPECT_TRUE(ringShown(button));

    QTest::mouseClick(slider, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), slider);
    EXPECT_TRUE(ringShown(slider)) << "the wheel now moves it";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), button);
    EXPECT_FALSE(ringShown(button));
}

} // namespace
} // namespace vistrel
