/*
 * Edits the picture adjustment of one display: six sliders, an invert box, a choice of color steps
 * and a reset button. Each control takes the adjustment now in use, changes its part and hands the
 * whole to apply(), which gives it to the brightness controller and redraws. In the other
 * direction, refresh() reads the adjustment back into the controls with their signals blocked, so
 * showing a value never counts as an edit. The row table drives the sliders, and its index is
 * shared by the title, slider and value arrays.
 */
#include "ui/brightness/picture_section.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/common/clamp01.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"
#include "ui/common/slider_row.hpp"

namespace vistrel {
namespace {

QLabel* secondaryLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    setTone(label, Tone::secondary);
    return label;
}

// Maps a value to a slider step by its share of the row's range: gamma 1 gives (1 - 0.5) / 1.5, a
// third of the way along. A value outside the range stops at the nearer end, so gamma 3 stands at
// the far right, and one that is not finite is shown as the neutral value.
int position(const PictureSection::Row& row, double value) {
    if (!std::isfinite(value)) value = row.neutral;
    const double t = (value - row.minimum) / (row.maximum - row.minimum);
    return static_cast<int>(std::lround(clamp01(t) * PictureSection::kSteps));
}

// The inverse of position(), exact only to one slider step. Red at half travel gives 0.3 + 0.7 / 2
// = 0.65.
double valueAt(const PictureSection::Row& row, int position) {
    return row.minimum + (row.maximum - row.minimum) * position / PictureSection::kSteps;
}

} // namespace

// Each row holds a title, the field it edits, the lowest and highest value and the neutral one.
// The titles are only marked for translation here and are looked up in retranslate(). The order
// matters: valueText() picks the format by index, so a row moved or inserted here needs its case
// changed there too.
const std::array<PictureSection::Row, 6> PictureSection::kRows{{
    {QT_TRANSLATE_NOOP("Vistrel", "Contrast"), &PictureAdjustment::contrast, -0.6, 0.6, 0},
    {QT_TRANSLATE_NOOP("Vistrel", "Gamma"), &PictureAdjustment::gamma, 0.5, 2.0, 1},
    {QT_TRANSLATE_NOOP("Vistrel", "Color temperature"), &PictureAdjustment::temperature, 2700, 9300, 6500},
    {QT_TRANSLATE_NOOP("Vistrel", "Red"), &PictureAdjustment::redGain, 0.3, 1.0, 1},
    {QT_TRANSLATE_NOOP("Vistrel", "Green"), &PictureAdjustment::greenGain, 0.3, 1.0, 1},
    {QT_TRANSLATE_NOOP("Vistrel", "Blue"), &PictureAdjustment::blueGain, 0.3, 1.0, 1},
}};

// Contrast is a signed offset, so 0.25 reads "+25%" and neutral reads "+0%". Color temperature is
// rounded to the nearest hundred, so 6543 reads "6500 K". Rows without a case of their own are
// gains and read as percentages, 0.653 as "65%".
QString PictureSection::valueText(std::size_t row, double value) {
    switch (row) {
    case 0: return QString::fromStdString(fmt::format("{:+.0f}%", value * 100));
    case 1: return QString::fromStdString(fmt::format("{:.2f}", value));
    case 2: return QString::fromStdString(fmt::format("{:.0f} K", std::round(value / 100) * 100));
    default: return QString::fromStdString(fmt::format("{:.0f}%", std::round(value * 100)));
    }
}

PictureSection::PictureSection(DisplayInfo display, DisplayManager& manager, BrightnessController& brightness,
                               SettingsViewModel& settings, QWidget* parent)
    : QGroupBox(parent), display_(std::move(display)), manager_(manager), brightness_(brightness), settings_(settings) {
    setObjectName(QStringLiteral("pictureSection"));
    auto* outer = new QVBoxLayout(this);

    // Shown instead of the controls while an overlay dims this display.
    overlayRow_ = new QWidget(this);
    auto* overlayLine = new QHBoxLayout(overlayRow_);
    overlayLine->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel(overlayRow_);
    setSymbol(symbol, themedIcon("dialog-information", QStyle::SP_MessageBoxInformation, this));
    overlayLine->addWidget(symbol, 0, Qt::AlignTop);
    overlayNote_ = secondaryLabel(overlayRow_);
    overlayNote_->setObjectName(QStringLiteral("overlayNote"));
    overlayLine->addWidget(overlayNote_, 1);
    outer->addWidget(overlayRow_);

    // One widget holds all the controls, so refresh() can swap them for the overlay note in a
    // single step.
    controls_ = new QWidget(this);
    auto* form = new QFormLayout(controls_);
    form->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        auto* line = new QHBoxLayout();
        const SliderRow row = makeSliderRow(controls_, line, kRows[i].title, 58);
        row.slider->setRange(0, kSteps);
        titles_[i] = row.title;
        form->addRow(titles_[i], line);
        sliders_[i] = row.slider;
        values_[i] = row.value;
        // The index is captured by value, so each slider keeps its own row. The edit starts from
        // the whole adjustment in use, which leaves the other fields as they are.
        connect(row.slider, &QSlider::valueChanged, this, [this, i](int pos) {
            PictureAdjustment p = current();
            p.*(kRows[i].field) = valueAt(kRows[i], pos);
            apply(p);
        });
    }
    invert_ = new QCheckBox(controls_);
    invert_->setObjectName(QStringLiteral("invert"));
    form->addRow(invert_);
    connect(invert_, &QCheckBox::toggled, this, [this](bool on) {
        PictureAdjustment p = current();
        p.invert = on;
        apply(p);
    });
    steps_ = new QComboBox(controls_);
    steps_->setObjectName(QStringLiteral("colorSteps"));
    // The entry for all colors carries 0 as its data and must stay first: retranslate() sets its
    // text, empty until then, by index 0.
    steps_->addItem(QString(), 0);
    for (int n : kColorSteps) steps_->addItem(QString::number(n), n);
    stepsTitle_ = new QLabel(controls_);
    stepsTitle_->setBuddy(steps_);
    form->addRow(stepsTitle_, steps_);
    // QComboBox::activated comes only from a choice by the user, not from an index set in code.
    connect(steps_, &QComboBox::activated, this, [this](int index) {
        PictureAdjustment p = current();
        p.quantization = steps_->itemData(index).toInt();
        apply(p);
    });
    reset_ = new QPushButton(controls_);
    reset_->setObjectName(QStringLiteral("reset"));
    reset_->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo"), style()->standardIcon(QStyle::SP_DialogResetButton)));
    connect(reset_, &QPushButton::clicked, this, [this] { apply(current().withoutPictureChanges()); });
    auto* resetLine = new QHBoxLayout();
    resetLine->addStretch(1);
    resetLine->addWidget(reset_);
    form->addRow(resetLine);
    outer->addWidget(controls_);

    blendingNote_ = secondaryLabel(this);
    blendingNote_->setObjectName(QStringLiteral("blendingNote"));
    outer->addWidget(blendingNote_);
    footer_ = secondaryLabel(this);
    QFont small = footer_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    footer_->setFont(small);
    outer->addWidget(footer_);

    // Redraws come one turn later, so a control is never rebuilt under its own signal.
    // Off screen, it only notes that it is stale and catches up when shown.
    auto* whenShown = new RedrawWhenShown(this, [this] { refresh(); });
    auto later = [this, whenShown] {
        // The queued call has the section as its context, so it is dropped if the section is
        // destroyed before its turn comes.
        QMetaObject::invokeMethod(this, [whenShown] { whenShown->request(); }, Qt::QueuedConnection);
    };
    connect(&manager_, &DisplayManager::profilesChanged, this, later);
    connect(&manager_, &DisplayManager::displaysChanged, this, later);
    connect(&settings_, &SettingsViewModel::settingsChanged, this, later);
    connect(&brightness_, &BrightnessController::picturesChanged, this, later);
    // Runs last because it needs every control made above: it fills in their texts, and the
    // refresh() at its end gives them their first values.
    retranslate();
}

void PictureSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QGroupBox::changeEvent(event);
}

void PictureSection::retranslate() {
    setTitle(AppLocale::localized("Picture"));
    overlayNote_->setText(AppLocale::localized("These use the color table, which isn't used for this display. See Safety "
                                               "below, and the display's color profile."));
    blendingNote_->setText(AppLocale::localized("Dimming overlays need a compositing window manager, and none is running: "
                                                "the color table dims this display instead."));
    for (std::size_t i = 0; i < kRows.size(); ++i) titles_[i]->setText(AppLocale::localized(kRows[i].title));
    invert_->setText(AppLocale::localized("Invert colors"));
    stepsTitle_->setText(AppLocale::localized("Color steps"));
    steps_->setItemText(0, AppLocale::localized("All"));
    reset_->setText(AppLocale::localized("Reset to Default"));
    footer_->setText(AppLocale::localized("Applied by Vistrel while it runs, and dropped by the shortcut under Safety. "
                                          "Screenshots don't show them."));
    refresh();
}

// What the display shows, not only what is stored: after panic the table is neutral, and
// the next change starts from there.
PictureAdjustment PictureSection::current() const { return brightness_.pictureInUse(display_); }

// Redraws at once, without waiting for the queued signal, and from what the controller then
// reports as in use, not from the adjustment passed in.
void PictureSection::apply(PictureAdjustment picture) {
    brightness_.setPicture(picture, display_);
    refresh();
}

void PictureSection::refresh() {
    // When the manager no longer knows the display, the last known description stays in use.
    if (auto now = manager_.display(display_.id)) display_ = *now;
    const bool overlay = brightness_.softwareMethod(display_) == BrightnessMethod::overlay;
    overlayRow_->setVisible(overlay);
    controls_->setVisible(!overlay);
    // The user asked for overlays, which this desktop cannot blend.
    const DisplayProfile profile = manager_.profile(display_);
    const bool askedOverlay =
        profile.brightnessMethod == BrightnessMethod::overlay || settings_.settings().displaysPreferOverlay;
    // The note needs all three: the controls are showing, overlays were asked for by this
    // display's profile or by the general setting, and they cannot be had now.
    blendingNote_->setVisible(!overlay && askedOverlay && !brightness_.overlayAvailable());

    const PictureAdjustment p = current();
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const double v = p.*(kRows[i].field);
        {
            // Without the blocker setValue() would run the slider's handler and store the value
            // rounded to a slider step, so merely showing an adjustment would change it.
            const QSignalBlocker block(sliders_[i]);
            sliders_[i]->setValue(position(kRows[i], v));
        }
        // The text comes from the value itself, not from the slider's step, so one outside the
        // range is still shown as it is: gamma 3 reads "3.00" beside a slider at its end.
        values_[i]->setText(valueText(i, v));
        // Neutral values in the secondary tone, the others in the window's text colour; both
        // follow a theme switched while they are shown.
        if (v == kRows[i].neutral) setTone(values_[i], Tone::secondary);
        else clearTone(values_[i]);
    }
    {
        // QCheckBox::toggled is also emitted for changes made in code, so the box needs the
        // blocker as the sliders do.
        const QSignalBlocker block(invert_);
        invert_->setChecked(p.invert);
    }
    {
        const QSignalBlocker block(steps_);
        // A count that is not among the entries gives -1, which leaves the box with no entry
        // selected instead of naming a wrong one.
        const int index = steps_->findData(static_cast<int>(p.quantization));
        steps_->setCurrentIndex(index);
    }
    const bool resettable = !p.pictureIsNeutral();
    // A focused button that turns itself off hands the focus on to the next control, and
    // the page would scroll to that one: the focus goes to the control just above instead,
    // which stands in view, and the page keeps its place.
    if (!resettable && reset_->hasFocus()) steps_->setFocus(Qt::OtherFocusReason);
    // Comes after the focus has moved, since disabling the button while it still had the focus
    // would send it on to the next control.
    reset_->setEnabled(resettable);
}

} // namespace vistrel
