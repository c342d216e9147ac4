/*
 * Lets the user edit the stored display groups, with each edit going straight into the settings. A
 * widget in a block calls the edit callback with the group's id and a small function that changes
 * one field, and the section applies that function to the stored record. Redrawing runs the other
 * way: a change of records leads to refresh(), which hands the stored groups to the blocks
 * together with a structure list that tells a rebuild from an update in place. Brightness takes
 * its own road, from the slider to the controller and back through its signals, and is not written
 * to the settings here. Since redrawing sets the same widgets the user operates, the code must
 * keep a redraw from counting as an edit.
 */
#include "ui/automation/display_groups_section.hpp"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/common/clamp01.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/textsize/text_size_matcher.hpp"
#include "ui/automation/stored_records.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/display/brightness_slider.hpp"
#include "ui/display/display_page_model.hpp"

namespace vistrel {
namespace {

struct ActivationChoice {
    DisplayGroup::Activation value;
    const char* text;
};

// The texts are just marked for translation here and are translated when the picker is filled.
// Each picker item carries the enum value as its data, so the order of this table decides what the
// user sees first and not what is stored.
constexpr ActivationChoice kActivations[] = {
    {DisplayGroup::Activation::allConnected, QT_TRANSLATE_NOOP("Vistrel", "Every display chosen is connected")},
    {DisplayGroup::Activation::anyConnected, QT_TRANSLATE_NOOP("Vistrel", "Any of them is connected")},
    {DisplayGroup::Activation::atLeastTwoConnected, QT_TRANSLATE_NOOP("Vistrel", "At least two of them are connected")},
};

bool contains(const std::vector<std::string>& list, const std::string& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

} // namespace

// ---------------------------------------------------------------------------------------
// GroupBrightnessSlider

GroupBrightnessSlider::GroupBrightnessSlider(DisplayGroup group, DisplayManager& manager, BrightnessController& brightness,
                                             QWidget* parent)
    : QWidget(parent), group_(std::move(group)), manager_(manager), brightness_(brightness) {
    setObjectName(QStringLiteral("groupBrightness"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* dim = new QLabel(this);
    setSymbol(dim, "brightness-low", u"\u263c");
    row->addWidget(dim);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("brightness"));
    // QSlider counts in whole numbers, so brightness 0 to 1 is spread over kSteps positions, each
    // worth 0.001.
    slider_->setRange(0, kSteps);
    slider_->setAccessibleName(AppLocale::localized("Brightness"));
    row->addWidget(slider_, 1);
    auto* bright = new QLabel(this);
    setSymbol(bright, "brightness-high", u"\u2600");
    row->addWidget(bright);

    // Every value while dragging goes to every member, so they end up alike.
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        // The cast keeps this from being an integer division, which would give 0 for every
        // position below 1000. Position 250 becomes 0.25. The value is fixed before the loop, so a
        // refresh that moves the slider midway can't change what the later members get.
        const double value = static_cast<double>(position) / kSteps;
        for (const DisplayInfo& member : members()) brightness_.set(value, member);
    });
    // Brightness changed elsewhere moves the mean, and displays that come or go change who counts
    // in it, so both lead to the same refresh.
    connect(&brightness_, &BrightnessController::valuesChanged, this, &GroupBrightnessSlider::refresh);
    connect(&manager_, &DisplayManager::displaysChanged, this, &GroupBrightnessSlider::refresh);
    refresh();
}

// The slider works on its own copy of the group and never looks into the settings, so it has to be
// given the group again after an edit of the members.
void GroupBrightnessSlider::setGroup(const DisplayGroup& group) {
    group_ = group;
    refresh();
}

// Walks the connected displays and not the group's list, so keys of displays that are not
// connected drop out and a key stored twice can't give a member twice.
std::vector<DisplayInfo> GroupBrightnessSlider::members() const {
    std::vector<DisplayInfo> out;
    for (const DisplayInfo& display : manager_.displays())
        if (contains(group_.displays, display.key)) out.push_back(display);
    return out;
}

// Members at 0.4 and 1.6 count as 0.4 and 1, so the mean is 0.7. A value that is not finite adds 0
// but still counts in the divisor: 0.8 beside a NaN gives 0.4. Added as it is, a NaN would make
// the whole sum NaN, and no slider position could be had from it.
double GroupBrightnessSlider::shownValue() const {
    const auto list = members();
    if (list.empty()) return 0;
    double sum = 0;
    for (const DisplayInfo& member : list) {
        const double value = brightness_.value(member);
        // Extra brightness above 1 counts as 1: the slider ends there.
        sum += std::isfinite(value) ? clamp01(value) : 0.0;
    }
    return sum / static_cast<double>(list.size());
}

void GroupBrightnessSlider::refresh() {
    const bool any = !members().empty();
    setVisible(any);
    // While the user holds the handle, the values being set come back as changes; following them
    // would pull the handle from under the pointer.
    if (!any || slider_->isSliderDown()) return;
    // Without the block, setValue() would emit valueChanged and the handler would write the mean
    // to every member: a mere redraw would turn displays at 0.2 and 0.8 into two at 0.5.
    const QSignalBlocker block(slider_);
    // Rounds to the nearest step, so a mean of 0.3336 lands on 334 where a plain cast would give
    // 333.
    slider_->setValue(static_cast<int>(std::lround(shownValue() * kSteps)));
}

// ---------------------------------------------------------------------------------------
// DisplayGroupBlock

std::vector<std::string> DisplayGroupBlock::toggledMembers(std::vector<std::string> members, const std::string& key, bool on) {
    // Every copy of the key goes first, so switching on twice can't store it twice: [A, B, A] with
    // A on gives [B, A], with A off [B]. Other keys keep their order.
    members.erase(std::remove(members.begin(), members.end(), key), members.end());
    if (on) members.push_back(key);
    return members;
}

// Keeps just the group's id. Each handler names the record by that id when it fires, so an edit
// works on the stored group of that moment and not on the one the block was built from.
DisplayGroupBlock::DisplayGroupBlock(const DisplayGroup& group, DisplayManager& manager, BrightnessController* brightness,
                                     Edit edit, std::function<void(const Uuid&)> remove, QWidget* parent)
    : QWidget(parent), id_(group.id), manager_(manager), edit_(std::move(edit)) {
    setObjectName(QStringLiteral("group:") + QString::fromStdString(group.id.text()));
    auto* frame = framedBlock(this);
    auto* rows = new QVBoxLayout(frame);
    rows->setSpacing(6);

    // Name and removal.
    auto* nameRow = new QHBoxLayout();
    name_ = new QLineEdit(frame);
    name_->setObjectName(QStringLiteral("name"));
    name_->setPlaceholderText(AppLocale::localized("Name"));
    name_->setAccessibleName(AppLocale::localized("Name"));
    // textEdited comes from typing and not from setText(), so refresh() can fill the field without
    // causing an edit. The change refers to the handler's text by reference and so has to run
    // before edit_ returns.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { edit_(id_, [&text](DisplayGroup& g) { g.name = text.toStdString(); }); });
    nameRow->addWidget(name_, 1);
    remove_ = blockRemoveButton(frame);
    connect(remove_, &QToolButton::clicked, this, [this, remove = std::move(remove)] { remove(id_); });
    nameRow->addWidget(remove_);
    rows->addLayout(nameRow);

    // One toggle per connected display.
    auto* memberRow = new QHBoxLayout();
    memberRow->setSpacing(6);
    // Toggles and their captions are made once, here. A new display or a new name therefore needs
    // a new block, which is why structure() lists both.
    for (const DisplayInfo& display : manager_.displays()) {
        auto* toggle = new QPushButton(QString::fromStdString(shownName(display, manager_.profile(display))), frame);
        toggle->setObjectName(QStringLiteral("member:") + QString::fromStdString(display.key));
        toggle->setCheckable(true);
        // A copy, because the handler outlives the loop's reference.
        const std::string key = display.key;
        connect(toggle, &QPushButton::clicked, this, [this, key](bool on) {
            // Starts from the stored list and not from the toggles on screen: members that are not
            // connected have no toggle, and would be lost if the list were put together from the
            // buttons.
            edit_(id_, [&](DisplayGroup& g) { g.displays = toggledMembers(g.displays, key, on); });
        });
        memberRow->addWidget(toggle);
        members_[display.key] = toggle;
    }
    memberRow->addStretch(1);
    rows->addLayout(memberRow);

    // Without a controller slider_ stays null, which refresh() checks for.
    if (brightness) {
        slider_ = new GroupBrightnessSlider(group, manager_, *brightness, frame);
        rows->addWidget(slider_);
    }

    auto* form = new QFormLayout();
    activation_ = new QComboBox(frame);
    activation_->setObjectName(QStringLiteral("activation"));
    for (const auto& choice : kActivations)
        activation_->addItem(AppLocale::localized(choice.text), static_cast<int>(choice.value));
    // activated comes from the user's choice and not from setCurrentIndex(), so showing the stored
    // rule doesn't write it back.
    connect(activation_, &QComboBox::activated, this, [this](int index) {
        const auto value = static_cast<DisplayGroup::Activation>(activation_->itemData(index).toInt());
        edit_(id_, [value](DisplayGroup& g) { g.activation = value; });
    });
    form->addRow(AppLocale::localized("Active when"), activation_);
    rows->addLayout(form);

    onlyMembers_ = new QCheckBox(AppLocale::localized("Only while no other display is connected"), frame);
    onlyMembers_->setObjectName(QStringLiteral("onlyMembers"));
    connect(onlyMembers_, &QCheckBox::clicked, this,
            [this](bool on) { edit_(id_, [on](DisplayGroup& g) { g.onlyMembers = on; }); });
    rows->addWidget(onlyMembers_);
    matchTextSize_ = new QCheckBox(AppLocale::localized("Keep text the same size on them"), frame);
    matchTextSize_->setObjectName(QStringLiteral("matchTextSize"));
    connect(matchTextSize_, &QCheckBox::clicked, this,
            [this](bool on) { edit_(id_, [on](DisplayGroup& g) { g.matchTextSize = on; }); });
    rows->addWidget(matchTextSize_);
    textSizeNote_ = secondaryLabel(AppLocale::localized("When one changes resolution, the others take the one at which "
                                                        "things look as big, if they have a mode within 10%. You are "
                                                        "asked to keep it, as with any change."),
                                   true, frame);
    textSizeNote_->setObjectName(QStringLiteral("textSizeNote"));
    rows->addWidget(textSizeNote_);

    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(4);
    statusIcon_ = new QLabel(frame);
    statusIcon_->setObjectName(QStringLiteral("statusIcon"));
    statusRow->addWidget(statusIcon_);
    status_ = secondaryLabel(QString(), true, frame);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(false);
    statusRow->addWidget(status_);
    statusRow->addStretch(1);
    rows->addLayout(statusRow);

    // Has to come last, since refresh() uses the widgets made above without checking them, the
    // slider excepted.
    refresh(group);
}

QPushButton* DisplayGroupBlock::memberToggle(const std::string& key) const {
    const auto it = members_.find(key);
    return it == members_.end() ? nullptr : it->second;
}

void DisplayGroupBlock::refresh(const DisplayGroup& group) {
    // The field being typed in already holds the text; setting it again would move the cursor.
    const QString name = QString::fromStdString(group.name);
    if (name_->text() != name) name_->setText(name);
    for (auto& [key, toggle] : members_) {
        const QSignalBlocker block(toggle);
        toggle->setChecked(contains(group.displays, key));
    }
    if (slider_) slider_->setGroup(group);
    {
        const QSignalBlocker block(activation_);
        // A value missing from kActivations gives index -1, which leaves the picker without a
        // selection.
        activation_->setCurrentIndex(activation_->findData(static_cast<int>(group.activation)));
    }
    onlyMembers_->setChecked(group.onlyMembers);
    matchTextSize_->setChecked(group.matchTextSize);
    textSizeNote_->setVisible(group.matchTextSize);

    // Judged afresh on each refresh from the group's stored rule and the displays connected now.
    const bool active = TextSizeMatcher::isActive(group, manager_.displays());
    if (active) setSymbol(statusIcon_, themedIcon("emblem-ok-symbolic", QStyle::SP_DialogApplyButton, this), 14);
    else setSymbol(statusIcon_, "emblem-unavailable", u"\u25cb");
    status_->setText(active ? AppLocale::localized("Active now") : AppLocale::localized("Not active now"));
}

// ---------------------------------------------------------------------------------------
// DisplayGroupsSection

DisplayGroupsSection::DisplayGroupsSection(SettingsViewModel& settings, DisplayManager& manager,
                                           BrightnessController* brightness, QWidget* parent)
    : StoredRecordsSection(settings, manager, parent), brightness_(brightness),
      blocks_([this](const DisplayGroup& group, QWidget* host) {
          return new DisplayGroupBlock(
              group, manager_, brightness_,
              [this](const Uuid& id, const std::function<void(DisplayGroup&)>& change) { editGroup(id, change); },
              [this](const Uuid& id) { removeGroup(id); }, host);
      }) {
    setObjectName(QStringLiteral("displayGroupsSection"));
    // Must be in place before build(), which casts layout() to this type.
    new QVBoxLayout(this);
    build();
    refreshOnRecordChanges(this, settings_, manager_, [this] { refresh(); });
}

void DisplayGroupsSection::build() {
    auto* rows = static_cast<QVBoxLayout*>(layout());
    setTitle(AppLocale::localized("Display Groups"));
    blocks_.place(rows, this, 10);
    // Made before the refresh() below, which passes add_ on as the place for the focus.
    add_ = addRecordButton(rows, this, AppLocale::localized("Add a Group"), "addGroup");
    connect(add_, &QPushButton::clicked, this, &DisplayGroupsSection::addGroup);
    rows->addWidget(secondaryLabel(
        AppLocale::localized("Displays to change together: one slider here, and group=… in a command."), true, this));
    refresh();
}

// The empty string parts group ids from displays: groups g1 and g2 with display k named Desk give
// "g1", "g2", "", "k\nDesk". Group names, rules and members are left out, so changing them doesn't
// rebuild the blocks.
std::vector<std::string> DisplayGroupsSection::structure() const {
    std::vector<std::string> out;
    for (const DisplayGroup& group : settings_.settings().displayGroups) out.push_back(group.id.text());
    out.emplace_back();
    for (const DisplayInfo& display : manager_.displays())
        out.push_back(display.key + '\n' + shownName(display, manager_.profile(display)));
    return out;
}

void DisplayGroupsSection::refresh() {
    // A removed block may have held the focus: it goes to "Add a Group".
    blocks_.show(settings_.settings().displayGroups, structure(), add_);
}

void DisplayGroupsSection::editGroup(const Uuid& id, const std::function<void(DisplayGroup&)>& change) {
    editStoredRecord(settings_, &AppSettings::displayGroups, id, change);
}

void DisplayGroupsSection::addGroup() {
    DisplayGroup group;
    group.id = Uuid::random(*QRandomGenerator::system());
    // With two groups stored the new one is "Group 3". After a removal the same name can come up
    // again, so groups are told apart by id and never by name.
    group.name = AppLocale::localized("Group %1").arg(settings_.settings().displayGroups.size() + 1).toStdString();
    settings_.edit([&group](AppSettings& s) { s.displayGroups.push_back(group); });
    // The new group was appended, so its block is the last one. This counts on the edit above
    // having already redrawn the blocks.
    if (!blocks().empty()) blocks().back()->nameField()->setFocus();
}

void DisplayGroupsSection::removeGroup(const Uuid& id) { removeStoredRecord(settings_, &AppSettings::displayGroups, id); }

} // namespace vistrel
