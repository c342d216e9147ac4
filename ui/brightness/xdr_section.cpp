/*
 * Shows and edits the XDR boost of one display. The boost switch goes through
 * XDRController::setEnabled and the nits limit into the display's profile, while the battery
 * minimum and the night light pause are application settings and so not tied to this display.
 * Changed profiles, settings or stop reasons queue a refresh, which reloads the controls with
 * their signals blocked and decides which parts are visible.
 */
#include "ui/brightness/xdr_section.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "services/brightness/xdr_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "core/records/app_settings_check.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"

namespace vistrel {

// Static, so it can be asked before a section is built.
bool XDRSection::shows(const DisplayInfo& display, const XDRController& xdr) { return xdr.isCapable(display); }

// 0 means no battery limit: it gives "Never", while 20 gives "20%". refresh uses the text for 0 in
// the battery field.
QString XDRSection::batteryText(int percent) {
    return percent == 0 ? AppLocale::localized("Never") : QStringLiteral("%1%").arg(percent);
}

XDRSection::XDRSection(DisplayInfo display, DisplayManager& manager, SettingsViewModel& settings, XDRController& xdr,
                       QWidget* parent)
    : QGroupBox(parent), display_(std::move(display)), manager_(manager), settings_(settings), xdr_(xdr) {
    setObjectName(QStringLiteral("xdrSection"));
    auto* column = new QVBoxLayout(this);
    boost_ = new QCheckBox(this);
    boost_->setObjectName(QStringLiteral("boost"));
    column->addWidget(boost_);
    // The display is looked up by id when the box is toggled; if it is no longer found, the
    // controller is not called.
    connect(boost_, &QCheckBox::toggled, this, [this](bool on) {
        if (auto d = manager_.display(display_.id)) xdr_.setEnabled(on, *d);
    });
    about_ = secondaryLabel(QString(), true, this);
    column->addWidget(about_);

    details_ = new QWidget(this);
    auto* form = new QFormLayout(details_);
    form->setContentsMargins(0, 0, 0, 0);
    nits_ = new QSpinBox(details_);
    nits_->setObjectName(QStringLiteral("maxNits"));
    // Comes before the connect below: lifting a new spin box from 0 to 700 emits valueChanged,
    // which would otherwise store 700 in the profile.
    nits_->setRange(700, 1600);
    nits_->setSingleStep(100);
    nitsTitle_ = new QLabel(details_);
    nitsTitle_->setBuddy(nits_);
    form->addRow(nitsTitle_, nits_);
    connect(nits_, &QSpinBox::valueChanged, this, [this](int nits) {
        if (auto d = manager_.display(display_.id)) manager_.updateProfile(*d, [nits](DisplayProfile& p) { p.xdrMaxNits = nits; });
    });
    nitsCaption_ = secondaryLabel(QString(), true, details_);
    form->addRow(nitsCaption_);
    battery_ = new QSpinBox(details_);
    battery_->setSuffix(QStringLiteral("%"));
    battery_->setObjectName(QStringLiteral("batteryMinimum"));
    // The upper end is taken from settings_check instead of being repeated here, so the two cannot
    // drift apart.
    battery_->setRange(0, int(settings_check::kXDRBatteryMinimumMaximum));
    battery_->setSingleStep(5);
    batteryTitle_ = new QLabel(details_);
    batteryTitle_->setBuddy(battery_);
    form->addRow(batteryTitle_, battery_);
    connect(battery_, &QSpinBox::valueChanged, this,
            [this](int percent) { settings_.edit([percent](AppSettings& s) { s.displaysXDRBatteryMinimum = percent; }); });
    nightLight_ = new QCheckBox(details_);
    nightLight_->setObjectName(QStringLiteral("pauseNightLight"));
    form->addRow(nightLight_);
    connect(nightLight_, &QCheckBox::toggled, this,
            [this](bool on) { settings_.edit([on](AppSettings& s) { s.displaysXDRPauseNightShift = on; }); });

    // A child of details_, so the reason can be seen only while the profile's boost is on, even
    // when the controller reports one.
    stopRow_ = new QWidget(details_);
    auto* stopLine = new QHBoxLayout(stopRow_);
    stopLine->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel(stopRow_);
    setSymbol(symbol, themedIcon("battery-caution", QStyle::SP_MessageBoxWarning, this));
    stopLine->addWidget(symbol, 0, Qt::AlignTop);
    stopText_ = new QLabel(stopRow_);
    stopText_->setObjectName(QStringLiteral("stopReason"));
    stopText_->setWordWrap(true);
    setTone(stopText_, Tone::warning);
    stopLine->addWidget(stopText_, 1);
    form->addRow(stopRow_);
    column->addWidget(details_);

    // Queued, so that refresh does not change a control while that control's own signal is still
    // being handled; a call still waiting when the section is destroyed is dropped.
    auto later = [this] { QMetaObject::invokeMethod(this, &XDRSection::refresh, Qt::QueuedConnection); };
    connect(&manager_, &DisplayManager::profilesChanged, this, later);
    connect(&settings_, &SettingsViewModel::settingsChanged, this, later);
    connect(&xdr_, &XDRController::stopReasonChanged, this, later);
    refresh();
}

// Texts are set only in refresh, so a language change needs nothing more than this call.
void XDRSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QGroupBox::changeEvent(event);
}

void XDRSection::refresh() {
    setTitle(AppLocale::localized("XDR Brightness"));
    boost_->setText(AppLocale::localized("Let the brightness slider go past 100%"));
    about_->setText(AppLocale::localized(
        "This display can show HDR highlights much brighter than its usual white. With this on, the slider's second half "
        "uses that range for everything, which helps in sunlight. HDR video loses its highlights meanwhile, and the "
        "battery drains faster."));
    nitsTitle_->setText(AppLocale::localized("Brightest"));
    nits_->setSuffix(AppLocale::localized(" nits"));
    nitsCaption_->setText(
        AppLocale::localized("The panel holds about 1000 nits over the whole screen and reaches 1600 only for a short while."));
    batteryTitle_->setText(AppLocale::localized("Turn off on battery at"));
    nightLight_->setText(AppLocale::localized("Turn Night Light off meanwhile"));

    const DisplayProfile profile = manager_.profile(display_);
    const AppSettings& s = settings_.settings();
    {
        // Loading values must not look like user input: an unblocked setChecked would call the
        // controller, and setValue would write to the profile or the settings. A stored limit
        // outside 700 to 1600 shows as the nearest end while the profile keeps its own number.
        const QSignalBlocker b1(boost_), b2(nits_), b3(battery_), b4(nightLight_);
        boost_->setChecked(profile.xdrBoost);
        nits_->setValue(static_cast<int>(profile.xdrMaxNits));
        battery_->setValue(static_cast<int>(s.displaysXDRBatteryMinimum));
        // Qt shows this text in place of both number and suffix when the value is at the minimum,
        // here 0. It is translated, so it is set again at each refresh.
        battery_->setSpecialValueText(batteryText(0));
        nightLight_->setChecked(s.displaysXDRPauseNightShift);
    }
    details_->setVisible(profile.xdrBoost);
    const auto reason = xdr_.stopReason();
    stopRow_->setVisible(reason.has_value());
    // Without a reason the label keeps its last text, which does not show because its row is
    // hidden.
    if (reason) {
        // There is no default case, so compilers that check enum switches can report a StopReason
        // added later; until it gets a case, the label would keep its earlier text.
        switch (*reason) {
        case XDRBoost::StopReason::lowBattery:
            stopText_->setText(AppLocale::localized("Turned off because the battery is low."));
            break;
        case XDRBoost::StopReason::heat:
            stopText_->setText(AppLocale::localized("Turned off because the computer is running hot."));
            break;
        case XDRBoost::StopReason::noHeadroom:
            stopText_->setText(AppLocale::localized("Turned off because the system took the display's extra range away."));
            break;
        }
    }
}

} // namespace vistrel
