// Navigation state, the stored appearance, the login item and the updater.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "services/common/preferences.hpp"
#include "services/shell/login_item.hpp"
#include "services/shell/navigation_state.hpp"
#include "services/shell/theme_preference.hpp"
#include "services/shell/updater.hpp"
#include "tests/support/qt_application.hpp"

namespace vistrel {
namespace {

// The shared services below keep their files under XDG folders; point those at a
// throw-away folder before anything touches them.
class ShellServices : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The folder is static so that it outlives the
    // single tests: services shared by the process may go on using these paths. The variables are
    // set before the application object is made.
    static void SetUpTestSuite() {
        static QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
        test::coreApplication("test_services_shell");
    }
    // A fresh folder for each test, apart from the shared home, so files written by one test are
    // not seen by the next.
    QTemporaryDir dir;
};

TEST_F(ShellServices, NavigationNotifiesOnlyOnARealChange) {
    AppNavigationState state;
    QSignalSpy spy(&state, &AppNavigationState::sidebarSelectionChanged);
    EXPECT_FALSE(state.sidebarSelection().has_value());
    state.setSidebarSelection(SidebarSection::of(SidebarSection::Kind::settings));
    state.setSidebarSelection(SidebarSection::of(SidebarSection::Kind::settings));
    // The second, equal selection gave no signal.
    EXPECT_EQ(spy.count(), 1);
    state.setSidebarSelection(SidebarSection::display(QStringLiteral("0610-a050-00000001")));
    state.setSidebarSelection(SidebarSection::display(QStringLiteral("0610-a050-00000001")));
    EXPECT_EQ(spy.count(), 2);
    state.setSidebarSelection(SidebarSection::display(QStringLiteral("0610-a050-00000002")));
    // The kind is the same and only the key differs, which still counts as a change.
    EXPECT_EQ(spy.count(), 3);
    state.setSidebarSelection(std::nullopt);
    // Going back to no selection is a change as well.
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(ShellServices, SectionTitles) {
    // A display section carries a key but no name, so its title is empty and the caller has to
    // find one elsewhere.
    EXPECT_EQ(SidebarSection::display(QStringLiteral("k")).title(), QString());
    EXPECT_EQ(SidebarSection::of(SidebarSection::Kind::pictureInPicture).title(), QStringLiteral("Picture in Picture"));
    EXPECT_EQ(SidebarSection::of(SidebarSection::Kind::virtualScreens).title(), QStringLiteral("Virtual Screens"));
    // A display section's key takes part in equality; other sections have none.
    EXPECT_NE(SidebarSection::display(QStringLiteral("a")), SidebarSection::display(QStringLiteral("b")));
    // The stray key "x" is ignored in the comparison, because only display sections are told apart
    // by key.
    EXPECT_EQ((SidebarSection{SidebarSection::Kind::settings, QStringLiteral("x")}),
              SidebarSection::of(SidebarSection::Kind::settings));
}

TEST_F(ShellServices, ThemePreferenceReadsOnlyItsExactWords) {
    Preferences prefs(dir.path() + QStringLiteral("/prefs.conf"));
    // The file holds no value yet, which reads as system.
    EXPECT_EQ(storedThemePreference(prefs), ThemePreference::system);
    // The comparison is exact: "Dark" with a capital, an empty text and an unknown word all fall
    // back to system instead of failing.
    const std::vector<std::pair<QString, ThemePreference>> cases = {
        {QStringLiteral("dark"), ThemePreference::dark},   {QStringLiteral("light"), ThemePreference::light},
        {QStringLiteral("system"), ThemePreference::system}, {QStringLiteral("Dark"), ThemePreference::system},
        {QStringLiteral(""), ThemePreference::system},      {QStringLiteral("night"), ThemePreference::system},
    };
    for (const auto& [text, expected] : cases) {
        prefs.setValue(QStringLiteral("themePreference"), text);
        EXPECT_EQ(storedThemePreference(prefs), expected) << text.toStdString();
    }
    // Each value must survive being turned into text and back, or a saved choice would be lost at
    // the next start.
    for (auto t : {ThemePreference::system, ThemePreference::light, ThemePreference::dark}) {
        EXPECT_EQ(themePreferenceFromText(themePreferenceText(t)), t);
    }
}

TEST_F(ShellServices, AStartAtLoginIsRecognised) {
    // A fixed "now" makes the limits below exact to the second.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    const qint64 t = now.toSecsSinceEpoch();
    const QString me = QStringLiteral("ana");
    const QStringList plain{QStringLiteral("vistrel")};
    // Builds a list with one login record. The defaults describe a session that counts, so each
    // check changes only the part it is about.
    auto at = [&](qint64 login, QString line = QStringLiteral(":0"), QString user = QStringLiteral("ana")) {
        return std::vector<LoginRecord>{{std::move(line), std::move(user), login}};
    };
    // The autostart file's flag answers true whatever the login records say.
    EXPECT_TRUE(LoginItemManager::wasOpenedAtLogin(now, {QStringLiteral("vistrel"), QStringLiteral("--login-item")}, {}, me));
    // The login must be less than 120 seconds old: 119 passes and 120 does not.
    EXPECT_TRUE(LoginItemManager::wasOpenedAtLogin(now, plain, at(t - 119), me));
    EXPECT_FALSE(LoginItemManager::wasOpenedAtLogin(now, plain, at(t - 120), me));
    EXPECT_TRUE(LoginItemManager::wasOpenedAtLogin(now, plain, at(t + 30), me)); // a login "after" now
    EXPECT_FALSE(LoginItemManager::wasOpenedAtLogin(now, plain, {}, me));
    // Only the user's own graphical session counts, and the first such record decides.
    EXPECT_FALSE(LoginItemManager::wasOpenedAtLogin(now, plain, at(t - 5, QStringLiteral(":0"), QStringLiteral("bo")), me));
    // The user and the time would do here, but pts/3 is a terminal and not a graphical session.
    EXPECT_FALSE(LoginItemManager::wasOpenedAtLogin(now, plain, at(t - 5, QStringLiteral("pts/3")), me));
    EXPECT_TRUE(LoginItemManager::wasOpenedAtLogin(now, plain, at(t - 5, QStringLiteral("seat0")), me));
    EXPECT_TRUE(LoginItemManager::wasOpenedAtLogin(now, plain, at(t - 5, QStringLiteral("console")), me));
    // The second login is only 5 seconds old, but the first matching record, 4000 seconds old,
    // already answers no.
    const std::vector<LoginRecord> two{{QStringLiteral(":0"), me, t - 4000}, {QStringLiteral(":1"), me, t - 5}};
    EXPECT_FALSE(LoginItemManager::wasOpenedAtLogin(now, plain, two, me));
}

TEST_F(ShellServices, TheLoginItemIsAnAutostartFile) {
    // The autostart folder does not exist yet, so enable has to create it. The program path has a
    // space and quotes to test the quoting in the Exec line.
    LoginItemManager manager(dir.path() + QStringLiteral("/autostart"), QStringLiteral("/opt/my \"apps\"/vistrel"));
    EXPECT_EQ(manager.status(), LoginItemManager::Status::notRegistered);
    EXPECT_NO_THROW(manager.disable()); // nothing registered: nothing to do

    EXPECT_FALSE(manager.enable()); // no approval step on this platform
    EXPECT_EQ(manager.status(), LoginItemManager::Status::enabled);
    QFile file(manager.desktopFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The whole path stands in double quotes with its own quotes escaped by backslashes. The flag
    // stays outside them, so it arrives as a separate argument, the one wasOpenedAtLogin looks
    // for.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/my \\\"apps\\\"/vistrel\" --login-item\n"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // Enabling twice is harmless and gives the same answer as the first time.
    EXPECT_FALSE(manager.enable()); // already there

    manager.disable();
    EXPECT_EQ(manager.status(), LoginItemManager::Status::notRegistered);
    // Disabling deletes the file itself rather than marking it as off.
    EXPECT_FALSE(QFile::exists(manager.desktopFilePath()));
}

TEST_F(ShellServices, EnablingWhereNoFolderCanBeMadeThrows) {
    // An ordinary file stands where the parent folder would have to be. Making a folder below it
    // fails even for root, which a folder without write permission would not ensure.
    QFile blocker(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginItemManager manager(dir.path() + QStringLiteral("/file/autostart"), QStringLiteral("/usr/bin/vistrel"));
    // The failure comes as an exception, since the return value of enable already has another
    // meaning.
    EXPECT_THROW(manager.enable(), std::runtime_error);
}

TEST_F(ShellServices, TheUpdaterIsUnavailable) {
    AppUpdater updater;
    EXPECT_FALSE(updater.isAvailable());
    EXPECT_FALSE(updater.checkForUpdates());
    // An empty optional says there is no such setting here, which differs from a setting that is
    // off.
    EXPECT_FALSE(updater.automaticallyChecks().has_value());
    // The request is refused, and false tells the caller that it had no effect.
    EXPECT_FALSE(updater.setAutomaticallyChecks(true));
}

} // namespace
} // namespace vistrel
