/*
 * Builds the controls that choose what external displays follow, how each one follows it, and
 * whether screen tints pause during HDR. Handlers write a change straight to the settings or to
 * the display's profile. Change signals from those stores queue a refresh, which loads the stored
 * values back into the controls with their signals blocked, so the circle ends there. A SyncRow
 * listens to no store itself: BrightnessSyncSection creates, refreshes and removes the rows from
 * its own refresh. Constructors connect the handlers first and then call refresh once to fill in
 * texts and values.
 */
#include "ui/brightness/sync_sections.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/brightness/brightness_sync.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/slider_row.hpp"

namespace vistrel {

namespace {

// One slider step is therefore 0.001, a tenth of a percent.
constexpr int kOffsetSteps = 1000; // the slider's units per 1.0 of offset

// Redraws come one turn later, so a control is never rebuilt under its own signal.
template <typename W>
void refreshLater(W* widget) {
    // The widget is also the context of the queued call, so Qt drops the call if the widget is
    // destroyed before it runs.
    QMetaObject::invokeMethod(widget, &W::refresh, Qt::QueuedConnection);
}

// A custom name counts only when it is set and not empty; otherwise the row shows the system's
// name for the display.
QString nameOf(const DisplayInfo& display, const DisplayProfile& profile) {
    return QString::fromStdString(profile.name && !profile.name->empty() ? *profile.name : display.systemName);
}

} // namespace

// ---- SyncRow --------------------------------------------------------------------------------

QString SyncRow::offsetText(double offset) {
    // Rounds to whole percent, so 0.123 becomes 12.3 and reads "+12%"; neighbouring slider steps
    // often show the same text.
    return QString::fromStdString(fmt::format("{:+.0f}%", offset * 100 + 0.0)); // + 0.0: no "-0%"
}

SyncRow::SyncRow(DisplayInfo display, DisplayManager& manager, SettingsViewModel& settings, QWidget* parent)
    : QWidget(parent), display_(std::move(display)), manager_(manager), settings_(settings) {
    setObjectName(QStringLiteral("syncRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    follows_ = new QCheckBox(this);
    follows_->setObjectName(QStringLiteral("follows"));
    column->addWidget(follows_);
    // The box says "follows" while the profile stores the opposite, so the value is inverted here
    // and again in refresh. The display is looked up by id at each change, and nothing is written
    // if the lookup finds none.
    connect(follows_, &QCheckBox::toggled, this, [this](bool on) {
        if (auto d = manager_.display(display_.id)) manager_.updateProfile(*d, [on](DisplayProfile& p) { p.syncExcluded = !on; });
    });

    details_ = new QWidget(this);
    auto* form = new QFormLayout(details_);
    form->setContentsMargins(24, 0, 0, 0);
    auto* line = new QHBoxLayout();
    const SliderRow offsetRow = makeSliderRow(details_, line, "offset", 48);
    offset_ = offsetRow.slider;
    // Gives -500 to 500, an offset of -0.5 to +0.5; refresh clamps to the same limits.
    offset_->setRange(-kOffsetSteps / 2, kOffsetSteps / 2);
    offsetValue_ = offsetRow.value;
    offsetTitle_ = offsetRow.title;
    form->addRow(offsetTitle_, line);
    // The text is updated at once, without waiting for a queued refresh. Position 250 gives 0.25
    // and "+25%"; the cast to double matters, as integer division would give 0 for every position
    // in the range.
    connect(offset_, &QSlider::valueChanged, this, [this](int position) {
        const double offset = double(position) / kOffsetSteps;
        offsetValue_->setText(offsetText(offset));
        if (auto d = manager_.display(display_.id))
            manager_.updateProfile(*d, [offset](DisplayProfile& p) { p.syncOffset = offset; });
    });

    peak_ = new QSpinBox(details_);
    peak_->setObjectName(QStringLiteral("peakNits"));
    // Set before valueChanged is connected: a new spin box stands at 0, the range lifts it to 100,
    // and a connected handler would store that 100 as the display's peak.
    peak_->setRange(100, 2000);
    peak_->setSingleStep(50);
    peakTitle_ = new QLabel(details_);
    peakTitle_->setBuddy(peak_);
    form->addRow(peakTitle_, peak_);
    connect(peak_, &QSpinBox::valueChanged, this, [this](int nits) {
        if (auto d = manager_.display(display_.id)) manager_.updateProfile(*d, [nits](DisplayProfile& p) { p.peakNits = nits; });
    });
    column->addWidget(details_);
    refresh();
}

// Reads the profile through display_, so a changed display has to be handed to setDisplay before
// this is called.
void SyncRow::refresh() {
    const DisplayProfile profile = manager_.profile(display_);
    offsetTitle_->setText(AppLocale::localized("Brighter or darker than the source"));
    peakTitle_->setText(AppLocale::localized("Its brightest"));
    peak_->setSuffix(AppLocale::localized(" nits"));
    {
        // Without the blockers, setChecked and setValue would run the handlers and write to the
        // profile while it is only being shown. A stored offset of 0.7, for example, would be
        // overwritten with the clamped 0.5.
        const QSignalBlocker b1(follows_), b2(offset_), b3(peak_);
        follows_->setText(nameOf(display_, profile));
        follows_->setChecked(!profile.syncExcluded);
        // Rounded, not just cast: a product that lands slightly below a whole number would
        // otherwise lose a step.
        offset_->setValue(static_cast<int>(std::lround(std::clamp(profile.syncOffset, -0.5, 0.5) * kOffsetSteps)));
        peak_->setValue(static_cast<int>(profile.peakNits));
    }
    // The blocked slider does not run the handler that normally sets this text, so it is set here
    // from the same clamped value.
    offsetValue_->setText(offsetText(std::clamp(profile.syncOffset, -0.5, 0.5)));
    details_->setVisible(!profile.syncExcluded);
    // The stepper depends on the setting alone, whatever the source.
    peakTitle_->setVisible(settings_.settings().displaysSyncByNits);
    peak_->setVisible(settings_.settings().displaysSyncByNits);
}

// ---- Brightness Sync ------------------------------------------------------------------------

BrightnessSyncSection::BrightnessSyncSection(DisplayManager& manager, SettingsViewModel& settings, QWidget* parent)
    : QGroupBox(parent), manager_(manager), settings_(settings) {
    setObjectName(QStringLiteral("brightnessSyncSection"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("source"));
    sourceTitle_ = new QLabel(this);
    sourceTitle_->setBuddy(source_);
    form->addRow(sourceTitle_, source_);
    column->addLayout(form);
    // QComboBox emits activated only for a choice made by the user, not when refresh changes the
    // index. The item's data, not its translated text, identifies the source; data that matches no
    // source changes nothing.
    connect(source_, &QComboBox::activated, this, [this](int index) {
        const auto source = brightnessSyncSourceFromRaw(source_->itemData(index).toString().toStdString());
        if (source) settings_.edit([&](AppSettings& s) { s.displaysSyncSource = *source; });
    });
    byNits_ = new QCheckBox(this);
    byNits_->setObjectName(QStringLiteral("byNits"));
    column->addWidget(byNits_);
    connect(byNits_, &QCheckBox::toggled, this, [this](bool on) { settings_.edit([on](AppSettings& s) { s.displaysSyncByNits = on; }); });
    byNitsCaption_ = secondaryLabel(QString(), true, this);
    column->addWidget(byNitsCaption_);
    sensorCaption_ = secondaryLabel(QString(), true, this);
    column->addWidget(sensorCaption_);
    // The rows have a layout of their own, so their positions count from 0 whatever stands above
    // them.
    rowsLayout_ = new QVBoxLayout();
    column->addLayout(rowsLayout_);

    // Has to be known before the refresh below, which uses it to choose the offered sources.
    // Without a features object, or without a reading, the machine counts as having no sensor.
    hasSensor_ = manager_.features() && manager_.features()->ambientLux().has_value();
    auto later = [this] { refreshLater(this); };
    connect(&manager_, &DisplayManager::displaysChanged, this, later);
    connect(&manager_, &DisplayManager::profilesChanged, this, later);
    connect(&settings_, &SettingsViewModel::settingsChanged, this, later);
    refresh();
}

// All texts are set in refresh, which also refreshes the rows, so this one call translates the
// whole section. It can run directly because no control's signal is being handled.
void BrightnessSyncSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QGroupBox::changeEvent(event);
}

void BrightnessSyncSection::refresh() {
    setTitle(AppLocale::localized("Brightness Sync"));
    sourceTitle_->setText(AppLocale::localized("Other displays follow"));
    byNits_->setText(AppLocale::localized("Match the light they give, in nits"));
    byNitsCaption_->setText(AppLocale::localized(
        "Needs each monitor's brightest value, set under that display. Off, they are set to the same percentage."));
    sensorCaption_->setText(AppLocale::localized(
        "The computer's light sensor is read once a second while this is on. The built-in display follows the room by "
        "itself."));

    const AppSettings& s = settings_.settings();
    // Only the sources this machine has are offered: a built-in display that is connected,
    // a light sensor that answers.
    const auto& displays = manager_.displays();
    const bool hasBuiltIn = std::any_of(displays.begin(), displays.end(),
                                        [](const DisplayInfo& d) { return d.kind == DisplayKind::builtIn; });
    struct Choice {
        BrightnessSyncSource source;
        const char* raw;
        QString text;
    };
    // Items are added in this order and then compared with the list from offeredSources, so both
    // orders must agree, or the box would be filled again at every refresh. Each raw string must
    // equal rawValue of its source, since that is how the two are matched.
    const Choice choices[] = {
        {BrightnessSyncSource::off, "off", AppLocale::localized("Off")},
        {BrightnessSyncSource::builtIn, "builtIn", AppLocale::localized("The built-in display")},
        {BrightnessSyncSource::ambientLight, "ambientLight", AppLocale::localized("The light in the room")},
    };
    QStringList raws;
    for (BrightnessSyncSource offered : BrightnessSync::offeredSources(hasBuiltIn, hasSensor_, s.displaysSyncSource))
        raws << QString::fromLatin1(rawValue(offered).data(), qsizetype(rawValue(offered).size()));
    {
        const QSignalBlocker b1(source_), b2(byNits_);
        QStringList listed;
        // Collects what the box holds now, as raw names, so that a change of language alone does
        // not count as a new offer.
        for (int i = 0; i < source_->count(); ++i) listed << source_->itemData(i).toString();
        // Made again only when the offer changed, so an open list is not pulled away.
        if (listed != raws) {
            source_->clear();
            // Added without text; the loop below names all items, both new ones and those kept
            // from before, so kept items follow the language too.
            for (const Choice& choice : choices)
                if (raws.contains(QString::fromLatin1(choice.raw))) source_->addItem(QString(), QString::fromLatin1(choice.raw));
        }
        for (const Choice& choice : choices) {
            const int index = source_->findData(QString::fromLatin1(choice.raw));
            // A source that is not offered has no item, so there is nothing to name or select.
            if (index < 0) continue;
            source_->setItemText(index, choice.text);
            if (choice.source == s.displaysSyncSource) source_->setCurrentIndex(index);
        }
        byNits_->setChecked(s.displaysSyncByNits);
    }
    // With nothing to follow on this machine, the section has nothing to offer.
    if (raws.size() < 2) hide();
    else if (testAttribute(Qt::WA_WState_ExplicitShowHide) && isHidden()) show();
    const bool builtIn = s.displaysSyncSource == BrightnessSyncSource::builtIn;
    // Hiding the switch leaves its setting as it was, so the choice is still there when the
    // built-in display is the source again.
    byNits_->setVisible(builtIn);
    byNitsCaption_->setVisible(builtIn);
    sensorCaption_->setVisible(s.displaysSyncSource == BrightnessSyncSource::ambientLight);

    // One row per external display while there is a source; rows are kept (and so the
    // focus) while their display stays.
    std::set<std::uint32_t> wanted;
    // With the source off the set stays empty, and the loop below removes all the rows.
    if (s.displaysSyncSource != BrightnessSyncSource::off)
        for (const DisplayInfo& d : manager_.displays())
            if (d.kind != DisplayKind::builtIn) wanted.insert(d.id);
    // Only a kept row advances the iterator here; for a removed one, erase returns the next
    // position.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // Hidden at once, because deleteLater destroys the row only when control is back in the
        // event loop. The map forgets it now, so nothing later in this function reaches it.
        it->second->hide();
        it->second->deleteLater();
        it = rows_.erase(it);
    }
    int index = 0;
    for (const DisplayInfo& d : manager_.displays()) {
        if (!wanted.count(d.id)) continue;
        // A new id gets a null pointer from operator[]; the reference lets the new row be stored
        // straight into the map.
        SyncRow*& row = rows_[d.id];
        if (!row) {
            row = new SyncRow(d, manager_, settings_, this);
            rowsLayout_->insertWidget(index, row);
        } else {
            row->setDisplay(d);
            row->refresh();
        }
        // Counts only displays that have a row: with a built-in display first in the list, the
        // first external one still gets position 0.
        ++index;
    }
}

// ---- System Colors --------------------------------------------------------------------------

SystemColorsSection::SystemColorsSection(SettingsViewModel& settings, QWidget* parent)
    : QGroupBox(parent), settings_(settings) {
    setObjectName(QStringLiteral("systemColorsSection"));
    auto* column = new QVBoxLayout(this);
    pause_ = new QCheckBox(this);
    pause_->setObjectName(QStringLiteral("pauseColors"));
    column->addWidget(pause_);
    connect(pause_, &QCheckBox::toggled, this,
            [this](bool on) { settings_.edit([on](AppSettings& s) { s.displaysPauseColorsInHDR = on; }); });
    caption_ = secondaryLabel(QString(), true, this);
    column->addWidget(caption_);
    // One signal is enough here, as this section shows no display or profile data.
    connect(&settings_, &SettingsViewModel::settingsChanged, this, [this] { refreshLater(this); });
    refresh();
}

void SystemColorsSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QGroupBox::changeEvent(event);
}

void SystemColorsSection::refresh() {
    setTitle(AppLocale::localized("System Colors"));
    pause_->setText(AppLocale::localized("Turn Night Light and True Tone off while a display shows HDR"));
    caption_->setText(AppLocale::localized("Both tint the screen, which changes how HDR pictures look. The ones that "
                                           "were on come back when no display shows HDR, and when Vistrel quits."));
    // Keeps setChecked from calling the toggled handler, which would edit the settings again in
    // answer to their own change.
    const QSignalBlocker block(pause_);
    pause_->setChecked(settings_.settings().displaysPauseColorsInHDR);
}

} // namespace vistrel
