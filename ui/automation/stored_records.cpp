/*
 * Joins record-editing sections to the signals that make them redraw, and remakes their controls
 * in a new language. A settings or display signal becomes a request on one shared redraw object,
 * which runs the section's refresh. A language change goes through the section's own build()
 * instead.
 */
#include "ui/automation/stored_records.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "services/displays/display_manager.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"

namespace vistrel {

void refreshOnRecordChanges(QWidget* section, SettingsViewModel& settings, DisplayManager& manager,
                            std::function<void()> refresh) {
    auto* whenShown = new RedrawWhenShown(section, std::move(refresh));
    const auto request = [whenShown] { whenShown->request(); };
    // The redraw object is also the context of these connections, so they end with it and no
    // signal can reach a destroyed one.
    QObject::connect(&settings, &SettingsViewModel::settingsChanged, whenShown, request);
    QObject::connect(&manager, &DisplayManager::displaysChanged, whenShown, request);
    QObject::connect(&manager, &DisplayManager::profilesChanged, whenShown, request);
}

QPushButton* addRecordButton(QVBoxLayout* rows, QWidget* parent, const QString& text, const char* objectName) {
    auto* add = new QPushButton(themedIcon("list-add", QStyle::SP_FileDialogNewFolder, parent), text, parent);
    add->setObjectName(QString::fromLatin1(objectName));
    auto* addRow = new QHBoxLayout();
    addRow->addWidget(add);
    addRow->addStretch(1);
    rows->addLayout(addRow);
    return add;
}

StoredRecordsSection::StoredRecordsSection(SettingsViewModel& settings, DisplayManager& manager, QWidget* parent)
    : QGroupBox(parent), settings_(settings), manager_(manager) {}

void StoredRecordsSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The old controls go first: build() makes a full set again, which would otherwise stand
        // beside them.
        clearLayout(layout());
        build();
    }
    QGroupBox::changeEvent(event);
}

} // namespace vistrel
