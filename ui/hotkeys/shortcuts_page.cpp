/*
 * Lays out recorder rows in titled group boxes: the panel's own row with a note first, then a box
 * for each group in the action table. rebuild() throws the rows away and makes them again, at
 * construction and on a language change, while retellNote() rewrites only the note when the hot
 * keys change. rows_ and note_ point at widgets of the current build, so a pointer taken from the
 * getters should not be kept across a language change.
 */
#include "ui/hotkeys/shortcuts_page.hpp"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "services/hotkeys/hot_key_manager.hpp"
#include "services/language/app_locale.hpp"
#include "ui/common/section_style.hpp"
#include "ui/hotkeys/hot_key_recorder.hpp"

namespace vistrel {

DisplayShortcutsSections::DisplayShortcutsSections(HotKeyManager* manager, const HotKeyActions* actions,
                                                   QWidget* parent)
    : QWidget(parent), manager_(manager), actions_(actions) {
    setObjectName(QStringLiteral("shortcutsSections"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    rebuild();
    if (manager_) connect(manager_, &HotKeyManager::hotKeysChanged, this, &DisplayShortcutsSections::retellNote);
}

// Compares the rows one by one in page order. Null means no row has that key, as happens for every
// key when there is no manager.
HotKeyRecorderRow* DisplayShortcutsSections::row(const QString& key) const {
    for (auto* row : rows_)
        if (row->key() == key) return row;
    return nullptr;
}

void DisplayShortcutsSections::changeEvent(QEvent* event) {
    // Titles come from the action table in the language chosen now.
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

void DisplayShortcutsSections::rebuild() {
    clearLayout(layout_);
    // Emptied before the manager check, so the getters hold no pointers to the rows just cleared.
    rows_.clear();
    note_ = nullptr;
    if (!manager_) return;
    // The rows keep this callback after rebuild() returns, so it holds a copy of the table pointer
    // and no reference to a local.
    const auto ownerTitle = [actions = actions_](const QString& key) { return hotKeyTitle(actions, key); };
    const auto section = [this](const QString& title) {
        auto* box = new QGroupBox(title, this);
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto* rows = new QVBoxLayout(box);
        layout_->addWidget(box);
        return rows;
    };
    const auto addRow = [&](QVBoxLayout* rows, const QString& title, const QString& key) {
        // Made without a parent; adding it to the box's layout gives it one.
        auto* row = new HotKeyRecorderRow(title, key, *manager_, ownerTitle);
        rows->addWidget(row);
        rows_.push_back(row);
    };

    QVBoxLayout* panel = section(AppLocale::localized("Menu Bar Panel"));
    addRow(panel, AppLocale::localized("Open the menu bar panel"), HotKeyManager::kTogglePanel);
    note_ = secondaryLabel(QString(), true, this);
    note_->setObjectName(QStringLiteral("note"));
    panel->addWidget(note_);
    retellNote();

    if (!actions_) return;
    for (const HotKeyActions::Section& group : actions_->sections()) {
        QVBoxLayout* rows = section(group.title);
        for (const HotKeyActions::Action& action : group.actions) addRow(rows, action.title, action.key);
    }
}

void DisplayShortcutsSections::retellNote() {
    if (!note_ || !manager_) return;
    // Once a shortcut has keys, saying that none has would be wrong.
    note_->setText(manager_->hotKeys().empty()
                       ? AppLocale::localized("None of the shortcuts has keys until you record some. The ones below act "
                                              "on the display the pointer is on.")
                       : AppLocale::localized("The shortcuts below act on the display the pointer is on."));
}

} // namespace vistrel
