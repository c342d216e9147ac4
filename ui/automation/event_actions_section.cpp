/*
 * Edits the rules that run a shortcut or open something when displays connect, disconnect, sleep
 * or wake; it stores the rules and doesn't carry them out. Each row knows its rule by id and
 * reports a change through callbacks, which the section turns into edits of the settings' list.
 * Changes of the settings or the displays come back through refresh(), which gives the rows the
 * stored rules and a structure list. A file to open takes a longer way: the row asks the section,
 * the section asks the chooser, and the path chosen is stored like any other edit.
 */
#include "ui/automation/event_actions_section.hpp"

#include <algorithm>

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/automation/display_events.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/automation/stored_records.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/file_dialogs.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"
#include "ui/display/display_page_model.hpp"

namespace vistrel {
namespace {

using Trigger = DisplayEventAction::Trigger;
using Kind = DisplayEventAction::Kind;

struct TriggerChoice {
    Trigger value;
    const char* text;
};

// Listed in the order of the picker. The item data holds the trigger itself, so handlers and
// refresh() go by value and not by position.
constexpr TriggerChoice kTriggers[] = {
    {Trigger::connected, QT_TRANSLATE_NOOP("Vistrel", "A display connects")},
    {Trigger::disconnected, QT_TRANSLATE_NOOP("Vistrel", "A display disconnects")},
    {Trigger::sleep, QT_TRANSLATE_NOOP("Vistrel", "The displays sleep")},
    {Trigger::wake, QT_TRANSLATE_NOOP("Vistrel", "The displays wake")},
};

// Decides whether a row shows its display picker.
bool concernsOneDisplay(Trigger trigger) { return trigger == Trigger::connected || trigger == Trigger::disconnected; }

// The last component of a path ("" for an empty path).
QString lastComponent(const std::string& path) {
    if (path.empty()) return {};
    // cleanPath() drops a slash at the end, after which fileName() would find nothing:
    // "/opt/tool/" becomes "/opt/tool" and gives "tool".
    return QFileInfo(QDir::cleanPath(QString::fromStdString(path))).fileName();
}

} // namespace

// ---------------------------------------------------------------------------------------
// EventActionRow

EventActionRow::EventActionRow(const DisplayEventAction& rule, DisplayManager& manager, Edit edit,
                               std::function<void(const Uuid&)> remove, std::function<void(const Uuid&)> choose,
                               QWidget* parent)
    : QWidget(parent), id_(rule.id), manager_(manager), edit_(std::move(edit)) {
    setObjectName(QStringLiteral("rule:") + QString::fromStdString(rule.id.text()));
    auto* frame = framedBlock(this);
    auto* lines = new QVBoxLayout(frame);
    lines->setSpacing(6);

    // When, for which display, and removal.
    auto* first = new QHBoxLayout();
    trigger_ = new QComboBox(frame);
    trigger_->setObjectName(QStringLiteral("trigger"));
    trigger_->setAccessibleName(AppLocale::localized("When"));
    for (const auto& choice : kTriggers) trigger_->addItem(AppLocale::localized(choice.text), static_cast<int>(choice.value));
    // activated answers to the user alone; the setCurrentIndex() calls in refresh() don't raise
    // it, so showing a rule never edits it.
    connect(trigger_, &QComboBox::activated, this, [this](int index) {
        const auto value = static_cast<Trigger>(trigger_->itemData(index).toInt());
        edit_(id_, [value](DisplayEventAction& r) { r.trigger = value; });
    });
    first->addWidget(trigger_);
    display_ = new QComboBox(frame);
    display_->setObjectName(QStringLiteral("display"));
    display_->setAccessibleName(AppLocale::localized("Display"));
    // The items change while the page is open, as displays connect or are renamed. This policy
    // lets the width follow them, where Qt's default measures once, at first show.
    display_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(display_, &QComboBox::activated, this, [this](int index) {
        // The "Any display" item carries an empty string, so choosing it stores an empty key,
        // which refresh() shows as that same item.
        const std::string key = display_->itemData(index).toString().toStdString();
        edit_(id_, [&key](DisplayEventAction& r) { r.display = key; });
    });
    first->addWidget(display_);
    first->addStretch(1);
    remove_ = blockRemoveButton(frame);
    connect(remove_, &QToolButton::clicked, this, [this, remove = std::move(remove)] { remove(id_); });
    first->addWidget(remove_);
    lines->addLayout(first);

    // What to do.
    auto* second = new QHBoxLayout();
    kind_ = new QComboBox(frame);
    kind_->setObjectName(QStringLiteral("kind"));
    kind_->setAccessibleName(AppLocale::localized("Do"));
    kind_->addItem(AppLocale::localized("Run the Shortcut"), static_cast<int>(Kind::shortcut));
    kind_->addItem(AppLocale::localized("Open"), static_cast<int>(Kind::open));
    kind_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Changes the kind and leaves the target alone. Both kinds share that one field, so after a
    // switch from "Open" a path such as /opt/app stands in the shortcut field until the user types
    // a name.
    connect(kind_, &QComboBox::activated, this, [this](int index) {
        const auto value = static_cast<Kind>(kind_->itemData(index).toInt());
        edit_(id_, [value](DisplayEventAction& r) { r.kind = value; });
    });
    second->addWidget(kind_);
    shortcut_ = new QLineEdit(frame);
    shortcut_->setObjectName(QStringLiteral("shortcutName"));
    shortcut_->setAccessibleName(AppLocale::localized("Shortcut name"));
    shortcut_->setPlaceholderText(AppLocale::localized("The Shortcut's name"));
    connect(shortcut_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Judges the text as typed, before it is stored, so the warning doesn't depend on the edit
        // leading to a redraw.
        retellName(Kind::shortcut, text);
        edit_(id_, [&text](DisplayEventAction& r) { r.target = text.toStdString(); });
    });
    second->addWidget(shortcut_, 1);
    // Holds the file name and the button together, so that one setVisible() swaps them against the
    // shortcut field.
    openRow_ = new QWidget(frame);
    auto* openLayout = new QHBoxLayout(openRow_);
    openLayout->setContentsMargins(0, 0, 0, 0);
    path_ = new QLabel(openRow_);
    path_->setObjectName(QStringLiteral("path"));
    // A QLabel left to itself guesses the format, and a file name that looks like markup would
    // then be drawn as such.
    path_->setTextFormat(Qt::PlainText);
    openLayout->addWidget(path_);
    openLayout->addStretch(1);
    choose_ = new QPushButton(themedIcon("document-open", QStyle::SP_DialogOpenButton, this), AppLocale::localized("Choose…"),
                              openRow_);
    choose_->setObjectName(QStringLiteral("choose"));
    // The row opens no dialog of its own; it passes on its id, and the section stores the path
    // that comes of it.
    connect(choose_, &QPushButton::clicked, this, [this, choose = std::move(choose)] { choose(id_); });
    openLayout->addWidget(choose_);
    second->addWidget(openRow_, 1);
    lines->addLayout(second);
    nameProblem_ = new QLabel(frame);
    nameProblem_->setObjectName(QStringLiteral("shortcutNameProblem"));
    nameProblem_->setWordWrap(true);
    setTone(nameProblem_, Tone::warning);
    lines->addWidget(nameProblem_);

    // Comes last because it fills every widget made above, and it also settles which of them show
    // for this kind and trigger.
    refresh(rule);
}

void EventActionRow::refresh(const DisplayEventAction& rule) {
    {
        const QSignalBlocker block(trigger_);
        trigger_->setCurrentIndex(trigger_->findData(static_cast<int>(rule.trigger)));
    }
    {
        // "Any display", the connected displays, and the stored one when it is not connected,
        // so the choice stays visible. A picker that keeps its items keeps an open list open.
        QList<std::pair<QString, QVariant>> items{{AppLocale::localized("Any display"), QString()}};
        for (const DisplayInfo& display : manager_.displays())
            items.append({QString::fromStdString(shownName(display, manager_.profile(display))),
                          QString::fromStdString(display.key)});
        const QString stored = QString::fromStdString(rule.display);
        // A stored key K7 whose display is unplugged gets an item of its own at the end, which is
        // then selected. Without it the picker would fall back to "Any display" and misstate the
        // rule.
        if (!rule.display.empty() && !manager_.display(std::string_view(rule.display)))
            items.append({AppLocale::localized("A display not connected now"), stored});
        setPickerItems(display_, items);
        const QSignalBlocker block(display_);
        // findData() gives -1 for a key that is not among the items; the first item, "Any
        // display", is shown then instead of an empty picker.
        display_->setCurrentIndex(std::max(0, display_->findData(stored)));
    }
    // Sleep and wake concern every display: the stored key stays but is not offered.
    display_->setVisible(concernsOneDisplay(rule.trigger));
    {
        const QSignalBlocker block(kind_);
        kind_->setCurrentIndex(kind_->findData(static_cast<int>(rule.kind)));
    }
    const QString target = QString::fromStdString(rule.target);
    // Skipped when the field already holds the text, as it does while the user types, because
    // setText() would move the cursor to the end.
    if (shortcut_->text() != target) shortcut_->setText(target);
    shortcut_->setVisible(rule.kind == Kind::shortcut);
    openRow_->setVisible(rule.kind == Kind::open);
    // The label has room for the last component; the whole path is in the tooltip.
    path_->setText(lastComponent(rule.target));
    path_->setToolTip(target);
    // Passes the stored kind along, so the warning goes away when the rule is switched to "Open",
    // where a target may well hold slashes.
    retellName(rule.kind, target);
}

// Called from refresh() with the stored name and from the field with the typed one. An empty name
// brings no warning, since a rule just added has none yet.
void EventActionRow::retellName(Kind kind, const QString& name) {
    // The rule would be refused when it runs, with only a log line: said here, as it is typed.
    const bool refused = kind == Kind::shortcut && !name.isEmpty() &&
                         !DisplayEvents::isAcceptableShortcutName(name.toStdString());
    // The text is set when it is needed and may stay behind afterwards, as the label is hidden
    // then.
    if (refused)
        nameProblem_->setText(AppLocale::localized("This shortcut would not run: its name must not hold “/” nor start "
                                                   "with “.” or “-”. Put the shortcut in the shortcuts folder and type "
                                                   "its file name."));
    nameProblem_->setVisible(refused);
}

// ---------------------------------------------------------------------------------------
// EventActionsSection

EventActionsSection::EventActionsSection(SettingsViewModel& settings, DisplayManager& manager, QString shortcutsFolder,
                                         Chooser chooser, QWidget* parent)
    : StoredRecordsSection(settings, manager, parent), shortcutsFolder_(std::move(shortcutsFolder)),
      chooser_(std::move(chooser)), rows_([this](const DisplayEventAction& rule, QWidget* host) {
          return new EventActionRow(
              rule, manager_,
              [this](const Uuid& id, const std::function<void(DisplayEventAction&)>& change) { editRule(id, change); },
              [this](const Uuid& id) { removeRule(id); }, [this](const Uuid& id) { choose(id); }, host);
      }) {
    setObjectName(QStringLiteral("eventActionsSection"));
    // An empty function means the caller has no chooser to offer, so the file dialog is put in its
    // place and choose() can call chooser_ without checking it.
    if (!chooser_) {
        chooser_ = [](QWidget* parent) {
            // Files and programs; one existing file, never a folder.
            return file_dialogs::openFile(parent, AppLocale::localized("Choose a Program or a File to Open"));
        };
    }
    // build() casts layout() to QVBoxLayout, so the layout has to exist before it runs.
    new QVBoxLayout(this);
    build();
    refreshOnRecordChanges(this, settings_, manager_, [this] { refresh(); });
}

void EventActionsSection::build() {
    auto* rows = static_cast<QVBoxLayout*>(layout());
    setTitle(AppLocale::localized("When Displays Change"));
    rows_.place(rows, this, 8);
    add_ = addRecordButton(rows, this, AppLocale::localized("Add an Action"), "addAction");
    connect(add_, &QPushButton::clicked, this, &EventActionsSection::addRule);
    auto* footer = secondaryLabel(AppLocale::localized("Runs a shortcut, a program in %1, or opens an application or a "
                                                       "file. Nothing else can be started from here.")
                                      .arg(shortcutsFolder_),
                                  true, this);
    footer->setObjectName(QStringLiteral("footer"));
    // Lets the user select and copy the folder's path out of the sentence.
    footer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The folder's path is put into this text and must appear letter for letter, whatever
    // characters it holds.
    footer->setTextFormat(Qt::PlainText);
    rows->addWidget(footer);
    refresh();
}

// Rules r1 and r2 with display k1 give "r1", "r2", "", "k1"; the empty string keeps ids and
// display keys apart. What a rule says is left out, so typing a shortcut's name doesn't replace
// the row being typed in. Display names are left out as well, because refresh() fills the picker
// anew, while a group's toggles get their captions once.
std::vector<std::string> EventActionsSection::structure() const {
    std::vector<std::string> out;
    for (const DisplayEventAction& rule : settings_.settings().displayEventActions) out.push_back(rule.id.text());
    out.emplace_back();
    for (const DisplayInfo& display : manager_.displays()) out.push_back(display.key);
    return out;
}

void EventActionsSection::refresh() {
    // A removed row may have held the focus: it goes to "Add an Action". Display names shown
    // in the pickers follow renames without a rebuild.
    rows_.show(settings_.settings().displayEventActions, structure(), add_);
}

void EventActionsSection::editRule(const Uuid& id, const std::function<void(DisplayEventAction&)>& change) {
    editStoredRecord(settings_, &AppSettings::displayEventActions, id, change);
}

// Trigger and kind are set here; display and target keep the record's own defaults. The rule goes
// to the end of the list, and the id made here is what later edits and the removal find it by.
void EventActionsSection::addRule() {
    DisplayEventAction rule;
    rule.id = Uuid::random(*QRandomGenerator::system());
    rule.trigger = Trigger::connected;
    rule.kind = Kind::shortcut;
    settings_.edit([&rule](AppSettings& s) { s.displayEventActions.push_back(rule); });
}

void EventActionsSection::removeRule(const Uuid& id) {
    removeStoredRecord(settings_, &AppSettings::displayEventActions, id);
}

void EventActionsSection::choose(const Uuid& id) {
    const QString path = chooser_(window());
    // An empty path means that nothing was chosen, and the stored target stays as it was.
    if (path.isEmpty()) return;
    // The rule may have gone while the dialog was open.
    editRule(id, [&path](DisplayEventAction& r) { r.target = path.toStdString(); });
}

} // namespace vistrel
