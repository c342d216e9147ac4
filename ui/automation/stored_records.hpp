#pragma once
// What the display groups editor and the "When Displays Change" editor share: each edits a
// list of records kept in the settings, a record named by its id, under an "Add …" button,
// redraws when the settings or the displays change, and makes its controls again in a new
// language.

#include <QGroupBox>
#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/records/uuid.hpp"
#include "services/settings/settings_view_model.hpp"

class QEvent;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vistrel {

class DisplayManager;

// Changes the record `id` of the list `list`; nothing when it has gone.
template <typename Record>
void editStoredRecord(SettingsViewModel& settings, std::vector<Record> AppSettings::*list, const Uuid& id,
                      const std::function<void(Record&)>& change) {
    settings.edit([&](AppSettings& s) {
        for (Record& record : s.*list)
            if (record.id == id) change(record);
    });
}

template <typename Record>
void removeStoredRecord(SettingsViewModel& settings, std::vector<Record> AppSettings::*list, const Uuid& id) {
    settings.edit([&](AppSettings& s) { std::erase_if(s.*list, [&id](const Record& r) { return r.id == id; }); });
}

// Runs `refresh` when the settings, the displays or their profiles change. Off screen the
// section only notes it is behind, and catches up once when shown.
void refreshOnRecordChanges(QWidget* section, SettingsViewModel& settings, DisplayManager& manager,
                            std::function<void()> refresh);

// The "Add …" button, on a row of its own at the end of `rows`.
QPushButton* addRecordButton(QVBoxLayout* rows, QWidget* parent, const QString& text, const char* objectName);

// The section around such a list: the settings and the registry it reads and its "Add …"
// button; its controls are made by build(), again after a language change.
class StoredRecordsSection : public QGroupBox {
    Q_OBJECT
public:
    QPushButton* addButton() const { return add_; }

protected:
    StoredRecordsSection(SettingsViewModel& settings, DisplayManager& manager, QWidget* parent);
    virtual void build() = 0;
    void changeEvent(QEvent* event) override;

    SettingsViewModel& settings_;
    DisplayManager& manager_;
    QPushButton* add_ = nullptr;
};

} // namespace vistrel
