/*
 * Draws the DDC controls of one display and keeps them in step with its stored profile, the
 * controller's values and the app settings. Signals from these reach follow(), which compares
 * shape(), what decides which widgets exist, with the shape last drawn: if equal, updateValues()
 * changes the widgets in place, otherwise a rebuild() is queued. User input goes the other way,
 * from a widget's handler to the controller or manager. updateValues() blocks the widgets'
 * signals, or showing a value would count as user input.
 */
#include "ui/ddc/ddc_section.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/ddc/ddc_packet.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/common/section_style.hpp"
#include "ui/ddc/ddc_symbols.hpp"

namespace vistrel {

using namespace ddc_symbols;

namespace {

// A symbol in front of a text.
QWidget* symbolLabel(const QString& text, const QIcon& icon, QWidget* parent, bool isSecondary = false,
                     bool callout = false) {
    // The symbol is aligned to the top so that it stays beside the first line when the text wraps,
    // and the text takes all the remaining width. callout matters only together with isSecondary.
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel(box);
    setSymbol(symbol, icon, kSymbolSize);
    symbol->setAlignment(Qt::AlignTop);
    row->addWidget(symbol);
    QLabel* label = isSecondary ? secondaryLabel(text, callout, box) : new QLabel(text, box);
    label->setObjectName(QStringLiteral("text"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return box;
}

// The tab is named on its own because Unicode counts it as a control character, not as a space
// separator. No-break spaces do count as separators; line breaks don't.
bool horizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

} // namespace

DDCSection::DDCSection(DisplayInfo display, bool assumeFound, DisplayManager& manager, DDCController& ddc,
                       DDCService* service, SettingsViewModel& settings, QWidget* parent)
    : QWidget(parent),
      display_(std::move(display)),
      assumeFound_(assumeFound),
      manager_(manager),
      ddc_(ddc),
      service_(service),
      settings_(settings) {
    setObjectName(QStringLiteral("ddcSection"));
    groups_ = new QVBoxLayout(this);
    groups_->setContentsMargins(0, 0, 0, 0);
    groups_->setSpacing(12);
    // Three of the four signals may concern any display or setting and go straight to follow(),
    // which finds out by comparing shapes whether anything must be redrawn. Only valuesChanged
    // carries a display id, so values of other displays are dropped here.
    connect(&ddc_, &DDCController::availableChanged, this, &DDCSection::follow);
    connect(&ddc_, &DDCController::valuesChanged, this, [this](std::uint32_t id) {
        if (id == display_.id) follow();
    });
    connect(&manager_, &DisplayManager::profilesChanged, this, &DDCSection::follow);
    connect(&settings_, &SettingsViewModel::settingsChanged, this, &DDCSection::follow);
    // The first build is direct: follow() would queue it and leave the section empty for one turn
    // of the event loop.
    rebuild();
}

// Cuts tabs and spaces from both ends and leaves those inside. For "  Bass " start stops at 2 and
// end at 6, which gives the four letters; for blank text the two meet and the result is empty.
QString DDCSection::trimmed(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && horizontalSpace(text[start])) ++start;
    while (end > start && horizontalSpace(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// Reads the maximum typed for a new control. One leading plus sign and leading zeros are allowed,
// so "+100" and "00100" both give 100. Empty text, a minus sign, other characters or a number too
// large for 16 bits give the assumed maximum instead of an error. "0" is accepted as 0.
std::uint16_t DDCSection::maximumFrom(const QString& text) {
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('+'))) digits = digits.mid(1);
    // Five digits are enough for 65535 and keep the sum below at 99999 or less, so it can't
    // overflow.
    if (digits.isEmpty() || digits.size() > 5) return DDCController::kAssumedMaximum;
    unsigned value = 0;
    for (QChar c : digits) {
        // Compared by character and not with isDigit(), which would also let in digits of other
        // scripts that the subtraction below can't convert.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return DDCController::kAssumedMaximum;
        value = value * 10 + static_cast<unsigned>(c.unicode() - '0');
    }
    // Five digits can still be too many: 70000 gets the assumed maximum rather than being cut to
    // 4464 by the cast.
    return value > 0xFFFF ? DDCController::kAssumedMaximum : static_cast<std::uint16_t>(value);
}

// Collects what decides which widgets exist and what fixed texts they carry. Anything new that
// rebuild() uses to choose or label widgets belongs here too, or a change to it would not be
// redrawn.
DDCSection::Shape DDCSection::shape() const {
    const DisplayProfile profile = manager_.profile(display_);
    Shape s;
    s.found = assumeFound_ || ddc_.isAvailable(display_.id);
    s.enabled = profile.ddc.enabled;
    s.advanced = settings_.settings().displaysAdvanced;
    s.controls = profile.customControls;
    // Values are left out of the comparison. Otherwise each step of a custom slider would change
    // the shape and replace the slider while it is being dragged.
    for (auto& c : s.controls) c.value = 0;
    s.inputNames = profile.inputNames;
    return s;
}

// Answers each change with the smallest redraw that will do. While a rebuild is waiting, further
// signals are ignored, because rebuild() reads the state afresh when it runs and so takes in all
// of them.
void DDCSection::follow() {
    if (rebuildQueued_) return;
    if (shown_ && *shown_ == shape()) {
        updateValues();
        return;
    }
    // One turn later: the control whose signal brought us here must not go under itself.
    rebuildQueued_ = true;
    // With this section as the context object, Qt drops the queued call if the section is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before rebuilding, so that a change signalled during the rebuild can queue
            // another one.
            rebuildQueued_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void DDCSection::changeEvent(QEvent* event) {
    // Texts are translated when the widgets are built, so updateValues() would not be enough here.
    // The rebuild needn't be queued, as no control of this section is in the middle of sending a
    // signal.
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

// Gives the object names of the groups from top to bottom. The stretch at the end of the layout
// has no widget and is passed over.
QStringList DDCSection::shownGroups() const {
    QStringList names;
    for (int i = 0; i < groups_->count(); ++i)
        if (QWidget* w = groups_->itemAt(i)->widget()) names << w->objectName();
    return names;
}

// Adds an empty box below those already there, so the order of the build calls in rebuild() is the
// order on the page. Callers cast the box's layout to QVBoxLayout, so its type must stay.
QGroupBox* DDCSection::group(const char* objectName, const QString& title) {
    auto* box = new QGroupBox(title, this);
    box->setObjectName(QString::fromLatin1(objectName));
    new QVBoxLayout(box);
    groups_->addWidget(box);
    return box;
}

// Appends to the box's layout, so it has to be the last call of a build method for the text to end
// up at the bottom.
void DDCSection::addFooter(QGroupBox* box, const QString& text) {
    auto* footer = secondaryLabel(text, true, box);
    footer->setObjectName(QStringLiteral("footer"));
    box->layout()->addWidget(footer);
}

// Replaces all the groups. Text typed for a new control survives in the section's strings, but the
// focus and a drag in progress are lost, which is why follow() avoids this when the shape is the
// same.
void DDCSection::rebuild() {
    clearLayout(groups_);
    // The old widgets go with the layout, so each pointer and list that refers to them is reset.
    // Groups not built this time leave theirs null or empty, and updateValues() and
    // updateAddButton() rely on that to skip them.
    enabledSwitch_ = nullptr;
    pictureSliders_.clear();
    muteSwitch_ = nullptr;
    lgSwitch_ = nullptr;
    customRows_.clear();
    steppers_.clear();
    checksumSwitch_ = nullptr;
    nameField_ = codeField_ = maximumField_ = nullptr;
    addButton_ = nullptr;

    // Recorded before building, both because the conditions below read it and because follow()
    // compares with it from now on.
    shown_ = shape();
    const DisplayProfile profile = manager_.profile(display_);
    // Built in every case: it holds the switch that turns DDC back on and the button that searches
    // again, which are needed just when the other groups are absent.
    buildMonitorGroup(profile, shown_->found);
    if (shown_->found && shown_->enabled) {
        buildPictureGroup();
        buildInputGroup(profile);
        buildPowerGroup();
        if (shown_->advanced) buildCustomGroup(profile);
        buildTimingGroup();
    }
    groups_->addStretch(1);
    // Has to come last: the build methods leave most controls without their stored values.
    updateValues();
}

// ---- "Monitor Controls (DDC)" ---------------------------------------------------------------

void DDCSection::buildMonitorGroup(const DisplayProfile& profile, bool found) {
    QGroupBox* box = group("ddcMonitorControls", AppLocale::localized("Monitor Controls (DDC)"));
    auto* layout = box->layout();
    auto* experimental = symbolLabel(AppLocale::localized("Experimental: written from how other open-source tools talk "
                                                          "to monitors, and not yet tried on a real one."),
                                     themedIcon("applications-science", QStyle::SP_MessageBoxInformation, this), box, true,
                                     true);
    experimental->setObjectName(QStringLiteral("experimental"));
    layout->addWidget(experimental);

    enabledSwitch_ = new QCheckBox(AppLocale::localized("Use DDC with this monitor"), box);
    enabledSwitch_->setObjectName(QStringLiteral("useDDC"));
    // Set before toggled is connected, so showing the stored state doesn't store it again.
    enabledSwitch_->setChecked(profile.ddc.enabled);
    // Changing this setting changes the shape, so the groups below appear or disappear through
    // follow(), one turn later, once the switch has finished sending its signal.
    connect(enabledSwitch_, &QCheckBox::toggled, this,
            [this](bool on) { ddc_.updateSettings(display_, [on](DDCSettings& s) { s.enabled = on; }); });
    layout->addWidget(enabledSwitch_);
    layout->addWidget(secondaryLabel(
        AppLocale::localized("Turn this off for a monitor that flickers or loses its signal when it is sent commands."),
        true, box));

    if (!found) {
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("notFound"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(symbolLabel(AppLocale::localized("No DDC connection was found for this display. Docks, adapters "
                                                         "and TVs often don't pass it on."),
                                    themedIcon("network-wired-disconnected", QStyle::SP_MessageBoxWarning, this), row, true),
                        1);
        auto* again = new QPushButton(AppLocale::localized("Try Again"), row);
        again->setObjectName(QStringLiteral("tryAgain"));
        // Only starts the search. If it finds a connection, availableChanged leads to follow(),
        // and the changed shape removes this row.
        connect(again, &QPushButton::clicked, this, [this] { ddc_.rediscover(); });
        line->addWidget(again);
        layout->addWidget(row);
    }
}

// ---- "Picture and Sound" --------------------------------------------------------------------

void DDCSection::buildPictureGroup() {
    // The sliders are made without range or value. Both come from updateValues(), since the range
    // depends on the maximum known for each code and may change later without a rebuild.
    QGroupBox* box = group("ddcPictureAndSound", AppLocale::localized("Picture and Sound"));
    auto* form = new QFormLayout();
    static_cast<QVBoxLayout*>(box->layout())->addLayout(form);
    const QPalette& palette = this->palette();

    // Builds one slider for a code and enters it in pictureSliders_, where updateValues() finds
    // it. The title is passed as source text and translated here, for the label and the accessible
    // name alike.
    auto slider = [&](const char* title, const QIcon& icon, VCPCode code) {
        auto* s = new QSlider(Qt::Horizontal, box);
        s->setObjectName(QStringLiteral("slider:0x%1").arg(rawValue(code), 2, 16, QLatin1Char('0')));
        s->setAccessibleName(AppLocale::localized(title));
        s->setFocusPolicy(Qt::StrongFocus);
        // The slider counts in the monitor's own steps (its maximum, once known), so a
        // step of the slider is one step of the control and never rounds back.
        connect(s, &QSlider::valueChanged, this, [this, s, code](int position) {
            // The controller takes a fraction, so the position is divided by the range: with a
            // maximum of 80, position 20 is sent on as 0.25. The lower limit of 1 rules out a
            // division by zero.
            const int top = std::max(1, s->maximum());
            ddc_.setFraction(static_cast<double>(position) / top, code, display_);
        });
        form->addRow(symbolLabel(AppLocale::localized(title), icon, box), s);
        pictureSliders_.emplace_back(code, s);
    };
    slider(QT_TRANSLATE_NOOP("Vistrel", "Contrast"), themed("contrast", drawn(Drawn::contrast, palette)), VCPCode::contrast);
    slider(QT_TRANSLATE_NOOP("Vistrel", "Volume"), themedIcon("audio-volume-medium", QStyle::SP_MediaVolume, this), VCPCode::volume);

    muteSwitch_ = new QCheckBox(AppLocale::localized("Mute"), box);
    muteSwitch_->setObjectName(QStringLiteral("mute"));
    connect(muteSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        ddc_.set(on ? DDCPacket::muteOn : DDCPacket::muteOff, VCPCode::mute, display_);
    });
    form->addRow(muteSwitch_);

    slider(QT_TRANSLATE_NOOP("Vistrel", "Red"), drawn(Drawn::red, palette), VCPCode::redGain);
    slider(QT_TRANSLATE_NOOP("Vistrel", "Green"), drawn(Drawn::green, palette), VCPCode::greenGain);
    slider(QT_TRANSLATE_NOOP("Vistrel", "Blue"), drawn(Drawn::blue, palette), VCPCode::blueGain);

    addFooter(box, AppLocale::localized("A slider that does nothing means the monitor doesn't have that setting. Values "
                                        "are remembered here, since monitors are slow and unreliable at reporting them."));
}

// ---- "Input" and "Power" --------------------------------------------------------------------

void DDCSection::buildInputGroup(const DisplayProfile& profile) {
    QGroupBox* box = group("ddcInput", AppLocale::localized("Input"));
    auto* layout = box->layout();
    // Each input gets a row whether or not the monitor has it. The handlers capture the input by
    // value, as they run long after this loop.
    for (const DDCInput& input : DDCInput::common()) {
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("input:%1").arg(input.value));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // The names are part of the shape, so saving a new one rebuilds these rows and this lookup
        // runs again.
        const auto named = profile.inputNames.find(input.value);
        // The user's name, else the standard one; neither is translated.
        auto* name = new QLabel(QString::fromStdString(named != profile.inputNames.end() ? named->second
                                                                                       : input.standardName()),
                                row);
        name->setObjectName(QStringLiteral("name"));
        line->addWidget(name);
        line->addStretch(1);
        auto* rename = new QPushButton(AppLocale::localized("Rename…"), row);
        rename->setObjectName(QStringLiteral("rename"));
        rename->setFlat(true);
        connect(rename, &QPushButton::clicked, this, [this, input] { openRename(input); });
        line->addWidget(rename);
        auto* choose = new QPushButton(AppLocale::localized("Switch"), row);
        choose->setObjectName(QStringLiteral("switch"));
        connect(choose, &QPushButton::clicked, this, [this, input] {
            // The profile as it is now: the switch below may have changed since drawing.
            const bool alternate = manager_.profile(display_).ddc.lgInputCode;
            // The same input value goes out under one of two codes, chosen by the LG switch at the
            // moment of the click.
            ddc_.set(input.value, alternate ? VCPCode::lgInputSource : VCPCode::inputSource, display_);
        });
        line->addWidget(choose);
        layout->addWidget(row);
    }
    lgSwitch_ = new QCheckBox(AppLocale::localized("This monitor needs LG's own input command"), box);
    lgSwitch_->setObjectName(QStringLiteral("lgInputCode"));
    connect(lgSwitch_, &QCheckBox::toggled, this,
            [this](bool on) { ddc_.updateSettings(display_, [on](DDCSettings& s) { s.lgInputCode = on; }); });
    layout->addWidget(lgSwitch_);
    addFooter(box, AppLocale::localized("Switching to an input with nothing connected leaves the monitor without a "
                                        "picture until you switch back with its own buttons."));
}

// Opens the dialog and returns at once; the name is stored later, in the accepted handler. The
// dialog belongs to the section and not to a group box, so it isn't among the widgets that
// rebuild() clears.
void DDCSection::openRename(const DDCInput& input) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("renameInput"));
    // The dialog is created anew for each renaming. Without this, each closed one would stay in
    // memory as a child of the section.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(AppLocale::localized("Rename Input"));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(AppLocale::localized("Rename Input"), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("name"));
    field->setPlaceholderText(AppLocale::localized("Name"));
    field->setAccessibleName(AppLocale::localized("Name"));
    // The user's own name only: an input without one starts empty, not with its standard name.
    const auto names = manager_.profile(display_).inputNames;
    if (auto it = names.find(input.value); it != names.end()) field->setText(QString::fromStdString(it->second));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* save = buttons->addButton(AppLocale::localized("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("save"));
    // Makes Return in the name field save the name.
    save->setDefault(true);
    auto* cancel = buttons->addButton(AppLocale::localized("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, [this, field, input] {
        // A name of spaces only becomes empty here. An empty name removes the entry instead of
        // storing a blank one, and the row goes back to the standard name.
        const std::string name = trimmed(field->text()).toStdString();
        manager_.updateProfile(display_, [&](DisplayProfile& p) {
            if (name.empty())
                p.inputNames.erase(input.value);
            else
                p.inputNames[input.value] = name;
        });
    });
    dialog->open();
}

void DDCSection::buildPowerGroup() {
    // Standby and Wake act on the click; only turning off asks first, through confirmPowerOff().
    QGroupBox* box = group("ddcPower", AppLocale::localized("Power"));
    auto* row = new QWidget(box);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* standby = new QPushButton(AppLocale::localized("Standby"), row);
    standby->setObjectName(QStringLiteral("standby"));
    connect(standby, &QPushButton::clicked, this, [this] { ddc_.set(DDCPacket::powerStandby, VCPCode::power, display_); });
    line->addWidget(standby);
    auto* wake = new QPushButton(AppLocale::localized("Wake"), row);
    wake->setObjectName(QStringLiteral("wake"));
    connect(wake, &QPushButton::clicked, this, [this] { ddc_.set(DDCPacket::powerOn, VCPCode::power, display_); });
    line->addWidget(wake);
    line->addStretch(1);
    auto* off = new QPushButton(AppLocale::localized("Turn Off…"), row);
    off->setObjectName(QStringLiteral("turnOff"));
    connect(off, &QPushButton::clicked, this, &DDCSection::confirmPowerOff);
    line->addWidget(off);
    box->layout()->addWidget(row);
}

// Asks without blocking: open() returns at once, and the command is sent from the buttonClicked
// handler if the user agrees. Closing the section takes the question with it, as the box is its
// child.
void DDCSection::confirmPowerOff() {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("confirmPowerOff"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(AppLocale::localized("Turn this monitor off?"));
    box->setText(AppLocale::localized("Turn this monitor off?"));
    box->setInformativeText(AppLocale::localized("Many monitors stop listening once they are off and have to be turned "
                                                 "on with their own button."));
    auto* turnOff = box->addButton(AppLocale::localized("Turn Off"), QMessageBox::DestructiveRole);
    turnOff->setObjectName(QStringLiteral("turnOff"));
    auto* cancel = box->addButton(AppLocale::localized("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Cancel answers both Return and Escape, so turning off takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, turnOff](QAbstractButton* clicked) {
        // Compared by button and not by result code, because buttons added with a text of their
        // own have no standard code to test.
        if (clicked == turnOff) ddc_.set(DDCPacket::powerOff, VCPCode::power, display_);
    });
    box->open();
}

// ---- values in place ------------------------------------------------------------------------

void DDCSection::updateValues() {
    // Shows the present values in the widgets that exist, without replacing any. Called only after
    // a rebuild or when the shape is unchanged, so the rows still match the profile. Each setter
    // runs behind a QSignalBlocker; without it, showing a value would run the handler and send or
    // store it again.
    const DisplayProfile profile = manager_.profile(display_);
    if (enabledSwitch_) {
        const QSignalBlocker quiet(enabledSwitch_);
        enabledSwitch_->setChecked(profile.ddc.enabled);
    }
    for (auto& [code, slider] : pictureSliders_) {
        if (slider->isSliderDown()) continue; // the user's hand wins
        const QSignalBlocker quiet(slider);
        const auto fraction = ddc_.fraction(code, display_);
        // The assumed maximum stands in until the controller holds a maximum other than 0 for this
        // code. A reported 0 is passed over because it would leave the slider a single position.
        int top = DDCController::kAssumedMaximum;
        if (auto it = ddc_.values().find(display_.id); it != ddc_.values().end())
            if (auto v = it->second.find(rawValue(code)); v != it->second.end() && v->second.maximum != 0)
                top = v->second.maximum;
        // The range goes first, since setValue() limits the value to the range in force: a value
        // of 80 would be cut in a range that still ends at 50.
        slider->setRange(0, top);
        slider->setSingleStep(1);
        // Page keys move by a tenth of the range, 8 steps for a maximum of 80, but by at least
        // one: for a maximum of 5 the division gives 0.
        slider->setPageStep(std::max(1, top / 10));
        // Nothing known yet: the middle.
        slider->setValue(static_cast<int>(std::lround(fraction.value_or(0.5) * top)));
    }
    if (muteSwitch_) {
        const QSignalBlocker quiet(muteSwitch_);
        // Any value other than muteOn, including none at all, shows as not muted.
        muteSwitch_->setChecked(ddc_.value(VCPCode::mute, display_) == DDCPacket::muteOn);
    }
    if (lgSwitch_) {
        const QSignalBlocker quiet(lgSwitch_);
        lgSwitch_->setChecked(profile.ddc.lgInputCode);
    }
    // Pairs rows and controls by position, which holds because the shape includes the list of
    // controls in order. The second limit keeps the index within the profile should the lists
    // differ in length.
    for (std::size_t i = 0; i < customRows_.size() && i < profile.customControls.size(); ++i) {
        auto [slider, label] = customRows_[i];
        const std::uint16_t value = profile.customControls[i].value;
        label->setText(QString::number(value));
        // The number is updated even during a drag; only the handle is left to the user.
        if (slider->isSliderDown()) continue;
        const QSignalBlocker quiet(slider);
        slider->setValue(value);
    }
    for (auto& [field, spin] : steppers_) {
        if (spin->hasFocus()) continue; // the user may be typing in it
        const QSignalBlocker quiet(spin);
        // A stored value outside the row's limits is shown as the nearest limit: a delay of 250
        // appears as 100 where 100 is the most. The signals are blocked, so the stored value
        // itself stays until the user changes the box.
        spin->setValue(static_cast<int>(std::clamp<std::int64_t>(profile.ddc.*field, spin->minimum(), spin->maximum())));
    }
    if (checksumSwitch_) {
        const QSignalBlocker quiet(checksumSwitch_);
        checksumSwitch_->setChecked(profile.ddc.ignoreReadChecksum);
    }
}

} // namespace vistrel
