#include "ui/shell/appearance.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>

#include "os/appearance/appearance.hpp"
#include "services/common/preferences.hpp"
#include "ui/common/paint_timing.hpp"
#include "ui/common/tones.hpp"

namespace vistrel {
namespace {

// The colours a palette is made of; the rest (light, mid, dark, shadow) follow the button.
struct Colours {
    QColor window, text, base, alternateBase, button, tooltip, placeholder, highlight, link, disabled;
};

QPalette paletteOf(const Colours& c, bool dark) {
    QPalette p;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, c.window);
        p.setColor(group, QPalette::WindowText, c.text);
        p.setColor(group, QPalette::Base, c.base);
        p.setColor(group, QPalette::AlternateBase, c.alternateBase);
        p.setColor(group, QPalette::Text, c.text);
        p.setColor(group, QPalette::Button, c.button);
        p.setColor(group, QPalette::ButtonText, c.text);
        p.setColor(group, QPalette::BrightText, dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x00, 0x20));
        p.setColor(group, QPalette::ToolTipBase, c.tooltip);
        p.setColor(group, QPalette::ToolTipText, c.text);
        p.setColor(group, QPalette::PlaceholderText, c.placeholder);
        p.setColor(group, QPalette::Highlight, c.highlight);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, c.link);
        p.setColor(group, QPalette::LinkVisited, c.link);
        // Without these the roles keep the light defaults of the platform, which drew badges
        // and frames light on the dark palette.
        p.setColor(group, QPalette::Light, dark ? c.button.lighter(140) : Qt::white);
        p.setColor(group, QPalette::Midlight, dark ? c.button.lighter(120) : c.button.darker(110));
        p.setColor(group, QPalette::Mid, dark ? c.button.lighter(160) : c.button.darker(135));
        p.setColor(group, QPalette::Dark, dark ? c.window.darker(150) : c.button.darker(160));
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.disabled);
    return p;
}

QPalette lightPalette() {
    return paletteOf({QColor(0xf2, 0xf2, 0xf2), QColor(0x1d, 0x1d, 0x1f), Qt::white, QColor(0xf7, 0xf7, 0xf7),
                      QColor(0xfa, 0xfa, 0xfa), Qt::white, QColor(0x5f, 0x5f, 0x64), QColor(0x1a, 0x5f, 0xd0),
                      QColor(0x1a, 0x5f, 0xd0), QColor(0x8e, 0x8e, 0x93)},
                     false);
}

QPalette darkPalette() {
    return paletteOf({QColor(0x2b, 0x2b, 0x2e), QColor(0xec, 0xec, 0xee), QColor(0x1e, 0x1e, 0x20),
                      QColor(0x32, 0x32, 0x36), QColor(0x3a, 0x3a, 0x3e), QColor(0x3a, 0x3a, 0x3e),
                      QColor(0xa8, 0xa8, 0xad), QColor(0x25, 0x63, 0xd9), QColor(0x6c, 0xa8, 0xff),
                      QColor(0x80, 0x80, 0x86)},
                     true);
}

// Fusion, with what it draws too faintly on a dark palette made clear: the frame of check
// boxes, radio buttons, fields and spin boxes (a control needs 3:1 against what is around
// it), the focus frame of a list's current row, and the chosen segment of a row of
// checkable buttons (the theme and language pickers), drawn in the palette's highlight;
// and tool buttons that open a menu get their arrow beside their text. The other controls
// show focus with the input policy's ring.
class ClearStyle final : public QProxyStyle {
public:
    static constexpr int kButtonExtraWidth = 8;
    static constexpr int kButtonExtraHeight = 2;

    ClearStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect && qobject_cast<const QAbstractItemView*>(widget)) {
            drawRowFocus(option, painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A focused field keeps the style's focus frame.
        const bool field = element == PE_FrameLineEdit && !(option->state & State_HasFocus);
        if (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton || field)
            drawEdge(option, painter, element == PE_IndicatorRadioButton);
    }

    // The edge of a control a text is typed or a choice ticked in (Fusion's is about 1.2:1
    // on the dark window, where a field vanished).
    static void drawEdge(const QStyleOption* option, QPainter* painter, bool round) {
        const QColor edge = readableOn(option->palette.color(QPalette::Mid), option->palette.color(QPalette::Window), 3.0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(Qt::NoBrush);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (round) painter->drawEllipse(box);
        else painter->drawRoundedRect(box, 2, 2);
        painter->restore();
    }

    // Two pixels inside the row, in the focus colour made readable on the row's own
    // background (the highlight of a chosen row).
    static void drawRowFocus(const QStyleOption* option, QPainter* painter) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
        const QColor background = frame && frame->backgroundColor.isValid() ? frame->backgroundColor
                                                                            : option->palette.color(QPalette::Base);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(readableOn(focusColour(option->palette), background, kFocusContrast), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 3, 3);
        painter->restore();
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const bool chosen = button && (button->state & State_On) && !(button->features & QStyleOptionButton::Flat) &&
                            (element == CE_PushButtonBevel || element == CE_PushButtonLabel);
        if (!chosen) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const QPalette::ColorGroup group = button->state & State_Enabled ? QPalette::Active : QPalette::Disabled;
        const QColor fill = chosenFill(button->palette, group);
        if (element == CE_PushButtonBevel) {
            // Drawn here, not by Fusion, which lightens a button's colour and would take the
            // fill below what the text needs.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(QPen(fill.darker(130), 1));
            painter->setBrush(fill);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter->restore();
            return;
        }
        QStyleOptionButton shown(*button);
        shown.state &= ~State_Sunken;
        shown.palette.setColor(QPalette::Button, fill);
        shown.palette.setColor(QPalette::ButtonText, button->palette.color(group, QPalette::HighlightedText));
        QProxyStyle::drawControl(element, &shown, painter, widget);
    }

    // A tool button whose whole face opens its menu (a resolution picker, "New Picture")
    // and that shows a text: its arrow stands beside the label, in room made for it, rather
    // than over the label's corner.
    static bool arrowBeside(const QStyleOption* option) {
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        return button && (button->features & QStyleOptionToolButton::HasMenu) &&
               !(button->features & QStyleOptionToolButton::MenuButtonPopup) &&
               button->toolButtonStyle != Qt::ToolButtonIconOnly && !button->text.isEmpty();
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        // A little more room round a button's text than Fusion gives (its text came within
        // four pixels of the edge, and Vietnamese marks stacked above a letter touched it).
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (type == CT_PushButton && button && !button->text.isEmpty() && !(button->features & QStyleOptionButton::Flat))
            size += QSize(kButtonExtraWidth, kButtonExtraHeight);
        if (type == CT_ToolButton && arrowBeside(option))
            size.rwidth() += proxy()->pixelMetric(PM_MenuButtonIndicator, option, widget);
        return size;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (control == CC_SpinBox) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            const auto* box = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
            if (box && box->frame && !(box->state & State_HasFocus)) drawEdge(option, painter, false);
            return;
        }
        if (control != CC_ToolButton || !arrowBeside(option)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        // The face (bevel, focus) as the style draws it, without its label or corner arrow.
        QStyleOptionToolButton face(*button);
        face.features &= ~QStyleOptionToolButton::HasMenu;
        face.text.clear();
        face.icon = QIcon();
        QProxyStyle::drawComplexControl(control, &face, painter, widget);

        const int room = proxy()->pixelMetric(PM_MenuButtonIndicator, option, widget);
        const int frame = proxy()->pixelMetric(PM_DefaultFrameWidth, option, widget);
        const QRect inside = button->rect.adjusted(frame, frame, -frame, -frame);
        QStyleOptionToolButton label(*button);
        label.rect = visualRect(button->direction, button->rect, inside.adjusted(0, 0, -room, 0));
        proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
        QStyleOption arrow(*button);
        const int side = std::max(4, room / 2);
        const QRect area(inside.right() - room + 1, inside.top(), room, inside.height());
        arrow.rect = visualRect(button->direction, button->rect,
                                QRect(area.center().x() - side / 2, area.center().y() - side / 2 + 1, side, side));
        proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    }
};

// As last heard: a change the desktop announced carries its value, and a switch of the
// palette must not wait for the desktop to be asked again.
std::optional<bool> desktopPrefersDark(os::Appearance* desktop) { return desktop ? desktop->knownDarkMode() : std::nullopt; }

} // namespace

QPalette paletteFor(ThemePreference theme, std::optional<bool> desktopDark) {
    switch (theme) {
    case ThemePreference::light: return lightPalette();
    case ThemePreference::dark: return darkPalette();
    case ThemePreference::system: break;
    }
    return desktopDark.value_or(false) ? darkPalette() : lightPalette();
}

bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

void useFallbackIcons(bool dark) {
    const QString systemIcons = QStringLiteral("/usr/share/icons");
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(systemIcons) && !paths.contains(systemIcons + QLatin1Char('/'))) {
        paths.append(systemIcons);
        QIcon::setThemeSearchPaths(paths);
    }
    const QString fallback = QString::fromLatin1(dark ? kFallbackDarkIconTheme : kFallbackIconTheme);
    const bool fallbackChanged = QIcon::fallbackThemeName() != fallback;
    if (fallbackChanged) QIcon::setFallbackThemeName(fallback);
    // Without a theme of the desktop's own (a bare window manager), breeze is the theme.
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || ((theme == QLatin1String(kFallbackIconTheme) || theme == QLatin1String(kFallbackDarkIconTheme)) &&
                            theme != fallback)) {
        QIcon::setThemeName(fallback);
    } else if (fallbackChanged) {
        // Qt keeps each theme it read with the fallback of that moment among its parents,
        // and loads icons again only when the themes or their paths change: the icons made
        // under the other palette would keep the other fallback's ink (dark on dark after a
        // switch). Setting the paths again has Qt read the themes and load the icons anew.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
    }
}

void applyThemePreference(const Preferences& preferences, os::Appearance* desktop) {
    applyThemePreference(storedThemePreference(preferences), desktop);
}

namespace {

void applyPalette(const QPalette& palette) {
    // Our palettes need a style that draws with the palette; Fusion does on every desktop.
    if (!dynamic_cast<ClearStyle*>(QApplication::style())) QApplication::setStyle(new ClearStyle);
    useFallbackIcons(isDarkPalette(palette));
    QApplication::setPalette(palette);
    // A style sheet takes the colours it names from the palette when it is applied
    // ("palette(highlight)") and keeps them: apply each sheet again on the new palette.
    for (QWidget* widget : QApplication::allWidgets())
        if (!widget->styleSheet().isEmpty()) widget->setStyleSheet(widget->styleSheet());
}

} // namespace

void applyThemePreference(ThemePreference theme, os::Appearance* desktop) {
    QElapsedTimer switched;
    switched.start();
    const bool dark = isDarkPalette(QApplication::palette());
    applyPalette(paletteFor(theme, theme == ThemePreference::system ? desktopPrefersDark(desktop) : std::nullopt));
    if (dark == isDarkPalette(QApplication::palette())) return;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->inherits("QMainWindow"))
            logNextFrame(window, QStringLiteral("main window"), QStringLiteral("the theme switch"), switched);
}

void applyThemePreferenceAtLaunch(const Preferences& preferences, os::Appearance* desktop, std::function<void()> then) {
    const ThemePreference theme = storedThemePreference(preferences);
    os::Appearance* appearance = theme == ThemePreference::system ? desktop : nullptr;
    if (!appearance) {
        applyThemePreference(theme, nullptr);
        if (then) QTimer::singleShot(0, qApp, std::move(then));
        return;
    }
    applyPalette(paletteFor(theme, std::nullopt));
    appearance->askDarkMode([&preferences, then = std::move(then)](std::optional<bool> dark) {
        if (storedThemePreference(preferences) == ThemePreference::system)
            applyPalette(paletteFor(ThemePreference::system, dark));
        if (then) then();
    });
}

void followDesktopAppearance(const Preferences& preferences, std::shared_ptr<os::Appearance> desktop) {
    if (!desktop) return;
    os::Appearance* appearance = desktop.get();
    appearance->watch([&preferences, appearance] {
        if (storedThemePreference(preferences) == ThemePreference::system) applyThemePreference(preferences, appearance);
    });
    // The watch (a portal subscription, perhaps a `gsettings monitor` child) ends with the
    // event loop, not after the application object is gone.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [desktop] { desktop->watch({}); });
}

} // namespace vistrel
