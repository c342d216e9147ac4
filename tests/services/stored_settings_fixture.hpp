#pragma once
// What the service suites over a database start from: a throw-away runtime folder
// (XDG_RUNTIME_DIR) holding the preferences file, the safety service, and the settings in
// an in-memory database. A suite makes its Qt application before calling SetUp.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

#include "core/common/log.hpp"
#include "core/store/database.hpp"
#include "services/common/preferences.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel::test {

class StoredSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::Store::shared().setMirrorToStderr(false);
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.conf")));
        safety = std::make_unique<DisplaySafety>(*preferences);
        settings = std::make_unique<SettingsViewModel>(database);
        settings->loadIfNeeded();
    }

    QTemporaryDir dir;
    AppDatabase database = AppDatabase::inMemory();
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<DisplaySafety> safety;
    std::unique_ptr<SettingsViewModel> settings;
};

} // namespace vistrel::test
