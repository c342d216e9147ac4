#pragma once
// The program's one live copy of the application settings. Loads once at start-up
// and writes every change through to the settings database at once.

#include <optional>

#include <QObject>

#include "core/records/app_settings.hpp"
#include "core/store/database.hpp"
#include "core/common/save_state.hpp"

namespace vistrel {

class SettingsViewModel : public QObject {
    Q_OBJECT
public:
    explicit SettingsViewModel(std::optional<AppDatabase> database, QObject* parent = nullptr);

    // Loads the stored settings the first time; later calls do nothing. Without a
    // database, or when the load fails, the settings are the defaults.
    void loadIfNeeded();

    bool isLoaded() const { return isLoaded_; }
    // True once the stored settings were read. Only then are changes written, so a
    // failed load never lets the defaults overwrite the stored rows.
    bool isPersisting() const { return loadSucceeded_; }

    const AppSettings& settings() const { return settings_; }
    // Stores the value; when it differs from the current one, tells observers
    // (settingsChanged) and, once loaded, writes the whole record. A failed write keeps
    // the value in memory (saveFailed() until a write goes through); the next change
    // writes the whole record again.
    void setSettings(const AppSettings& settings);
    // Changes a copy of the settings and assigns it: edit([](AppSettings& s) { s.displaysOSD = false; }).
    template <typename Edit>
    void edit(Edit&& change) {
        AppSettings copy = settings_;
        change(copy);
        setSettings(copy);
    }

    // Reads the stored record again (after something wrote the rows directly, such as
    // an archive import) and assigns it. Also a way out of a failed first load. False
    // when there is no database or the read fails; the settings then stay as they are.
    bool reload();

    // The latest write was refused (a full disk, a read-only folder): what the settings
    // hold now would be lost at quit.
    bool saveFailed() const { return saves_.failed(); }

signals:
    void settingsChanged();
    void saveFailedChanged();

private:
    void save();

    std::optional<AppDatabase> database_;
    bool isLoaded_ = false;
    bool loadSucceeded_ = false;
    AppSettings settings_ = AppSettings::defaults();
    SaveState saves_;
};

} // namespace vistrel
