// The Settings page on the sim machine: every control writes its setting, what hides and
// shows with the settings and grants, launch at login, the language switching live in the
// main window, the panic combination and the licences sheet.
// With VISTREL_SCREENSHOT_DIR set, the page is saved there as settings-page.png (and
// settings-page-vi.png).

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "os/permissions/sim_privacy_grants.hpp"
#include "services/language/app_locale.hpp"
#include "services/permissions/permissions.hpp"
#include "services/shell/login_item.hpp"
#include "services/shell/navigation_state.hpp"
#include "services/shell/updater.hpp"
#include "tests/services/tools/tools_fixture.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/settings/settings_sections.hpp"
#include "ui/shell/appearance.hpp"
#include "ui/shell/main_window.hpp"

using namespace vistrel;
using namespace vistrel::testing_tools;
using os::Grant;

namespace {

// Builds the settings page over simulated services and checks both directions: a control that is
// used changes the stored setting, and a change in settings, grants or displays reaches the
// controls. The fixture boots the machine, grants both permissions and bundles the services for
// the page. Tests find widgets by object name and compare what they show with the settings,
// preferences or files behind them. Changed grants need a permissions refresh before the page can
// follow, and visibility checks need the page to be shown first. The locale is shared by the
// process, so the fixture resets it after each test.
struct Widgets : ::testing::Environment {
    void SetUp() override { test::widgetApplication("test_ui_settings"); }
};
// GoogleTest takes ownership of the environment and runs its SetUp before the first test, so the
// application exists before a widget is made. The constant is there so that the registration runs
// during static initialisation.
const auto* const widgets = ::testing::AddGlobalTestEnvironment(new Widgets);

class SettingsPageTest : public ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        boot();
        // Both grants start as given, so a test about a missing permission has to take it away and
        // refresh.
        grants->setGranted(Grant::accessibility, true);
        grants->setGranted(Grant::screenRecording, true);
        permissions = std::make_unique<Permissions>(grants);
        loginItem = std::make_unique<LoginItemManager>(dir.filePath(QStringLiteral("autostart")), QStringLiteral("/usr/bin/vistrel"));
        AppLocale::usePreferences(preferences.get());
    }
    void TearDown() override {
        // These two are static state. Left alone, the preferences pointer would stay set after
        // this fixture is gone, and the Vietnamese locale chosen by one test would reach the next.
        AppLocale::usePreferences(nullptr);
        AppLocale::useSystemLocale(std::nullopt);
        ToolsTest::TearDown();
    }

    // Put together at each call, so a page made after loginItem has been replaced gets the new
    // manager.
    SettingsPageServices services() { return {*preferences, *settings, *loginItem, *permissions, updater, *manager}; }

    // The search goes through all descendants and matches type as well as name. A miss is recorded
    // with the name looked for; it has to be EXPECT, since ASSERT cannot be used in a function
    // that returns a value.
    template <typename T = QWidget>
    static T* child(const QWidget& w, const QString& name) {
        T* found = w.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // isVisible is also false while a parent is hidden, so the answer means something only after
    // the page has been shown.
    static bool shown(const QWidget& w, const char* name) { return child(w, QString::fromLatin1(name))->isVisible(); }

    // Shared with Permissions, so a test can change a grant behind its back and then call refresh,
    // as if the user had done it elsewhere.
    std::shared_ptr<os::sim::SimPrivacyGrants> grants = std::make_shared<os::sim::SimPrivacyGrants>();
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<LoginItemManager> loginItem;
    AppUpdater updater;
};

TEST_F(SettingsPageTest, EverySwitchWritesItsSettingAndFollowsChangesMadeElsewhere) {
    SettingsSections page(services());
    page.show();
    struct Case {
        const char* name;
        // A pointer to member lets one loop read and write whichever setting belongs to the named
        // check box.
        bool AppSettings::*field;
    };
    const Case cases[] = {
        {"displaysKeysEnabled", &AppSettings::displaysKeysEnabled}, {"displaysOSD", &AppSettings::displaysOSD},
        {"displaysRemember", &AppSettings::displaysRemember},       {"displaysPreferOverlay", &AppSettings::displaysPreferOverlay},
        {"displaysAdvanced", &AppSettings::displaysAdvanced},
    };
    for (const Case& c : cases) {
        auto* box = child<QCheckBox>(page, QString::fromLatin1(c.name));
        const bool before = settings->settings().*c.field;
        EXPECT_EQ(box->isChecked(), before) << c.name;
        // A check box takes clicks on its indicator and label only, and the layout may stretch it
        // well past them. The click therefore lands 4 pixels from the left edge at half height: at
        // (4, 10) for a box 20 pixels high.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        EXPECT_EQ(settings->settings().*c.field, !before) << c.name;
        // A change from elsewhere shows on the page.
        settings->edit([&](AppSettings& s) { s.*c.field = before; });
        // The edit also puts the setting back, so the next case starts from unchanged settings.
        EXPECT_EQ(box->isChecked(), before) << c.name;
    }
}

TEST_F(SettingsPageTest, KeyPickersShowWithTheKeysAndTheWarningFollowsTheGrant) {
    // Taken away and refreshed before the page is built, so the page starts without the grant. The
    // first checks then show that the warning needs the keys switched on as well, not just a
    // missing grant.
    grants->setGranted(Grant::accessibility, false);
    permissions->refresh();
    SettingsSections page(services());
    page.show();
    // Keys off: neither warning nor pickers.
    EXPECT_FALSE(shown(page, "accessibilityWarning"));
    EXPECT_FALSE(shown(page, "keyTarget"));
    EXPECT_FALSE(shown(page, "keyFixedDisplay"));

    settings->edit([](AppSettings& s) { s.displaysKeysEnabled = true; });
    EXPECT_TRUE(shown(page, "accessibilityWarning"));
    auto* target = child<QComboBox>(page, QStringLiteral("keyTarget"));
    EXPECT_TRUE(target->isVisible());
    EXPECT_EQ(target->currentText(), QStringLiteral("The display the pointer is on"));
    EXPECT_FALSE(shown(page, "keyFixedDisplay"));

    // The grant arrives while the page is open: the warning goes.
    grants->setGranted(Grant::accessibility, true);
    permissions->refresh();
    EXPECT_FALSE(shown(page, "accessibilityWarning"));

    // "One display" brings the display picker: every connected display by its shown name,
    // each storing its own key; a renamed display goes by its new name.
    target->setCurrentIndex(3);
    // Row 3 of the target picker stands for the fixed display. Setting the index from code is
    // enough to store it, unlike in the display picker below.
    EXPECT_EQ(settings->settings().displaysKeyTarget, DisplayKeyTarget::fixed);
    auto* fixed = child<QComboBox>(page, QStringLiteral("keyFixedDisplay"));
    EXPECT_TRUE(fixed->isVisible());
    const auto& displays = manager->displays();
    // The test renames and picks displays[1], so it needs at least two displays.
    ASSERT_GE(displays.size(), 2u);
    ASSERT_EQ(fixed->count(), static_cast<int>(displays.size()));
    EXPECT_EQ(fixed->currentIndex(), -1) << "the empty default selects nothing";
    manager->updateProfile(displays[1], [](DisplayProfile& p) { p.name = "Desk"; });
    // The profile's name wins over the system name. Row 0 was given no name and still shows
    // systemName.
    EXPECT_EQ(fixed->itemText(1), QStringLiteral("Desk"));
    EXPECT_EQ(fixed->itemText(0), QString::fromStdString(displays[0].systemName));
    fixed->setCurrentIndex(1);
    // Qt emits activated only when the user picks an entry, not for setCurrentIndex, so the signal
    // is sent by hand to stand for the user's choice.
    emit fixed->activated(1);
    EXPECT_EQ(settings->settings().displaysKeyFixedDisplay, displays[1].key);

    // Keys off again: the pickers hide and their values stay stored.
    settings->edit([](AppSettings& s) { s.displaysKeysEnabled = false; });
    EXPECT_FALSE(shown(page, "keyTarget"));
    EXPECT_EQ(settings->settings().displaysKeyTarget, DisplayKeyTarget::fixed);
}

TEST_F(SettingsPageTest, AHiddenPageDoesNoWorkAndCatchesUpOnceShown) {
    SettingsSections page(services());
    page.show();
    auto* osd = child<QCheckBox>(page, QStringLiteral("displaysOSD"));
    auto* fixed = child<QComboBox>(page, QStringLiteral("keyFixedDisplay"));
    const auto& displays = manager->displays();
    ASSERT_GE(displays.size(), 2u);
    // The display picker is filled again only when its entries change: an open list stays.
    int emptied = 0;
    // Clearing a combo box removes its model's rows, so a refill with the very same entries would
    // still be counted here.
    QObject::connect(fixed->model(), &QAbstractItemModel::rowsRemoved, [&] { ++emptied; });
    settings->edit([](AppSettings& s) { s.displaysRemember = !s.displaysRemember; });
    // The edit touches an unrelated setting and the refresh finds the same displays, so neither is
    // a reason to refill the picker.
    manager->refresh();
    EXPECT_EQ(emptied, 0);

    page.hide();
    const bool before = osd->isChecked();
    settings->edit([](AppSettings& s) { s.displaysOSD = !s.displaysOSD; });
    // Two different sources change while the page is hidden, the settings and the display
    // registry, so the catching up is checked for both.
    manager->updateProfile(displays[1], [](DisplayProfile& p) { p.name = "Desk"; });
    EXPECT_EQ(osd->isChecked(), before) << "nothing done while hidden";
    EXPECT_NE(fixed->itemText(1), QStringLiteral("Desk"));

    page.show();
    // No events are processed between show and these checks, so the page has to catch up during
    // show itself.
    EXPECT_NE(osd->isChecked(), before);
    EXPECT_EQ(fixed->itemText(1), QStringLiteral("Desk"));
}

TEST_F(SettingsPageTest, LaunchAtLoginShowsTheRealStatusAndTheError) {
    // Held by pointer so that the test can replace the page and see what a new one reads from the
    // login item.
    auto page = std::make_unique<SettingsSections>(services());
    page->show();
    auto* launch = child<QCheckBox>(*page, QStringLiteral("launchAtLogin"));
    EXPECT_FALSE(launch->isChecked());
    launch->click();
    EXPECT_TRUE(launch->isChecked());
    EXPECT_TRUE(QFile::exists(loginItem->desktopFilePath()));
    EXPECT_FALSE(shown(*page, "loginError"));
    EXPECT_FALSE(shown(*page, "loginApproval"));
    // A fresh page reads the status again.
    page = std::make_unique<SettingsSections>(services());
    page->show();
    // The earlier pointer belonged to the page just destroyed, so the check box has to be looked
    // up again.
    launch = child<QCheckBox>(*page, QStringLiteral("launchAtLogin"));
    EXPECT_TRUE(launch->isChecked());
    launch->click();
    EXPECT_FALSE(launch->isChecked());
    EXPECT_FALSE(QFile::exists(loginItem->desktopFilePath()));

    // The autostart folder cannot be made (a file stands there): the reason in red, the
    // switch back at the real status.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    // A folder cannot be made below a regular file, so the path blocked/autostart fails whatever
    // rights the test runs with.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    loginItem = std::make_unique<LoginItemManager>(blocker.fileName() + QStringLiteral("/autostart"), QStringLiteral("/usr/bin/vistrel"));
    page = std::make_unique<SettingsSections>(services());
    page->show();
    launch = child<QCheckBox>(*page, QStringLiteral("launchAtLogin"));
    launch->click();
    // The click alone would leave the box checked. It must go back to unchecked, because no launch
    // entry could be written.
    EXPECT_FALSE(launch->isChecked());
    EXPECT_TRUE(shown(*page, "loginError"));
    EXPECT_FALSE(child<QLabel>(*page, QStringLiteral("loginError"))->text().isEmpty());
}

TEST_F(SettingsPageTest, ThemeAndLanguagePickers) {
    // An unknown stored language shows the system's: Vietnamese here.
    preferences->setValue(AppLocale::kPreferenceKey, QStringLiteral("fr"));
    preferences->setValue(QString::fromLatin1(kThemePreferenceKey), QStringLiteral("sepia"));
    // Replaces the machine's own locale, so the fallback from the unknown "fr" gives the same
    // result wherever the test runs.
    AppLocale::useSystemLocale(QLocale(QLocale::Vietnamese));
    SettingsSections page(services());
    EXPECT_TRUE(child<QPushButton>(page, QStringLiteral("language.vi"))->isChecked());
    EXPECT_FALSE(child<QPushButton>(page, QStringLiteral("language.en"))->isChecked());
    EXPECT_EQ(preferences->string(AppLocale::kPreferenceKey), QStringLiteral("fr")) << "nothing written until chosen";
    // An unknown theme selects no segment.
    for (const char* name : {"theme.system", "theme.light", "theme.dark"})
        EXPECT_FALSE(child<QPushButton>(page, QString::fromLatin1(name))->isChecked()) << name;
    // The language labels read as written.
    EXPECT_EQ(child<QPushButton>(page, QStringLiteral("language.vi"))->text(), QStringLiteral("VI"));

    child<QPushButton>(page, QStringLiteral("theme.dark"))->click();
    EXPECT_EQ(preferences->string(QString::fromLatin1(kThemePreferenceKey)), QStringLiteral("dark"));
    // Looks at the application's palette and not only at the stored word, so a choice that is
    // saved but not applied fails here.
    EXPECT_EQ(qApp->palette().color(QPalette::Window), paletteFor(ThemePreference::dark, std::nullopt).color(QPalette::Window));
    child<QPushButton>(page, QStringLiteral("theme.system"))->click();
    EXPECT_EQ(preferences->string(QString::fromLatin1(kThemePreferenceKey)), QStringLiteral("system"));
    child<QPushButton>(page, QStringLiteral("language.en"))->click();
    EXPECT_EQ(preferences->string(AppLocale::kPreferenceKey), QStringLiteral("en"));
}

// Gives an empty string when the page or the box is missing, so the comparison in the test fails
// with a readable message instead of following a null pointer.
QString groupTitle(QWidget* page, const char* name) {
    auto* box = page ? page->findChild<QGroupBox*>(QString::fromLatin1(name)) : nullptr;
    return box ? box->title() : QString();
}

TEST_F(SettingsPageTest, ChoosingALanguageRedrawsTheWindowInItAtOnce) {
    preferences->setValue(AppLocale::kPreferenceKey, QStringLiteral("en"));
    // The language is stored before this call, and both come before the window is built, so the
    // first title is English whatever the machine's locale.
    AppLocale::follow();
    AppNavigationState navigation;
    // Selected before the window exists, so the settings page is the one it opens with.
    navigation.setSidebarSelection(SidebarSection::of(SidebarSection::Kind::settings));
    MainWindow window(navigation);
    // Makes a new page at each call and returns null for other sections. The scroll area owns the
    // settings page set on it.
    window.setPageFactory([this](const SidebarSection& section) -> QWidget* {
        if (section.kind != SidebarSection::Kind::settings) return nullptr;
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(new SettingsSections(services()));
        return scroll;
    });
    window.resize(900, 1000);
    window.show();
    EXPECT_EQ(groupTitle(window.currentPage(), "appearanceSection"), QStringLiteral("Appearance"));

    // The page is asked for again at each use and not kept in a variable, since a change of
    // language may put a new one in its place.
    window.currentPage()->findChild<QPushButton*>(QStringLiteral("language.vi"))->click();
    QApplication::processEvents();
    EXPECT_EQ(preferences->string(AppLocale::kPreferenceKey), QStringLiteral("vi"));
    const QString vietnamese = AppLocale::localized("Appearance", AppLocale::vi);
    // If the lookup fell back to the English text, the title check that follows would pass without
    // a translation, so this rules that out first.
    EXPECT_NE(vietnamese, QStringLiteral("Appearance"));
    EXPECT_EQ(groupTitle(window.currentPage(), "appearanceSection"), vietnamese);
    EXPECT_TRUE(window.currentPage()->findChild<QPushButton*>(QStringLiteral("language.vi"))->isChecked());
    QApplication::processEvents(); // the scroll area settles its bars
    if (const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR"); !shots.isEmpty())
        window.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("settings-page-vi.png")));

    // The way back is tested too, and it leaves the window in English for the second picture.
    window.currentPage()->findChild<QPushButton*>(QStringLiteral("language.en"))->click();
    QApplication::processEvents();
    EXPECT_EQ(groupTitle(window.currentPage(), "appearanceSection"), QStringLiteral("Appearance"));
    QApplication::processEvents(); // the scroll area settles its bars
    if (const QByteArray shots = qgetenv("VISTREL_SCREENSHOT_DIR"); !shots.isEmpty())
        window.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("settings-page.png")));
}

TEST_F(SettingsPageTest, PermissionRowsPanicKeysUpdatesAndLicences) {
    grants->setGranted(Grant::screenRecording, false);
    // A request is counted but not granted, so the click on the allow button cannot turn the row
    // by itself.
    grants->setGrantOnRequest(Grant::screenRecording, false);
    permissions->refresh();
    SettingsSections page(services());
    page.show();
    // Both rows use the child names "allowed" and "allow", so the search has to start from the
    // row; from the page it could find the other row's widget.
    auto* accessibility = child(page, QStringLiteral("permission.accessibility"));
    auto* screen = child(page, QStringLiteral("permission.screenRecording"));
    EXPECT_TRUE(child(*accessibility, QStringLiteral("allowed"))->isVisible());
    EXPECT_FALSE(child(*accessibility, QStringLiteral("allow"))->isVisible());
    EXPECT_FALSE(child(*screen, QStringLiteral("allowed"))->isVisible());
    auto* allow = child<QPushButton>(*screen, QStringLiteral("allow"));
    ASSERT_TRUE(allow->isVisible());
    allow->click();
    EXPECT_EQ(grants->requestCount(Grant::screenRecording), 1);
    // The user grants it elsewhere; the checker's next reading turns the row.
    grants->setGranted(Grant::screenRecording, true);
    permissions->refresh();
    EXPECT_TRUE(child(*screen, QStringLiteral("allowed"))->isVisible());
    // This is the same button object as before the refresh: the row changes in place, and the
    // pointer stays good.
    EXPECT_FALSE(allow->isVisible());

    EXPECT_EQ(child<QLabel>(page, QStringLiteral("panicKeys"))->text(), QStringLiteral("Ctrl+Alt+Super+Esc"));
    // No updater of its own: no Updates section.
    EXPECT_EQ(page.findChild<QGroupBox*>(QStringLiteral("updatesSection")), nullptr);

    // The notices name the libraries really linked; Return closes the sheet, which shows the
    // same text again.
    const QString& notices = SettingsSections::thirdPartyNotices();
    for (const char* name : {"Qt 6", "SQLiteCpp", "nlohmann-json", "{fmt}", "libplist", "QtKeychain", "SQLite"})
        EXPECT_TRUE(notices.contains(QString::fromLatin1(name))) << name;
    // Comparing addresses shows that the text is handed out by reference to one string and not
    // made again for each caller.
    EXPECT_EQ(&SettingsSections::thirdPartyNotices(), &notices);
    child<QPushButton>(page, QStringLiteral("showLicenses"))->click();
    QDialog* sheet = page.licensesSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(620, 480));
    EXPECT_EQ(child<QPlainTextEdit>(*sheet, QStringLiteral("notices"))->toPlainText(), notices);
    QTest::keyClick(sheet, Qt::Key_Return);
    // No event loop is running here, so the deletion of the closed sheet has to be delivered by
    // hand before licensesSheet can be expected to return null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.licensesSheet(), nullptr);

    // Escape closes it too, also while the notices text has the focus.
    child<QPushButton>(page, QStringLiteral("showLicenses"))->click();
    sheet = page.licensesSheet();
    ASSERT_NE(sheet, nullptr);
    QApplication::setActiveWindow(sheet);
    // The keyboard focus set below needs an active window, and activation may take a moment on a
    // real window system.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    auto* text = child<QPlainTextEdit>(*sheet, QStringLiteral("notices"));
    text->setFocus();
    // Sent to the text widget and not to the sheet, so the key must get past the editor to close
    // the dialog.
    QTest::keyClick(text, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.licensesSheet(), nullptr);
}

} // namespace
