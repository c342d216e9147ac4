#pragma once
// The "When Displays Change" section of the arrangement page: one row per stored display
// event rule (when, for which display, run which shortcut or open which file), a button
// that adds a rule, and the footer saying what can be started. Every edit is written into
// the settings' rule list at once; the runner reads that list at each event.
//
// Rows are rebuilt only when rules come or go or the displays change; otherwise they are
// updated in place, so typing a shortcut's name keeps the keyboard focus in its field.

#include <functional>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QString>
#include <QWidget>

#include "core/records/display_event_action.hpp"
#include "ui/automation/stored_records.hpp"
#include "ui/common/editor_list.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vistrel {

class DisplayManager;
class SettingsViewModel;

class EventActionRow : public QWidget {
    Q_OBJECT
public:
    using Edit = std::function<void(const Uuid&, const std::function<void(DisplayEventAction&)>&)>;

    EventActionRow(const DisplayEventAction& rule, DisplayManager& manager, Edit edit,
                   std::function<void(const Uuid&)> remove, std::function<void(const Uuid&)> choose,
                   QWidget* parent = nullptr);

    const Uuid& ruleId() const { return id_; }
    void refresh(const DisplayEventAction& rule);

    QComboBox* triggerPicker() const { return trigger_; }
    QComboBox* displayPicker() const { return display_; }
    QToolButton* removeButton() const { return remove_; }
    QComboBox* kindPicker() const { return kind_; }
    QLineEdit* shortcutField() const { return shortcut_; }
    QLabel* pathLabel() const { return path_; }
    QPushButton* chooseButton() const { return choose_; }
    // Says, under the field, that the typed shortcut name would be refused when the rule runs.
    QLabel* nameProblem() const { return nameProblem_; }

private:
    void retellName(DisplayEventAction::Kind kind, const QString& name);

    Uuid id_;
    DisplayManager& manager_;
    Edit edit_;
    QComboBox* trigger_ = nullptr;
    QComboBox* display_ = nullptr;
    QToolButton* remove_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLineEdit* shortcut_ = nullptr;
    QWidget* openRow_ = nullptr;
    QLabel* path_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* nameProblem_ = nullptr;
};

class EventActionsSection : public StoredRecordsSection {
    Q_OBJECT
public:
    // Asks for a file or an application; an empty text when the user cancelled.
    using Chooser = std::function<QString(QWidget* parent)>;

    // `chooser` empty: a modal file dialog that starts in the home folder and takes one
    // existing file. `shortcutsFolder`: where the shortcuts are, as the footer says.
    EventActionsSection(SettingsViewModel& settings, DisplayManager& manager, QString shortcutsFolder,
                        Chooser chooser = {}, QWidget* parent = nullptr);

    // "Add an Action": a rule for any display connecting that runs a shortcut not named yet.
    void addRule();
    void removeRule(const Uuid& id);
    // Asks for a file and makes its path the target of the rule `id`, if that rule is still
    // there; cancelling changes nothing.
    void choose(const Uuid& id);

    const std::vector<EventActionRow*>& rows() const { return rows_.editors(); }
    void refresh();

private:
    void build() override;
    void editRule(const Uuid& id, const std::function<void(DisplayEventAction&)>& change);
    std::vector<std::string> structure() const;

    QString shortcutsFolder_;
    Chooser chooser_;
    RebuiltEditors<DisplayEventAction, EventActionRow> rows_;
};

} // namespace vistrel
