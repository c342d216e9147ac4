// The DDC section's "Your Own Controls" (controls the user adds by code) and "Timing" groups.

#include "ui/ddc/ddc_section.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "ui/common/section_style.hpp"
#include "ui/ddc/ddc_symbols.hpp"

namespace vistrel {

using namespace ddc_symbols;

namespace {

// The row title of the user's own control: its name and code, not translated.
QString customLabel(const CustomDDCControl& control) {
    // The code is written in hex without padding, so a control named Bass with code 0xE2 reads
    // "Bass (0xE2)", while code 0x0A reads "(0xA)". Only the digits are put in upper case; the
    // prefix keeps its small x.
    return QString::fromStdString(control.name) + QStringLiteral(" (0x") +
           QString::number(control.code, 16).toUpper() + QLatin1Char(')');
}

// One row of the "Timing" group. The pointer to member lets a single loop read and write different
// DDCSettings fields, and the title stays as source text so that it is translated afresh at each
// build.
struct Stepper {
    const char* title;
    std::int64_t DDCSettings::*field;
    int minimum, maximum, step;
    const char* suffix; // built text, not translated
};

} // namespace

// ---- "Your Own Controls" --------------------------------------------------------------------

void DDCSection::buildCustomGroup(const DisplayProfile& profile) {
    // Puts one row per stored control above the row for adding another. The sliders stay at their
    // lowest position here; rebuild() runs updateValues() afterwards, which sets the stored values
    // with signals blocked, so drawing the group writes nothing to the monitor.
    QGroupBox* box = group("ddcCustomControls", AppLocale::localized("Your Own Controls"));
    // The unchecked cast relies on group() giving each box a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    auto* form = new QFormLayout();
    layout->addLayout(form);
    const QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (std::size_t i = 0; i < profile.customControls.size(); ++i) {
        // A copy, because the slider's handler outlives the profile passed in. Its value goes
        // stale, but write() uses only its id and code.
        const CustomDDCControl control = profile.customControls[i];
        auto* field = new QWidget(box);
        field->setObjectName(QStringLiteral("control:%1").arg(i));
        auto* line = new QHBoxLayout(field);
        line->setContentsMargins(0, 0, 0, 0);
        auto* slider = new QSlider(Qt::Horizontal, field);
        slider->setObjectName(QStringLiteral("slider"));
        slider->setAccessibleName(customLabel(control));
        // maximumFrom() accepts "0", so a maximum of 0 can be stored; the slider then runs from 0
        // to 1 rather than having no room to move. The range is set before valueChanged is
        // connected and so can't cause a write.
        slider->setRange(0, control.maximum == 0 ? 1 : control.maximum);
        line->addWidget(slider, 1);
        auto* value = new QLabel(field);
        value->setObjectName(QStringLiteral("value"));
        value->setFont(digits);
        value->setMinimumWidth(40);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(value);
        auto* remove = new QPushButton(field);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setFlat(true);
        remove->setIcon(themed("list-remove", drawn(Drawn::remove, palette())));
        remove->setToolTip(AppLocale::localized("Remove"));
        remove->setAccessibleName(AppLocale::localized("Remove"));
        // The id names the control to remove, not the row number: the list may have changed since
        // the row was drawn, and two controls may share a name and a code.
        const Uuid id = control.id;
        connect(remove, &QPushButton::clicked, this, [this, id] {
            manager_.updateProfile(display_, [&](DisplayProfile& p) {
                std::erase_if(p.customControls, [&](const CustomDDCControl& c) { return c.id == id; });
            });
        });
        line->addWidget(remove);
        // Runs for movements by the user only, since updateValues() blocks the slider's signals.
        // The number beside the slider is changed at once, without waiting for the profile to come
        // back through follow().
        connect(slider, &QSlider::valueChanged, this, [this, control, value](int position) {
            value->setText(QString::number(position));
            write(control, static_cast<std::uint16_t>(std::clamp(position, 0, 0xFFFF)));
        });
        auto* label = new QLabel(customLabel(control), box);
        label->setObjectName(QStringLiteral("label:%1").arg(i));
        label->setBuddy(slider);
        form->addRow(label, field);
        // Rows are added in the order of customControls; updateValues() pairs the two lists by
        // position.
        customRows_.emplace_back(slider, value);
    }

    auto* add = new QWidget(box);
    add->setObjectName(QStringLiteral("addRow"));
    auto* line = new QHBoxLayout(add);
    line->setContentsMargins(0, 0, 0, 0);
    // Makes one entry field tied to one of the section's strings (newName_, newCode_,
    // newMaximum_). The text is kept there on each keystroke, so a rebuild, which replaces the
    // fields, puts back what was half typed. A width of 0 means the field takes the space left
    // over.
    auto field = [&](const char* name, const char* accessible, const QString& placeholder, QString& text, int width) {
        auto* edit = new QLineEdit(text, add);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(placeholder);
        edit->setAccessibleName(AppLocale::localized(accessible));
        if (width > 0) edit->setFixedWidth(width);
        connect(edit, &QLineEdit::textChanged, this, [this, &text](const QString& now) {
            text = now;
            updateAddButton();
        });
        line->addWidget(edit, width > 0 ? 0 : 1);
        return edit;
    };
    nameField_ = field("newName", QT_TRANSLATE_NOOP("Vistrel", "Name"), AppLocale::localized("Name"), newName_, 0);
    // The two placeholders are examples of what to type, shown as they are.
    codeField_ = field("newCode", QT_TRANSLATE_NOOP("Vistrel", "Code"), QStringLiteral("0x72"), newCode_, 64);
    maximumField_ = field("newMaximum", QT_TRANSLATE_NOOP("Vistrel", "Most"), QStringLiteral("100"), newMaximum_, 64);
    addButton_ = new QPushButton(AppLocale::localized("Add"), add);
    addButton_->setObjectName(QStringLiteral("add"));
    connect(addButton_, &QPushButton::clicked, this, &DDCSection::addControl);
    // Return clicks the button instead of calling addControl() itself, so it does nothing while
    // the button is disabled.
    connect(nameField_, &QLineEdit::returnPressed, addButton_, &QPushButton::click);
    connect(codeField_, &QLineEdit::returnPressed, addButton_, &QPushButton::click);
    connect(maximumField_, &QLineEdit::returnPressed, addButton_, &QPushButton::click);
    line->addWidget(addButton_);
    layout->addWidget(add);
    // The fields got their kept text before their handlers were connected, so nothing has set the
    // new button's state yet.
    updateAddButton();

    addFooter(box, AppLocale::localized("For settings Vistrel doesn't list, by their VCP code from the monitor's "
                                        "documentation. A wrong code can change something you can't easily change "
                                        "back; nothing is written to a code until you move its slider."));
}

// The button needs a readable code and a name that isn't blank. The maximum doesn't count, because
// maximumFrom() replaces an unusable one with the assumed maximum. Without the advanced group
// there is no button, hence the null check.
void DDCSection::updateAddButton() {
    if (!addButton_) return;
    const bool ready = CustomDDCControl::codeFrom(newCode_.toStdString()).has_value() && !trimmed(newName_).isEmpty();
    addButton_->setEnabled(ready);
}

// Checks the code and name again by the same rules as updateAddButton(), so the method adds
// nothing when called with incomplete input.
void DDCSection::addControl() {
    const auto code = CustomDDCControl::codeFrom(newCode_.toStdString());
    if (!code) return;
    const QString name = trimmed(newName_);
    if (name.isEmpty()) return;
    CustomDDCControl control;
    // write() and the remove button find the control by this id, so it must differ from those of
    // the other controls.
    control.id = Uuid::random(*QRandomGenerator::system());
    control.name = name.toStdString();
    control.code = *code;
    control.maximum = maximumFrom(newMaximum_);
    control.value = 0;
    // The kept strings are emptied before the profile changes, as the rebuild that follows fills
    // the new fields from them.
    newName_.clear();
    newCode_.clear();
    newMaximum_.clear();
    for (QLineEdit* edit : {nameField_, codeField_, maximumField_})
        if (edit) {
            // The strings are already empty, so the fields' own handlers would have nothing to
            // add; the single updateAddButton() call below covers all three.
            const QSignalBlocker quiet(edit);
            edit->clear();
        }
    updateAddButton();
    // Nothing is sent: the first slider movement is the first write to this code.
    manager_.updateProfile(display_, [&](DisplayProfile& p) { p.customControls.push_back(control); });
}

// Stores the value in the profile and then sends it. The control passed in may be an old copy, so
// the stored one is looked up by id; if it has been removed, the profile keeps its list as it is.
void DDCSection::write(const CustomDDCControl& control, std::uint16_t value) {
    manager_.updateProfile(display_, [&](DisplayProfile& p) {
        auto it = std::find_if(p.customControls.begin(), p.customControls.end(),
                               [&](const CustomDDCControl& c) { return c.id == control.id; });
        if (it != p.customControls.end()) it->value = value;
    });
    // Without a service the value is still remembered in the profile, but nothing is sent.
    if (service_) service_->write(control.code, value, display_.id, true);
}

// ---- "Timing" -------------------------------------------------------------------------------

void DDCSection::buildTimingGroup() {
    // Builds the rows from one table. The spin boxes get their stored values from updateValues()
    // at the end of rebuild(), after their handlers are connected but with signals blocked.
    QGroupBox* box = group("ddcTiming", AppLocale::localized("Timing"));
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    layout->addLayout(form);
    static const Stepper steppers[] = {
        {QT_TRANSLATE_NOOP("Vistrel", "Wait before each command"), &DDCSettings::writeDelay, 5, 100, 5, " ms"},
        {QT_TRANSLATE_NOOP("Vistrel", "Send each command"), &DDCSettings::writeCount, 1, 4, 1, "×"},
        {QT_TRANSLATE_NOOP("Vistrel", "Wait for an answer"), &DDCSettings::readDelay, 10, 200, 10, " ms"},
        {QT_TRANSLATE_NOOP("Vistrel", "Ask again up to"), &DDCSettings::readRetries, 0, 8, 1, "×"},
    };
    // Object names matched to the table above by position: a row added or moved there needs the
    // same change here.
    static const char* const names[] = {"writeDelay", "writeCount", "readDelay", "readRetries"};
    int index = 0;
    for (const Stepper& stepper : steppers) {
        auto* spin = new QSpinBox(box);
        spin->setObjectName(QString::fromLatin1(names[index++]));
        spin->setRange(stepper.minimum, stepper.maximum);
        spin->setSingleStep(stepper.step);
        spin->setSuffix(QString::fromUtf8(stepper.suffix));
        // valueChanged then waits until typing is finished. Otherwise typing 50 for the first row
        // would store 5 on the way, which is itself within 5 to 100.
        spin->setKeyboardTracking(false);
        spin->setAccessibleName(AppLocale::localized(stepper.title));
        const auto field = stepper.field;
        connect(spin, &QSpinBox::valueChanged, this, [this, field](int value) {
            ddc_.updateSettings(display_, [field, value](DDCSettings& s) { s.*field = value; });
        });
        auto* label = new QLabel(AppLocale::localized(stepper.title), box);
        label->setBuddy(spin);
        form->addRow(label, spin);
        // Keeps the field beside its spin box, so updateValues() can read the right setting
        // without knowing the rows.
        steppers_.emplace_back(stepper.field, spin);
    }
    checksumSwitch_ = new QCheckBox(AppLocale::localized("Accept answers whose checksum is wrong"), box);
    checksumSwitch_->setObjectName(QStringLiteral("ignoreReadChecksum"));
    connect(checksumSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        ddc_.updateSettings(display_, [on](DDCSettings& s) { s.ignoreReadChecksum = on; });
    });
    layout->addWidget(checksumSwitch_);
    addFooter(box, AppLocale::localized("Most monitors work with these as they are. Some need 50 ms before each command."));
}

} // namespace vistrel
