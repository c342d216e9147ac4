#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/common/log.hpp"
#include "services/common/preferences.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;

// A file that cannot be written (here a folder stands where it goes, which stops root as
// well as anyone) is known, the values stay for the run, and the next write after the way
// is clear stores every one of them.
TEST(Preferences, AWriteTheFileRefusesIsKnownUntilOneGoesThrough) {
    test::coreApplication("test_services_common");
    log::Store::shared().setMirrorToStderr(false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    ASSERT_TRUE(QDir().mkdir(path));
    Preferences preferences(path);
    QSignalSpy notices(&preferences, &Preferences::saveFailedChanged);
    const auto since = log::Store::shared().lastSequence();

    preferences.setValue(QStringLiteral("hotkey.panel.keyCode"), 11);
    preferences.setValue(QStringLiteral("hotkey.panel.modifiers"), 4352);
    EXPECT_TRUE(preferences.saveFailed());
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(preferences.value(QStringLiteral("hotkey.panel.keyCode")).toInt(), 11) << "kept for the run";
    bool logged = false;
    for (const auto& e : log::Store::shared().since(since))
        logged = logged || e.message.rfind("preferences not saved: ", 0) == 0;
    EXPECT_TRUE(logged);

    ASSERT_TRUE(QDir(path).removeRecursively());
    preferences.remove(QStringLiteral("hotkey.panel.modifiers"));
    EXPECT_FALSE(preferences.saveFailed());
    EXPECT_EQ(notices.count(), 2);
    Preferences again(path);
    EXPECT_EQ(again.value(QStringLiteral("hotkey.panel.keyCode")).toInt(), 11);
    EXPECT_FALSE(again.contains(QStringLiteral("hotkey.panel.modifiers")));
}
