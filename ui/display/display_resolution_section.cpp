/*
 * Fills the Resolution section: a slider, a form of mode choices, the rotation picker, buttons
 * that match the size of things on another display, and the list of resolutions. buildResolution()
 * reads the modes and the current mode once and hands them to the methods that make the rows. The
 * handlers keep no copy of that reading; they ask the mode controller again when the user acts,
 * since a row can outlive the mode it was drawn for. The list has a container of its own and a
 * signature, so that a mode change marks its rows instead of making them again.
 */
#include "ui/display/display_sections.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/display/display_page_model.hpp"
#include "ui/display/display_section_parts.hpp"

namespace vistrel {

using namespace display_parts;

namespace {
// How long the resolution slider waits after a step by key before it switches the mode.
constexpr std::chrono::milliseconds kSliderSettle{700};
} // namespace

// ---- Resolution ----

void DisplaySections::useResolution(const DisplayResolution& resolution) {
    // Both readings are taken at the moment of the call, because the buttons and the slider that
    // lead here may have been drawn for an earlier mode. When modeToUse() finds no mode for the
    // resolution, the display stays as it is.
    const auto modes = s_.modes.modes(display_.id);
    const auto current = s_.modes.current(display_.id);
    if (auto mode = modeToUse(resolution, current, modes)) s_.modes.set(*mode, display_);
}

void DisplaySections::flipShowAll() {
    showAllModes_ = !showAllModes_;
    // The search text goes into listedResolutions() in both states, so text left in the field
    // would still be handed over once the field is hidden. Clearing a field that had text also
    // schedules a redraw through textChanged; the direct call below makes the click take effect
    // without waiting for it.
    search_->clear();
    redraw();
}

void DisplaySections::buildResolution() {
    const auto modes = s_.modes.modes(display_.id);
    const auto current = s_.modes.current(display_.id);
    // The lambda holds the locals by reference, so redrawRows() has to run it before it returns.
    // The cast below is unchecked: it relies on resolutionRows_ having been made with a vertical
    // layout. With no current mode, the rotation picker is the one row that can still appear.
    redrawRows(resolutionRows_, [&](QWidget* into) {
        auto* column = static_cast<QVBoxLayout*>(into->layout());
        if (current) addResolutionSlider(column, into, *current, modes);
        auto* form = new QFormLayout();
        form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
        column->addLayout(form);
        if (current) addModeChoices(form, into, *current, modes);
        addRotationPicker(form, into);
        if (current) addTextSizeButtons(column, into, *current, modes);
    });
    showResolutionList(modes, current);
}

// The slider over the resolutions of the current shape; the mode changes on release.
void DisplaySections::addResolutionSlider(QVBoxLayout* column, QWidget* parent, const DisplayModeInfo& current,
                                          const std::vector<DisplayModeInfo>& modes) {
    // No stops means no slider row at all. Otherwise stops->resting is the index of the stop the
    // display is on now, and it is used below as the slider's value.
    const auto stops = sliderStops(current, modes);
    if (!stops) return;
    auto* line = new QHBoxLayout();
    line->setSpacing(10);
    auto* small = new QLabel(parent);
    setSymbol(small, "format-font-size-more", u"A\u207a");
    line->addWidget(small);
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QStringLiteral("resolutionSlider"));
    slider->setAccessibleName(AppLocale::localized("Resolution"));
    // The value is an index into the stops, not a width: five stops give the range 0 to 4. The
    // value is set before the signals are connected, so drawing the row does not start the settle
    // timer.
    slider->setRange(0, static_cast<int>(stops->stops.size()) - 1);
    slider->setPageStep(1);
    slider->setValue(static_cast<int>(stops->resting));
    line->addWidget(slider, 1);
    auto* large = new QLabel(parent);
    setSymbol(large, "zoom-fit-best", u"\u2922");
    line->addWidget(large);
    auto* label = valueLabel(qs(stops->stops[stops->resting].label()), parent, true);
    label->setObjectName(QStringLiteral("resolutionSliderLabel"));
    label->setMinimumWidth(96);
    line->addWidget(label);
    column->addLayout(line);
    // The stops and the resting place are read when the slider acts: the row stays on
    // screen from one mode to the next.
    auto stopsNow = [this]() -> std::optional<SliderStops> {
        const auto now = s_.modes.current(display_.id);
        return now ? sliderStops(*now, s_.modes.modes(display_.id)) : std::nullopt;
    };
    auto release = [this, slider, stopsNow] {
        // The number of stops can differ from the one the range was set for, so the slider's value
        // goes through stopIndex() with the present count before it is used as an index.
        const auto now = stopsNow();
        if (!now) return;
        const DisplayResolution chosen = now->stops[stopIndex(slider->value(), now->stops.size())];
        // Letting go on the stop the display already rests on changes nothing, so a drag there and
        // back does not switch the mode.
        if (chosen != now->stops[now->resting]) useResolution(chosen);
    };
    auto follow = [label, stopsNow](int v) {
        if (const auto now = stopsNow()) label->setText(qs(now->stops[stopIndex(v, now->stops.size())].label()));
    };
    // Steps by keys (or clicks beside the handle) settle like a drag: one change once they
    // stop, from the mode the display had before the first of them.
    auto* settle = new QTimer(slider);
    settle->setObjectName(QStringLiteral("resolutionSliderSettle"));
    settle->setSingleShot(true);
    // Starting a running timer begins the wait anew. Steps at 0, 300 and 600 ms therefore give one
    // mode change, at about 1300 ms.
    settle->setInterval(kSliderSettle);
    connect(settle, &QTimer::timeout, this, release);
    connect(slider, &QSlider::sliderMoved, label, follow);
    connect(slider, &QSlider::sliderReleased, this, [settle, release] {
        // A step by key just before the drag may have left the timer running. It is stopped first,
        // or the release would be followed by a second attempt.
        settle->stop();
        release();
    });
    connect(slider, &QSlider::valueChanged, this, [slider, settle, follow](int v) {
        follow(v);
        // During a drag the value changes as well, but then the label alone follows;
        // sliderReleased does the switching. Without this test a pause of 700 ms in mid-drag would
        // change the mode under the user's hand.
        if (!slider->isSliderDown()) settle->start();
    });
}

// The refresh rate, the area beside the camera housing and HiDPI, each where the display
// has a mode to switch to.
void DisplaySections::addModeChoices(QFormLayout* form, QWidget* parent, const DisplayModeInfo& current,
                                     const std::vector<DisplayModeInfo>& modes) {
    const auto rates = DisplayModes::refreshRates(current.resolution(), modes);
    // A single rate leaves nothing to choose, so the picker needs at least two.
    if (rates.size() >= 2) {
        auto* picker = new QComboBox(parent);
        picker->setObjectName(QStringLiteral("refreshRate"));
        for (std::int64_t rate : rates) {
            const auto at = DisplayModes::mode(current, rate, modes);
            picker->addItem(at && at->isProMotion ? QStringLiteral("ProMotion") : QStringLiteral("%1 Hz").arg(rate),
                            QVariant::fromValue(rate));
        }
        // The entries carry whole rates as std::int64_t, so the current rate is rounded before it
        // is looked up. If it has no whole value or is not among the entries, the index is -1 and
        // the box shows no choice.
        const auto selected = roundedWhole(current.refreshRate);
        picker->setCurrentIndex(selected ? picker->findData(QVariant::fromValue(*selected)) : -1);
        // The activated signal comes from the user's choice and not from setCurrentIndex(), so
        // drawing the picker never sets a mode. The rate is applied to the mode that is current
        // now, which may have another size than the one the row was made for.
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            const auto rate = picker->itemData(index).value<std::int64_t>();
            const auto modesNow = s_.modes.modes(display_.id);
            if (auto now = s_.modes.current(display_.id)) {
                if (auto mode = DisplayModes::mode(*now, rate, modesNow)) s_.modes.set(*mode, display_);
            }
        });
        form->addRow(AppLocale::localized("Refresh rate"), picker);
    }
    // The twin is the mode to switch to, and comparing heights tells which of the two is in use.
    // With a current height of 1000 and a twin of 960 the box is checked; with the two swapped it
    // is not.
    if (auto twin = DisplayModes::notchTwin(current, modes)) {
        auto* notch = toggle(AppLocale::localized("Use the area beside the camera housing"), "notch",
                             twin->height < current.height, parent);
        // The handler does not look at the box's state: it goes to the twin of whatever mode is
        // current. toggle() has set the first state before this connection, so making the box
        // switches nothing.
        connect(notch, &QCheckBox::toggled, this, [this] {
            const auto modesNow = s_.modes.modes(display_.id);
            if (auto now = s_.modes.current(display_.id))
                if (auto t = DisplayModes::notchTwin(*now, modesNow)) s_.modes.set(*t, display_);
        });
        form->addRow(notch);
    }
    const DisplayResolution other{current.width, current.height, !current.isHiDPI};
    // A rate that is infinite or not a number cannot be compared with the modes' rates, so 60
    // stands in for it. The handler below does the same, so that the offer and the switch search
    // alike.
    const double nearRate = std::isfinite(current.refreshRate) ? current.refreshRate : 60.0;
    // The box appears when a mode of the same width and height exists with the HiDPI flag
    // reversed. At 1920 by 1080 without HiDPI, that is 1920 by 1080 with it.
    if (DisplayModes::mode(other, nearRate, modes)) {
        auto* hidpi = toggle(QStringLiteral("HiDPI"), "hidpi", current.isHiDPI, parent);
        connect(hidpi, &QCheckBox::toggled, this, [this] {
            const auto modesNow = s_.modes.modes(display_.id);
            if (auto now = s_.modes.current(display_.id)) {
                const DisplayResolution flipped{now->width, now->height, !now->isHiDPI};
                const double rate = std::isfinite(now->refreshRate) ? now->refreshRate : 60.0;
                if (auto m = DisplayModes::mode(flipped, rate, modesNow)) s_.modes.set(*m, display_);
            }
        });
        form->addRow(hidpi);
    }
}

void DisplaySections::addRotationPicker(QFormLayout* form, QWidget* parent) {
    // canRotate_ is read in load() and not at each redraw. A built-in display needs the advanced
    // displays setting as well, and the redraw on settingsChanged makes the picker come and go
    // with it.
    if (!canRotate_ || (display_.kind == DisplayKind::builtIn && !s_.settings.settings().displaysAdvanced)) return;
    auto* rotation = new QComboBox(parent);
    rotation->setObjectName(QStringLiteral("rotation"));
    for (int degrees : {0, 90, 180, 270}) rotation->addItem(QStringLiteral("%1°").arg(degrees), degrees);
    // A rotation other than the four listed gives index -1, which leaves the box without a choice.
    rotation->setCurrentIndex(rotation->findData(display_.rotation));
    connect(rotation, &QComboBox::activated, this, [this, rotation](int index) {
        s_.configuration.setRotation(rotation->itemData(index).toInt(), display_);
    });
    form->addRow(AppLocale::localized("Rotation"), rotation);
}

// Buttons that make things as big as on each other display.
void DisplaySections::addTextSizeButtons(QVBoxLayout* column, QWidget* parent, const DisplayModeInfo& current,
                                         const std::vector<DisplayModeInfo>& modes) {
    const auto& apis = *s_.manager.features();
    const auto mine = apis.facts(display_.id);
    // A width of 0 stands for a physical size that is not known. It is passed on as it is, here
    // and for the other display, and textSizeTarget() decides whether there is a target.
    const double myWidth = mine && mine->sizeMillimeters ? mine->sizeMillimeters->width : 0;
    int n = 0;
    for (const auto& other : s_.manager.displays()) {
        if (other.id == display_.id || other.mirrorOf) continue;
        const auto facts = apis.facts(other.id);
        const double otherMm = facts && facts->sizeMillimeters ? facts->sizeMillimeters->width : 0;
        const auto target = textSizeTarget(other.bounds.width, otherMm, myWidth, current, modes);
        if (!target) continue;
        auto* button = new QPushButton(AppLocale::localized("Make Things as Big as on %1: %2")
                                           .arg(qs(shownName(other, s_.manager.profile(other))), qs(target->label())),
                                       parent);
        // The counter moves on when a button is made, not when a display is skipped, so the names
        // run textSize0, textSize1 and so on without gaps.
        button->setObjectName(QStringLiteral("textSize%1").arg(n++));
        // The target rides on the button, which may stay while the target changes.
        button->setProperty("targetWidth", QVariant::fromValue(target->width));
        button->setProperty("targetHeight", QVariant::fromValue(target->height));
        button->setProperty("targetHiDPI", target->isHiDPI);
        // The button is captured, not the target: a captured target would go on asking for the old
        // resolution after the properties had changed.
        connect(button, &QPushButton::clicked, this, [this, button] {
            useResolution(DisplayResolution{button->property("targetWidth").value<std::int64_t>(),
                                            button->property("targetHeight").value<std::int64_t>(),
                                            button->property("targetHiDPI").toBool()});
        });
        auto* line = new QHBoxLayout();
        line->addWidget(button);
        line->addStretch(1);
        column->addLayout(line);
    }
}

// The list's rows stay as long as the same resolutions are listed: a mode change only moves
// the check mark and the stars, without making the rows again.
void DisplaySections::showResolutionList(const std::vector<DisplayModeInfo>& modes,
                                         const std::optional<DisplayModeInfo>& current) {
    const DisplayProfile profile = s_.manager.profile(display_);
    const auto listed = listedResolutions(modes, profile.favoriteModes, showAllModes_, search_->text().toStdString());
    // The signature holds what the rows are made from, such as "Use|Native|1920x1080h|2560x1440n".
    // The translated words are part of it so that a change of language makes the rows again. The
    // current mode and the stars are left out on purpose, as markResolutionList() can change those
    // in place.
    QString signature = AppLocale::localized("Use") + QLatin1Char('|') + AppLocale::localized("Native");
    // buildResolutionList() makes no rows in this state, so it has a mark of its own.
    if (profile.favoriteModes.empty() && !showAllModes_) signature += QStringLiteral("|none");
    for (const DisplayResolution& r : listed) {
        const bool native = std::any_of(modes.begin(), modes.end(),
                                        [&](const DisplayModeInfo& m) { return m.isNative && m.resolution() == r; });
        signature += QStringLiteral("|%1").arg(resolutionKey(r)) + (native ? QStringLiteral("n") : QString());
    }
    if (listRows_->property("listed").toString() == signature) {
        markResolutionList(listed, current);
    } else {
        redrawRows(listRows_, [this](QWidget* into) { buildResolutionList(into); });
        // Stored after the rows are made, so the property describes what the container was last
        // filled with. Anything new that a row shows must go into the signature or be set by
        // markResolutionList(), or it will go stale.
        listRows_->setProperty("listed", signature);
    }

    search_->setVisible(showAllModes_);
    showAll_->setText(showAllModes_ ? AppLocale::localized("Show Favorites Only")
                                    : AppLocale::localized("Show All %1 Resolutions")
                                          .arg(DisplayModes::resolutions(modes).size()));
}

void DisplaySections::markResolutionList(const std::vector<DisplayResolution>& listed,
                                         const std::optional<DisplayModeInfo>& current) {
    // The rows are found by the object names that buildResolutionList() gives them, so the
    // prefixes must agree in both places. A part that is not found is passed over.
    for (const DisplayResolution& r : listed) {
        const QString key = resolutionKey(r);
        const bool inUse = current && current->resolution() == r;
        if (auto* check = listRows_->findChild<QLabel*>(QStringLiteral("current-") + key)) check->setVisible(inUse);
        if (auto* use = listRows_->findChild<QPushButton*>(QStringLiteral("use-") + key)) use->setVisible(!inUse);
        auto* star = listRows_->findChild<QToolButton*>(QStringLiteral("star-") + key);
        const bool favorite = s_.modes.isFavorite(r, display_);
        // Compared with the star drawn, not with the button's checked state: a click
        // checks the button before the favourites change, and the star kept its outline.
        if (star && (star->property("favorite").toBool() != favorite || star->isChecked() != favorite)) {
            // setChecked() does not emit clicked, so correcting the star here does not toggle the
            // favorite again.
            star->setChecked(favorite);
            star->setIcon(favoriteIcon(favorite));
            star->setProperty("favorite", favorite);
        }
    }
}

QIcon DisplaySections::favoriteIcon(bool favorite) const {
    // Shared by the making and the marking of rows, so a star looks the same whichever of the two
    // drew it last.
    return favorite ? themedIcon("starred-symbolic", QStyle::SP_DialogYesButton, this)
                    : themedIcon("non-starred-symbolic", QStyle::SP_DialogNoButton, this);
}

void DisplaySections::buildResolutionList(QWidget* into) {
    auto* column = static_cast<QVBoxLayout*>(into->layout());
    const auto modes = s_.modes.modes(display_.id);
    const auto current = s_.modes.current(display_.id);
    const DisplayProfile profile = s_.manager.profile(display_);
    if (profile.favoriteModes.empty() && !showAllModes_) return;
    QWidget* parent = into;
    int n = 0;
    // These arguments must match those in showResolutionList(), or the stored signature would
    // describe other rows than the ones made here.
    for (const DisplayResolution& r : listedResolutions(modes, profile.favoriteModes, showAllModes_,
                                                        search_->text().toStdString())) {
        auto* line = new QHBoxLayout();
        const QString key = resolutionKey(r);
        auto* star = new QToolButton(parent);
        star->setObjectName(QStringLiteral("star-") + key);
        star->setAutoRaise(true);
        const bool favorite = s_.modes.isFavorite(r, display_);
        star->setIcon(favoriteIcon(favorite));
        star->setCheckable(true);
        star->setChecked(favorite);
        star->setProperty("favorite", favorite);
        star->setToolTip(AppLocale::localized("Favorite"));
        star->setAccessibleName(AppLocale::localized("Favorite"));
        // The resolution is captured by value, since the list that r refers to is gone when the
        // loop ends.
        connect(star, &QToolButton::clicked, this, [this, r] { s_.modes.toggleFavorite(r, display_); });
        line->addWidget(star);
        auto* label = new QLabel(qs(r.label()), parent);
        label->setObjectName(QStringLiteral("label-") + key);
        label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        line->addWidget(label);
        if (r.isHiDPI) {
            auto* badge = new QLabel(QStringLiteral("HiDPI"), parent);
            badge->setStyleSheet(QStringLiteral("QLabel { border-radius: 6px; padding: 1px 5px; "
                                                "background: palette(midlight); font-size: 8pt; }"));
            line->addWidget(badge);
        }
        const bool native = std::any_of(modes.begin(), modes.end(), [&](const DisplayModeInfo& m) {
            return m.isNative && m.resolution() == r;
        });
        if (native) line->addWidget(secondaryLabel(AppLocale::localized("Native"), true, parent));
        line->addStretch(1);
        // Both the check mark and "Use" are in every row, one of them shown: the rows stay
        // in place when the current mode moves from one to another.
        const bool inUse = current && current->resolution() == r;
        auto* check = new QLabel(parent);
        check->setObjectName(QStringLiteral("current-") + key);
        // In the palette's ink: a style's fallback check is drawn black whatever the theme.
        setSymbol(check, [](const QWidget* w) { return secondaryIcon("emblem-ok-symbolic", QStyle::SP_DialogApplyButton, w); });
        check->setVisible(inUse);
        line->addWidget(check);
        auto* use = new QPushButton(AppLocale::localized("Use"), parent);
        use->setObjectName(QStringLiteral("use-") + key);
        connect(use, &QPushButton::clicked, this, [this, r] { useResolution(r); });
        use->setVisible(!inUse);
        line->addWidget(use);
        column->addLayout(line);
        ++n;
    }
}

} // namespace vistrel
