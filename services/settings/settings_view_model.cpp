/*
 * Holds the settings record in memory and sends each differing value out in two steps: a signal to
 * observers, then a write of the whole record. Two flags gate the write: isLoaded_ holds it back
 * during the first load, and loadSucceeded_ holds it back until a read of the stored rows has
 * worked.
 */
#include "services/settings/settings_view_model.hpp"

#include "core/common/log.hpp"
#include "core/store/settings_repository.hpp"
#include "services/settings/database_location.hpp"

namespace vistrel {

SettingsViewModel::SettingsViewModel(std::optional<AppDatabase> database, QObject* parent)
    : QObject(parent), database_(std::move(database)) {}

void SettingsViewModel::loadIfNeeded() {
    if (isLoaded_) return;
    AppSettings loaded = AppSettings::defaults();
    if (database_) {
        try {
            loaded = SettingsRepository(database_->dbQueue()).load();
            loadSucceeded_ = true;
        } catch (const std::exception& e) {
            log::error("settings could not be read, using defaults and not storing changes: %s", e.what());
        }
    }
    setSettings(loaded); // not saved: not loaded yet
    isLoaded_ = true;
}

bool SettingsViewModel::reload() {
    if (!database_) return false;
    AppSettings loaded;
    try {
        loaded = SettingsRepository(database_->dbQueue()).load();
    } catch (const std::exception& e) {
        log::error("settings could not be read: %s", e.what());
        return false;
    }
    // Set before the assignment: when isLoaded_ is already true, setSettings also writes a
    // differing record back, and save() needs this flag to let it through.
    loadSucceeded_ = true;
    setSettings(loaded);
    isLoaded_ = true;
    return true;
}

void SettingsViewModel::setSettings(const AppSettings& settings) {
    if (settings == settings_) return;
    // In place before the signal, because an observer may call setSettings from its slot; the
    // inner call then finds the new value to compare with.
    settings_ = settings;
    emit settingsChanged();
    if (isLoaded_) save();
}

void SettingsViewModel::save() {
    if (!database_ || !loadSucceeded_) return;
    // The current value, which an observer may have changed again meanwhile.
    if (saves_.attempt("settings", [this] { SettingsRepository(database_->dbQueue()).update(settings_); }).changed)
        emit saveFailedChanged();
}

} // namespace vistrel
