/*
 * Builds the column of the displays panel: a block for each display, then the desktop switches,
 * the warmth slider, the choice of what other displays follow and the button that reconnects
 * displays. The constructor makes the fixed rows once; redraw() then fills them and decides which
 * are visible. Switch states and warmth are kept as optionals, where an empty one means there is
 * no value to show and hides its control. refreshSwitches() reads them at construction and on
 * every show, and user actions update them in between. Signals from the services pass through
 * scheduleRedraw(), which merges a burst into one queued redraw.
 */
#include "ui/panel/displays_panel_content.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/brightness/brightness_sync.hpp"
#include "core/common/clamp01.hpp"
#include "os/appearance/appearance.hpp"
#include "os/backend.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/panel/display_panel_block.hpp"

namespace vistrel {
namespace {

// The slider works in whole steps and the services in fractions from 0 to 1, so position 35 stands
// for 0.35.
constexpr int kWarmthSteps = 100;

// Scales the widget's own font, so captions follow its size: 13 pt gives 11.7 pt.
QFont captionFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

QString sourceTitle(BrightnessSyncSource source) {
    switch (source) {
    case BrightnessSyncSource::off: return AppLocale::localized("Off");
    case BrightnessSyncSource::builtIn: return AppLocale::localized("The built-in display");
    case BrightnessSyncSource::ambientLight: return AppLocale::localized("The light in the room");
    }
    // Reached only by a value outside the enumerators, which the casts from stored integers could
    // produce; the title is then empty.
    return {};
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The order of the addWidget and addLayout calls is the order on screen. The blocks get a nested
// layout of their own, so rebuilding them later leaves them above the fixed rows.
DisplaysPanelContent::DisplaysPanelContent(PanelServices services, QWidget* parent)
    : QWidget(parent), s_(std::move(services)) {
    setObjectName(QStringLiteral("displaysPanelContent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    blocksColumn_ = new QVBoxLayout();
    blocksColumn_->setContentsMargins(0, 0, 0, 0);
    blocksColumn_->setSpacing(12);
    column->addLayout(blocksColumn_);

    // Night Light, True Tone, Dark Mode.
    switchesRow_ = new QWidget(this);
    switchesRow_->setObjectName(QStringLiteral("switchesRow"));
    auto* switches = new QHBoxLayout(switchesRow_);
    switches->setContentsMargins(0, 0, 0, 0);
    switches->setSpacing(14);
    auto makeSwitch = [&](const char* name) {
        auto* box = new QCheckBox(switchesRow_);
        box->setObjectName(QString::fromLatin1(name));
        box->setFont(captionFont(this));
        switches->addWidget(box);
        return box;
    };
    nightShiftBox_ = makeSwitch("nightShift");
    trueToneBox_ = makeSwitch("trueTone");
    darkModeBox_ = makeSwitch("darkMode");
    switches->addStretch(1);
    column->addWidget(switchesRow_);
    // The answers of the calls are not looked at: a switch shows what was asked for until
    // the panel shows again.
    connect(nightShiftBox_, &QCheckBox::clicked, this, [this](bool on) {
        // Without features nothing is sent, but the asked state is still kept.
        if (const auto& features = s_.manager.features()) features->setNightShift(on);
        nightShift_ = on;
        // The warmth row is visible only while Night Light is on, so it has to be worked out again
        // here. True Tone below has no row depending on its state and needs no redraw.
        redraw();
    });
    connect(trueToneBox_, &QCheckBox::clicked, this, [this](bool on) {
        if (const auto& features = s_.manager.features()) features->setTrueTone(on);
        trueTone_ = on;
    });
    // The desktop's colour scheme answers at once: a change it refused (no session bus, no
    // settings store) leaves the switch where it was.
    connect(darkModeBox_, &QCheckBox::clicked, this, [this](bool on) {
        if (os::Appearance* appearance = desktopAppearance(); appearance && appearance->setDarkMode(on)) darkMode_ = on;
        // The click has already flipped the box, so it is set back from the kept state, which
        // changed only if the desktop accepted. setChecked() does not emit clicked, so this
        // handler does not run again.
        darkModeBox_->setChecked(darkMode_.value_or(false));
    });

    // The warmth.
    warmthRow_ = new QWidget(this);
    warmthRow_->setObjectName(QStringLiteral("warmthRow"));
    auto* warmth = new QHBoxLayout(warmthRow_);
    warmth->setContentsMargins(0, 0, 0, 0);
    warmth->setSpacing(10);
    auto* cool = new QLabel(warmthRow_);
    setSymbol(cool, "weather-clear-night", u"\u263D");
    warmth->addWidget(cool);
    warmth_ = new QSlider(Qt::Horizontal, warmthRow_);
    warmth_->setObjectName(QStringLiteral("warmth"));
    warmth_->setRange(0, kWarmthSteps);
    warmth_->setPageStep(kWarmthSteps / 10);
    warmth->addWidget(warmth_, 1);
    auto* warm = new QLabel(warmthRow_);
    setSymbol(warm, "weather-clear-night", u"\u263E");
    warmth->addWidget(warm);
    column->addWidget(warmthRow_);
    // valueChanged covers dragging, keys and the wheel, but also setValue() from code, which is
    // why redraw() blocks signals while it places the handle.
    connect(warmth_, &QSlider::valueChanged, this, [this](int position) {
        const double value = double(position) / kWarmthSteps;
        if (const auto& features = s_.manager.features()) features->setNightShiftStrength(value);
        strength_ = value;
    });

    // What the other displays follow.
    followRow_ = new QWidget(this);
    auto* follow = new QHBoxLayout(followRow_);
    follow->setContentsMargins(0, 0, 0, 0);
    follow->setSpacing(8);
    followLabel_ = new QLabel(followRow_);
    followLabel_->setFont(captionFont(this));
    follow->addWidget(followLabel_);
    follow_ = new QComboBox(followRow_);
    follow_->setObjectName(QStringLiteral("follow"));
    follow_->setFont(captionFont(this));
    follow_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    followLabel_->setBuddy(follow_);
    follow->addWidget(follow_);
    follow->addStretch(1);
    column->addWidget(followRow_);
    // activated comes only from a user's choice, so filling the list or setting its index from
    // code never writes the settings.
    connect(follow_, &QComboBox::activated, this, [this](int index) {
        const auto source = static_cast<BrightnessSyncSource>(follow_->itemData(index).toInt());
        s_.settings.edit([source](AppSettings& a) { a.displaysSyncSource = source; });
    });

    // Everything switched off comes back.
    reconnectAll_ = new QPushButton(this);
    reconnectAll_->setObjectName(QStringLiteral("reconnectAll"));
    auto* reconnectLine = new QHBoxLayout();
    reconnectLine->addWidget(reconnectAll_);
    reconnectLine->addStretch(1);
    column->addLayout(reconnectLine);
    connect(reconnectAll_, &QPushButton::clicked, this, [this] { s_.connection.reconnectAll(); });
    column->addStretch(1);

    // A light sensor is part of the machine: asked once.
    hasSensor_ = s_.manager.features() && s_.manager.features()->ambientLux().has_value();
    connect(&s_.manager, &DisplayManager::displaysChanged, this, &DisplaysPanelContent::scheduleRedraw);
    connect(&s_.connection, &ConnectionController::disconnectedChanged, this, &DisplaysPanelContent::scheduleRedraw);
    connect(&s_.settings, &SettingsViewModel::settingsChanged, this, &DisplaysPanelContent::scheduleRedraw);

    // Needs every row above to exist and hasSensor_ to be set, since it ends in redraw(). The
    // switch states are still empty at this point; refreshSwitches() reads them and draws again.
    retranslate();
    refreshSwitches();
}

void DisplaysPanelContent::retranslate() {
    nightShiftBox_->setText(AppLocale::localized("Night Light"));
    trueToneBox_->setText(AppLocale::localized("True Tone"));
    darkModeBox_->setText(AppLocale::localized("Dark Mode"));
    warmthRow_->setToolTip(AppLocale::localized("How warm Night Light makes the screen"));
    warmth_->setAccessibleName(AppLocale::localized("How warm Night Light makes the screen"));
    followLabel_->setText(AppLocale::localized("Other displays follow"));
    // Titles are replaced in place because syncFollowChoices() compares only the sources and would
    // keep the old language's texts.
    for (int i = 0; i < follow_->count(); ++i)
        follow_->setItemText(i, sourceTitle(static_cast<BrightnessSyncSource>(follow_->itemData(i).toInt())));
    reconnectAll_->setText(AppLocale::localized("Switch Every Display Back On"));
    redraw();
}

// The pointer is borrowed from the backend and must not be deleted; it is null without features or
// when the backend has no appearance.
os::Appearance* DisplaysPanelContent::desktopAppearance() const {
    const auto& features = s_.manager.features();
    return features ? features->backend().appearance.get() : nullptr;
}

void DisplaysPanelContent::refreshSwitches() {
    const auto& features = s_.manager.features();
    nightShift_ = features ? features->nightShiftIsOn() : std::nullopt;
    trueTone_ = features ? features->trueToneIsOn() : std::nullopt;
    strength_ = features ? features->nightShiftStrength() : std::nullopt;
    // The desktop's colour-scheme setting as last heard: read on every show of the panel,
    // where asking the desktop (a gsettings run) would hold the first frame back. Changes
    // the desktop announces keep it current.
    os::Appearance* appearance = desktopAppearance();
    darkMode_ = appearance ? appearance->knownDarkMode() : std::nullopt;
    redraw();
}

void DisplaysPanelContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshSwitches();
}

void DisplaysPanelContent::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

// The first call queues a redraw and later ones return until it has run, so three signals in one
// turn cost one redraw. Being queued, it also runs after the code that emitted the signal has
// finished.
void DisplaysPanelContent::scheduleRedraw() {
    if (redrawPending_) return;
    redrawPending_ = true;
    QMetaObject::invokeMethod(this, [this] { redraw(); }, Qt::QueuedConnection);
}

// Matches the blocks to the manager's displays by key and position. The same keys in the same
// order keep their widgets, and only changed entries are passed on; an added, removed or reordered
// display rebuilds all blocks.
void DisplaysPanelContent::syncBlocks() {
    const auto& displays = s_.manager.displays();
    bool same = displays.size() == blocks_.size();
    // Testing same first keeps the index inside blocks_ when the counts differ.
    for (std::size_t i = 0; same && i < displays.size(); ++i) same = blocks_[i]->display().key == displays[i].key;
    if (same) {
        for (std::size_t i = 0; i < displays.size(); ++i)
            if (!(blocks_[i]->display() == displays[i])) blocks_[i]->setDisplay(displays[i]);
        return;
    }
    for (QWidget* w : blocks_) {
        // Deletion waits for the event loop, so the old widgets are hidden now to keep them from
        // showing beside the new ones.
        w->hide();
        w->deleteLater();
    }
    for (QWidget* w : dividers_) {
        w->hide();
        w->deleteLater();
    }
    blocks_.clear();
    dividers_.clear();
    for (const DisplayInfo& display : displays) {
        auto* block = new DisplayPanelBlock(display, s_, this);
        blocksColumn_->addWidget(block);
        blocks_.push_back(block);
        QFrame* line = divider(this);
        blocksColumn_->addWidget(line);
        dividers_.push_back(line);
    }
}

// Brings the list in line with the sources on offer and returns whether there is a real choice,
// which redraw() uses for the row's visibility.
bool DisplaysPanelContent::syncFollowChoices() {
    const auto& displays = s_.manager.displays();
    const bool hasBuiltIn = std::any_of(displays.begin(), displays.end(),
                                        [](const DisplayInfo& d) { return d.kind == DisplayKind::builtIn; });
    const BrightnessSyncSource chosen = s_.settings.settings().displaysSyncSource;
    const auto offered = BrightnessSync::offeredSources(hasBuiltIn, hasSensor_, chosen);
    const QSignalBlocker quiet(follow_);
    bool same = follow_->count() == int(offered.size());
    for (int i = 0; same && i < follow_->count(); ++i) same = follow_->itemData(i).toInt() == int(offered[i]);
    // Made again only when the offer changed, so an open list is not pulled away.
    if (!same) {
        follow_->clear();
        for (BrightnessSyncSource source : offered) follow_->addItem(sourceTitle(source), int(source));
    }
    // Runs even when the list was kept, as the setting may have changed elsewhere. A source
    // missing from the list gives index -1, which leaves nothing selected.
    follow_->setCurrentIndex(follow_->findData(int(chosen)));
    // "Off" alone is nothing to choose.
    return offered.size() >= 2;
}

void DisplaysPanelContent::redraw() {
    // Cleared first, so a change reported during this redraw queues another one instead of being
    // lost.
    redrawPending_ = false;
    syncBlocks();
    nightShiftBox_->setVisible(nightShift_.has_value());
    nightShiftBox_->setChecked(nightShift_.value_or(false));
    trueToneBox_->setVisible(trueTone_.has_value());
    trueToneBox_->setChecked(trueTone_.value_or(false));
    darkModeBox_->setVisible(darkMode_.has_value());
    darkModeBox_->setChecked(darkMode_.value_or(false));
    // Tests whether the optionals hold a value, not whether they are on: a switch that is off
    // still keeps the row visible.
    switchesRow_->setVisible(nightShift_ || trueTone_ || darkMode_);

    warmthRow_->setVisible(nightShift_.value_or(false) && strength_.has_value());
    // While the user holds the handle it is left alone, or a redraw in the middle of a drag could
    // move it.
    if (strength_ && !warmth_->isSliderDown()) {
        const QSignalBlocker quiet(warmth_);
        // Rounding matters: 0.29 * 100 comes out just under 29 in floating point, and plain
        // truncation would move the handle to 28.
        warmth_->setValue(int(std::lround(clamp01(*strength_) * kWarmthSteps)));
    }

    // With fewer than two displays the row is hidden and, as && stops early, the list is not
    // brought up to date until a second one appears.
    followRow_->setVisible(s_.manager.displays().size() >= 2 && syncFollowChoices());
    reconnectAll_->setVisible(!s_.connection.disconnected().empty());
}

} // namespace vistrel
