// The two palettes and the tones drawn with them: every text colour keeps 4.5:1 against
// its background in both themes; "System" takes the desktop's colour scheme and follows it
// while the program runs; a label's tone follows a theme switched while it is shown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QImage>

#include <functional>
#include <memory>

#include "os/appearance/appearance.hpp"
#include "services/common/preferences.hpp"
#include "services/shell/navigation_state.hpp"
#include "tests/support/drawn_contrast.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"
#include "ui/shell/appearance.hpp"
#include "ui/shell/main_window.hpp"

namespace vistrel {
namespace {

class Appearance : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication("test_ui_shell"); }
    void TearDown() override {
        applyThemePreference(ThemePreference::light);
    }
};

// A desktop whose colour scheme the test switches, telling its watcher as a portal does.
class FakeDesktop final : public os::Appearance {
public:
    std::optional<bool> dark = false;
    std::function<void()> changed;
    std::optional<bool> darkMode() override { return dark; }
    bool setDarkMode(bool value) override {
        dark = value;
        return true;
    }
    bool watch(std::function<void()> handler) override {
        changed = std::move(handler);
        return true;
    }
    void switchTo(bool value) {
        dark = value;
        if (changed) changed();
    }
};

TEST_F(Appearance, EveryTextRoleReadsAgainstItsBackgroundInBothThemes) {
    struct Pair {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
        const char* what;
    };
    const Pair pairs[] = {
        {QPalette::WindowText, QPalette::Window, "window text"},
        {QPalette::Text, QPalette::Base, "text in fields and lists"},
        {QPalette::Text, QPalette::AlternateBase, "text on alternate rows"},
        {QPalette::ButtonText, QPalette::Button, "button text"},
        {QPalette::ToolTipText, QPalette::ToolTipBase, "tooltips"},
        {QPalette::HighlightedText, QPalette::Highlight, "chosen rows and segments"},
        {QPalette::PlaceholderText, QPalette::Window, "captions and hints"},
        {QPalette::PlaceholderText, QPalette::Base, "placeholders in fields"},
        {QPalette::WindowText, QPalette::Midlight, "badges"},
        {QPalette::Link, QPalette::Window, "links"},
        {QPalette::Link, QPalette::Base, "links in fields"},
    };
    for (ThemePreference theme : {ThemePreference::light, ThemePreference::dark}) {
        const QPalette palette = paletteFor(theme, std::nullopt);
        const char* name = theme == ThemePreference::dark ? "dark" : "light";
        EXPECT_EQ(isDarkPalette(palette), theme == ThemePreference::dark);
        for (const Pair& p : pairs) {
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                EXPECT_GE(contrastRatio(palette.color(group, p.text), palette.color(group, p.background)), kTextContrast)
                    << name << ": " << p.what;
            }
        }
        // The tones the pages draw warnings, problems and secondary text in, on the window
        // and, as the log window draws them, on a list's base.
        QPalette onBase = palette;
        onBase.setColor(QPalette::Window, palette.color(QPalette::Base));
        for (Tone tone : {Tone::secondary, Tone::warning, Tone::problem, Tone::fine}) {
            EXPECT_GE(contrastRatio(toneColour(tone, palette), palette.color(QPalette::Window)), kTextContrast)
                << name << " tone " << static_cast<int>(tone);
            EXPECT_GE(contrastRatio(toneColour(tone, onBase), palette.color(QPalette::Base)), kTextContrast)
                << name << " tone on base " << static_cast<int>(tone);
        }
        // A check box's frame stands out from the window (3:1, as for any control's edge).
        EXPECT_GE(contrastRatio(readableOn(palette.color(QPalette::Mid), palette.color(QPalette::Window), 3.0),
                                palette.color(QPalette::Window)),
                  3.0)
            << name;
    }
    // The figures themselves: black on white is 21:1, a colour on itself 1:1, and the faint
    // caption colour the dark theme once had (#18181A on #2A2A2D) fails.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0x2a, 0x2a, 0x2d), QColor(0x2a, 0x2a, 0x2d)), 1.0, 0.001);
    EXPECT_LT(contrastRatio(QColor(0x18, 0x18, 0x1a), QColor(0x2a, 0x2a, 0x2d)), 1.5);
    EXPECT_LT(contrastRatio(QColor(0xbe, 0xbe, 0xbe), Qt::white), 2.0);
    // readableOn keeps the hue and reaches the ratio on both kinds of background.
    for (const QColor& background : {QColor(Qt::white), QColor(0x2b, 0x2b, 0x2e)}) {
        const QColor orange = readableOn(QColor(0xf0, 0x8a, 0x00), background);
        EXPECT_GE(contrastRatio(orange, background), kTextContrast);
        EXPECT_NEAR(orange.hslHueF(), QColor(0xf0, 0x8a, 0x00).hslHueF(), 0.02);
    }
}

TEST_F(Appearance, SystemTakesTheDesktopsSchemeAndFollowsIt) {
    auto desktop = std::make_shared<FakeDesktop>();
    desktop->dark = true;
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.conf")));
    prefs.setValue(QString::fromLatin1(kThemePreferenceKey), QStringLiteral("system"));

    applyThemePreference(prefs, desktop.get());
    EXPECT_TRUE(isDarkPalette(QApplication::palette())) << "the desktop prefers dark";
    EXPECT_EQ(QIcon::fallbackThemeName(), QString::fromLatin1(kFallbackDarkIconTheme));

    followDesktopAppearance(prefs, desktop);
    ASSERT_TRUE(desktop->changed);
    QLabel caption(QStringLiteral("a caption"));
    makeSecondary(&caption, true);
    caption.show();
    desktop->switchTo(false);
    QApplication::processEvents();
    EXPECT_FALSE(isDarkPalette(QApplication::palette())) << "followed live";
    EXPECT_EQ(QIcon::fallbackThemeName(), QString::fromLatin1(kFallbackIconTheme));
    // The caption made under the dark palette is redrawn in the light one's tone.
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), toneColour(Tone::secondary, QApplication::palette()));
    EXPECT_GE(contrastRatio(caption.palette().color(QPalette::WindowText), caption.palette().color(QPalette::Window)),
              kTextContrast);
    desktop->switchTo(true);
    QApplication::processEvents();
    EXPECT_TRUE(isDarkPalette(QApplication::palette()));
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), toneColour(Tone::secondary, QApplication::palette()));

    // A theme of the user's own choosing stays whatever the desktop does.
    prefs.setValue(QString::fromLatin1(kThemePreferenceKey), QStringLiteral("light"));
    applyThemePreference(prefs, desktop.get());
    desktop->switchTo(true);
    EXPECT_FALSE(isDarkPalette(QApplication::palette()));

    // No desktop preference at all: light.
    desktop->dark = std::nullopt;
    EXPECT_FALSE(isDarkPalette(paletteFor(ThemePreference::system, desktop->darkMode())));
    desktop->watch({});
}

// A desktop that answers when the test says so, as a slow bus or program would.
class LateDesktop final : public os::Appearance {
public:
    std::function<void(std::optional<bool>)> pending;
    int watches = 0;
    std::optional<bool> darkMode() override {
        ADD_FAILURE() << "the launch waited for the desktop";
        return true;
    }
    void askDarkMode(std::function<void(std::optional<bool>)> answer) override { pending = std::move(answer); }
    bool setDarkMode(bool) override { return true; }
    bool watch(std::function<void()> handler) override {
        watches += handler ? 1 : 0;
        return true;
    }
};

TEST_F(Appearance, AtLaunchSystemTakesTheDesktopsAnswerWhenItComes) {
    auto desktop = std::make_shared<LateDesktop>();
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.conf")));
    prefs.setValue(QString::fromLatin1(kThemePreferenceKey), QStringLiteral("system"));
    int followed = 0;

    applyThemePreferenceAtLaunch(prefs, desktop.get(), [&] { ++followed; });
    ASSERT_TRUE(desktop->pending) << "asked, not waited for";
    EXPECT_FALSE(isDarkPalette(QApplication::palette())) << "light until the desktop answers";
    QApplication::processEvents();
    EXPECT_EQ(followed, 0) << "following starts once the desktop answered";
    desktop->pending(true);
    EXPECT_TRUE(isDarkPalette(QApplication::palette()));
    EXPECT_EQ(followed, 1);

    // A theme of the user's own: nothing is asked, and following starts from the event loop.
    desktop->pending = {};
    prefs.setValue(QString::fromLatin1(kThemePreferenceKey), QStringLiteral("light"));
    applyThemePreferenceAtLaunch(prefs, desktop.get(), [&] { ++followed; });
    EXPECT_FALSE(desktop->pending);
    EXPECT_FALSE(isDarkPalette(QApplication::palette()));
    EXPECT_EQ(followed, 1);
    QApplication::processEvents();
    EXPECT_EQ(followed, 2);
}

// The chosen segment of a row of checkable buttons is drawn in the highlight, so the chosen
// theme and language read as chosen in the dark theme too.
TEST_F(Appearance, AChosenSegmentIsDrawnInTheHighlight) {
    for (ThemePreference theme : {ThemePreference::light, ThemePreference::dark}) {
        applyThemePreference(theme);
        QPushButton segment(QStringLiteral("Dark"));
        segment.setCheckable(true);
        segment.resize(120, 32);
        segment.setChecked(true);
        const QImage chosen = segment.grab().toImage();
        const QColor middle = chosen.pixelColor(chosen.width() / 4, chosen.height() / 2);
        const QColor highlight = QApplication::palette().color(QPalette::Highlight);
        EXPECT_LT(std::abs(middle.hslHue() - highlight.hslHue()), 12) << static_cast<int>(theme);
        // The text on it reads: the fill as drawn (Fusion lightened it to 3.6:1 in the dark
        // theme) and the fill the style computes, enabled and not.
        const QPalette& palette = QApplication::palette();
        EXPECT_GE(contrastRatio(middle, palette.color(QPalette::HighlightedText)), kTextContrast)
            << static_cast<int>(theme) << " " << middle.name().toStdString();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_GE(contrastRatio(chosenFill(palette, group), palette.color(group, QPalette::HighlightedText)),
                      kTextContrast)
                << static_cast<int>(theme) << " group " << static_cast<int>(group);
        segment.setChecked(false);
        const QImage plain = segment.grab().toImage();
        EXPECT_NE(plain.pixelColor(plain.width() / 4, plain.height() / 2), middle);
    }
}

// A field's and a spin box's edge stand out from the window (3:1) in both themes: on the
// dark window Fusion's edge was about 1.2:1 and the field could not be seen.
TEST_F(Appearance, FieldEdgesStandOutFromTheWindow) {
    for (ThemePreference theme : {ThemePreference::light, ThemePreference::dark}) {
        applyThemePreference(theme);
        QWidget holder;
        QLineEdit field(&holder);
        QSpinBox number(&holder);
        for (QWidget* control : {static_cast<QWidget*>(&field), static_cast<QWidget*>(&number)}) {
            control->resize(120, 30);
            const QImage image = control->grab().toImage();
            const QColor edge = image.pixelColor(0, image.height() / 2);
            EXPECT_GE(contrastRatio(edge, QApplication::palette().color(QPalette::Window)), 3.0)
                << static_cast<int>(theme) << " " << control->metaObject()->className() << " " << edge.name().toStdString();
        }
    }
}

// A button's text has room round it, wide text and Vietnamese marks above letters alike:
// drawn at its size, no pixel of the text comes within six pixels of the sides or two of
// the top and bottom.
TEST_F(Appearance, AButtonsTextKeepsClearOfItsEdges) {
    for (ThemePreference theme : {ThemePreference::light, ThemePreference::dark}) {
        applyThemePreference(theme);
        QPushButton button(QString::fromUtf8("Hiển thị to như trên ZW24 Office: 1280 × 800"));
        button.resize(button.sizeHint());
        QPushButton empty;
        empty.resize(button.size());
        const QImage with = button.grab().toImage();
        const QImage without = empty.grab().toImage();
        int left = with.width(), right = -1, top = with.height(), bottom = -1;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixelColor(x, y) != without.pixelColor(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0);
        EXPECT_GE(left, 6) << static_cast<int>(theme);
        EXPECT_LE(right, with.width() - 1 - 6) << static_cast<int>(theme);
        EXPECT_GE(top, 2) << static_cast<int>(theme);
        EXPECT_LE(bottom, with.height() - 1 - 2) << static_cast<int>(theme);
    }
}

// A tool button that opens a menu from its whole face (a resolution picker, "New Picture")
// has room for its arrow beside the text: the arrow was drawn over the text's end.
TEST_F(Appearance, AMenuButtonLeavesRoomForItsArrow) {
    applyThemePreference(ThemePreference::light);
    for (Qt::ToolButtonStyle look : {Qt::ToolButtonTextOnly, Qt::ToolButtonTextBesideIcon}) {
        QToolButton plain;
        plain.setText(QStringLiteral("1440 × 900"));
        plain.setToolButtonStyle(look);
        plain.setIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
        QToolButton picker;
        picker.setText(plain.text());
        picker.setToolButtonStyle(look);
        picker.setIcon(plain.icon());
        picker.setPopupMode(QToolButton::InstantPopup);
        QMenu menu;
        menu.addAction(QStringLiteral("1920 × 1080"));
        picker.setMenu(&menu);
        const int arrow = picker.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, &picker);
        EXPECT_GE(picker.sizeHint().width(), plain.sizeHint().width() + arrow) << static_cast<int>(look);

        // Drawn at that size, the arrow stands right of every pixel of the text: the part
        // left of the arrow's room looks as the button without a menu does.
        plain.resize(plain.sizeHint());
        picker.resize(picker.sizeHint());
        const QImage without = plain.grab().toImage();
        const QImage with = picker.grab().toImage();
        ASSERT_EQ(with.height(), without.height());
        int different = 0;
        for (int x = 0; x < without.width() - 4; ++x)
            for (int y = 0; y < with.height(); ++y) different += with.pixelColor(x, y) != without.pixelColor(x, y);
        EXPECT_EQ(different, 0) << static_cast<int>(look);
    }
}

// A theme switched while the window is open redraws it from the new palette at once, as a
// restart would: the sidebar's icons and group headers, the Settings row's text, a symbol
// and a caption of a page. The icons were those of the other theme (1.09:1 on the dark
// list), the headers and the Settings text kept the old colours (2.6:1 and 1.18:1). With
// the desktop's icon theme (breeze) and without one (hicolor: the program's own icons).
TEST_F(Appearance, ASwitchedThemeRedrawsIconsTextsAndCaptions) {
    const QString desktopIcons = QIcon::themeName();
    for (const char* icons : {"hicolor", "breeze"}) {
        QIcon::setThemeName(QString::fromLatin1(icons));
        applyThemePreference(ThemePreference::light);
        AppNavigationState navigation;
        MainWindow window(navigation);
        window.setDisplays({{QStringLiteral("k1"), QStringLiteral("Studio")}, {QStringLiteral("k2"), QStringLiteral("Side")}});
        auto* page = new QWidget;
        auto* caption = secondaryLabel(QStringLiteral("A caption under a control"), true, page);
        auto* symbol = new QLabel(page);
        symbol->move(0, 40);
        setSymbol(symbol, themedIcon("emblem-ok-symbolic", QStyle::SP_DialogApplyButton, symbol));
        symbol->resize(16, 16);
        window.setPageFactory([page](const SidebarSection&) { return page; });
        window.show();
        auto* sidebar = window.findChild<QListWidget*>(QStringLiteral("sidebar"));
        auto* settings = window.findChild<QPushButton*>(QStringLiteral("settingsRow"));
        ASSERT_TRUE(sidebar && settings);

        // What falls short, as a text; empty when everything reads.
        const auto shortfalls = [&] {
            QString out;
            const auto need = [&out](const char* what, double ratio, double least) {
                if (ratio < least) out += QStringLiteral("%1 %2:1; ").arg(QLatin1String(what)).arg(ratio, 0, 'f', 2);
            };
            const QImage list = sidebar->grab().toImage();
            const QColor base = sidebar->palette().color(QPalette::Base);

            // Row 0 is the "Displays" header, row 4 "Arrangement" (a one-colour symbol).
            need("header", test::drawnContrast(list, sidebar->visualItemRect(sidebar->item(0)), base), kTextContrast);
            const QRect row = sidebar->visualItemRect(sidebar->item(4));
            need("icon", test::drawnContrast(list, QRect(row.left(), row.top(), sidebar->iconSize().width() + 6, row.height()), base),
                 3.0);
            const QImage button = settings->grab().toImage();
            const QColor window = settings->palette().color(QPalette::Window);
            // Right of the icon: the text.
            need("settings", test::drawnContrast(button, button.rect().adjusted(32, 0, 0, 0), window), kTextContrast);
            const QColor pageWindow = page->palette().color(QPalette::Window);
            need("caption", test::drawnContrast(caption->grab().toImage(), pageWindow), kTextContrast);
            need("symbol", test::drawnContrast(symbol->grab().toImage(), pageWindow), 3.0);
            return out;
        };
        QApplication::processEvents();
        EXPECT_EQ(shortfalls().toStdString(), "") << icons << " light at first";
        for (ThemePreference theme : {ThemePreference::dark, ThemePreference::light, ThemePreference::dark}) {
            applyThemePreference(theme);
            // The window takes the new palette, then what follows it redraws a turn later.
            (void)QTest::qWaitFor([&] {
                return sidebar->palette().color(QPalette::Base) == QApplication::palette().color(QPalette::Base) &&
                       page->palette().color(QPalette::Window) == QApplication::palette().color(QPalette::Window);
            }, 10000);
            (void)QTest::qWaitFor([&] { return shortfalls().isEmpty(); }, 30000);
            EXPECT_EQ(shortfalls().toStdString(), "") << icons << " after switching to " << static_cast<int>(theme);
        }
    }
    QIcon::setThemeName(desktopIcons);
}

// How many images the process has made so far: each new image takes the next serial number
// (the one made here to read it included).
qint64 imagesMade() { return QImage(1, 1, QImage::Format_ARGB32).cacheKey() >> 32; }

TEST_F(Appearance, RowsRedrawnWithTheSameSymbolsMakeNoImagesAndAThemeSwitchStillRedrawsThem) {
    const QString desktopIcons = QIcon::themeName();
    for (const char* icons : {"hicolor", "breeze"}) {
        QIcon::setThemeName(QString::fromLatin1(icons));
        applyThemePreference(ThemePreference::light);
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        QWidget* rows = makeRowsContainer(&page, false);
        column->addWidget(rows);
        // Rows as a page draws them: tinted symbols made from the palette, a theme icon, a
        // tinted icon handed over as it is.
        const auto build = [](QWidget* into) {
            for (int i = 0; i < 12; ++i) {
                auto* check = new QLabel(into);
                check->setObjectName(QStringLiteral("check-%1").arg(i));
                setSymbol(check, [](const QWidget* w) {
                    return secondaryIcon("emblem-ok-symbolic", QStyle::SP_DialogApplyButton, w);
                });
                into->layout()->addWidget(check);
            }
            auto* warning = new QLabel(into);
            warning->setObjectName(QStringLiteral("warning"));
            setSymbol(warning, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, into));
            into->layout()->addWidget(warning);
            auto* volume = new QLabel(into);
            volume->setObjectName(QStringLiteral("volume"));
            setSymbol(volume, [](const QWidget* w) {
                return tintedIcon(QIcon::fromTheme(QStringLiteral("audio-volume-high")), toneColour(Tone::secondary, w->palette()));
            });
            into->layout()->addWidget(volume);
        };
        redrawRows(rows, build);
        page.show();
        QApplication::processEvents();
        redrawRows(rows, build); // the first redraw makes what the memos keep
        auto* check = rows->findChild<QLabel*>(QStringLiteral("check-0"));
        ASSERT_TRUE(check);
        const qint64 lightSymbol = check->pixmap().cacheKey();

        // The display changes and the rows are drawn again, over and over: nothing new for
        // the symbols. (Re-tinting them made 14 images a redraw; what the window system
        // itself makes while it paints, a few at most at some scales, does not grow.)
        const qint64 before = imagesMade();
        for (int i = 0; i < 200; ++i) redrawRows(rows, build);
        QApplication::processEvents();
        EXPECT_LE(imagesMade() - before, 3) << icons << ": images made by 200 redraws";
        EXPECT_EQ(check->pixmap().cacheKey(), lightSymbol);

        // Another theme draws the symbols anew, in its own ink.
        applyThemePreference(ThemePreference::dark);
        EXPECT_TRUE(QTest::qWaitFor([&] { return check->pixmap().cacheKey() != lightSymbol; }, 10000)) << icons;
        EXPECT_GE(test::drawnContrast(check->grab().toImage(), page.palette().color(QPalette::Window)), 3.0) << icons;
    }
    QIcon::setThemeName(desktopIcons);
}

} // namespace
} // namespace vistrel
