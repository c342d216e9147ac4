#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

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

// Whatever the umask, the preferences file and the folder made for it are the user's alone;
// a file an earlier version left readable by others is narrowed at the next write.
TEST(Preferences, TheFileIsPrivateWhateverTheUmask) {
    test::coreApplication("test_services_common");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config/com.qelvora.vistrel"));
    const QString path = folder + QStringLiteral("/preferences.conf");
    const mode_t previous = ::umask(0);
    {
        Preferences preferences(path);
        preferences.setValue(QStringLiteral("themePreference"), QStringLiteral("dark"));
    }
    struct stat file {};
    struct stat made {};
    const bool fileThere = ::stat(path.toLocal8Bit().constData(), &file) == 0;
    const bool folderThere = ::stat(folder.toLocal8Bit().constData(), &made) == 0;

    // An old file open to everybody.
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0666), 0);
    {
        Preferences preferences(path);
        preferences.setValue(QStringLiteral("themePreference"), QStringLiteral("light"));
    }
    struct stat narrowed {};
    const bool narrowedThere = ::stat(path.toLocal8Bit().constData(), &narrowed) == 0;
    ::umask(previous);

    ASSERT_TRUE(fileThere && folderThere && narrowedThere);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    EXPECT_EQ(narrowed.st_mode & 0777, 0600u);
    EXPECT_EQ(Preferences(path).string(QStringLiteral("themePreference")), QStringLiteral("light"));
}
