#pragma once
// What the display groups editor and the "When Displays Change" editor share: each edits a
// list of records kept in the settings, a record named by its id, under an "Add …" button,
// and redraws when the settings or the displays change.

#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/records/uuid.hpp"
#include "services/settings/settings_view_model.hpp"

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

} // namespace vistrel
