// The "More Resolutions" and "Settings and Diagnostics" sections on the sim machine.
// With VISTREL_SCREENSHOT_DIR set, the sections are also saved there as scaling-section.png
// and settings-import-message.png (what an import says it brought).

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "services/language/app_locale.hpp"
#include "core/common/log.hpp"
#include "services/brightness/brightness_reading.hpp"
#include "services/shell/log_model.hpp"
#include "services/tools/display_diagnostics.hpp"
#include "services/tools/override_installer.hpp"
#include "services/tools/settings_archive.hpp"
#include "tests/services/tools/tools_fixture.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/tools/scaling_section.hpp"
#include "ui/shell/log_window.hpp"
#include "ui/tools/settings_diagnostics_section.hpp"

using namespace vistrel;
using namespace vistrel::testing_tools;
using Scaled = ScaledResolutions::Size;

namespace {

// Qt needs its application object before the first QWidget is constructed. GoogleTest runs a
// global environment's SetUp once, before the first test, so the tests below can build widgets
// straight away.
struct Widgets : ::testing::Environment {
    void SetUp() override { test::widgetApplication("test_ui_tools"); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the Widgets object, so it must not be deleted here.
const auto* const widgets = ::testing::AddGlobalTestEnvironment(new Widgets);

class ScalingSectionTest : public ToolsTest {
protected:
    // boot() has to come first, because the installer is built from the backend, modes and
    // database that belong to the booted machine. The rig is taken by value, so a test can go on
    // changing its own copy and boot again. A second call destroys the previous installer, and
    // with it whatever a section built on that one still refers to.
    void bootInstaller(os::sim::Rig rig = os::sim::defaultRig()) {
        boot(std::move(rig));
        installer = std::make_unique<OverrideInstaller>(backend, *modes, DisplayStore(database.dbQueue()));
    }
    template <typename T>
    static T* child(const QWidget& w, const char* name) {
        // A wrong object name is reported together with the name looked for. It is an EXPECT
        // because GoogleTest's ASSERT macros can't be used in a function that returns a value.
        T* found = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString text(const QWidget& w, const char* name) { return child<QLabel>(w, name)->text(); }
    // isVisible() is true only when the parents are shown too, so a test has to call show() on the
    // section before it asks this.
    static bool shown(const QWidget& w, const char* name) { return child<QWidget>(w, name)->isVisible(); }

    // Null until bootInstaller() runs. The sections get it by reference, and as a fixture member
    // it outlives the sections a test body creates.
    std::unique_ptr<OverrideInstaller> installer;
};

TEST_F(ScalingSectionTest, TheListToAddFollowsTheTypedSizes) {
    auto rig = os::sim::defaultRig();
    // Index 2 is display 3. Both mode lists carry the native flag, so it is cleared in both.
    // Without a native mode no sizes are generated, which leaves the typed ones as the only source
    // for the list.
    for (auto& m : rig.displays[2].modes) m.isNative = false; // display 3: no native mode
    for (auto& m : rig.displays[2].publicModes) m.isNative = false;
    bootInstaller(rig);
    ScalingSection section(display(3), *installer);
    section.show();
    EXPECT_EQ(section.title(), QStringLiteral("More Resolutions"));
    // Nothing is generated and nothing is typed yet, so the list is hidden and there is nothing to
    // install.
    EXPECT_FALSE(shown(section, "toAdd"));
    EXPECT_FALSE(child<QPushButton>(section, "install")->isEnabled());

    auto* field = child<QLineEdit>(section, "extraSizes");
    EXPECT_EQ(field->placeholderText(), QStringLiteral("1600x1000, 2048x1280"));
    // The keys arrive one at a time, so the section also sees unfinished texts such as "1600x" on
    // the way. The setText() calls further down change the whole text in one step.
    QTest::keyClicks(field, QStringLiteral("1600x1000"));
    EXPECT_TRUE(shown(section, "toAdd"));
    EXPECT_EQ(text(section, "toAdd"), QString::fromUtf8("1 size: 1600 × 1000"));
    EXPECT_TRUE(child<QPushButton>(section, "install")->isEnabled());

    // Generated sizes come first; a typed one equal to a generated one adds nothing.
    ScalingSection external(display(2), *installer); // 3840 × 2160, ceiling 6144: 1280 × 720 … 3072 × 1728
    // This section is never shown: its label texts can be read all the same, only visibility
    // checks would need show().
    child<QLineEdit>(external, "extraSizes")->setText(QStringLiteral("3072x1728"));
    EXPECT_EQ(text(external, "toAdd"), QString::fromUtf8("24 sizes, from 1280 × 720 to 3072 × 1728"));
    child<QLineEdit>(external, "extraSizes")->setText(QStringLiteral("3072x1728, 1600x1000; 2147483648x1000"));
    // Of the three entries, 3072x1728 is already generated, 1600x1000 is new, and 2147483648 is
    // one more than a signed 32-bit integer holds and is left out: 24 + 1 = 25. The comma and the
    // semicolon both separate entries. The text names the first and the last size in list order,
    // so it ends with the typed 1600 × 1000 although 3072 × 1728 is larger.
    EXPECT_EQ(text(external, "toAdd"), QString::fromUtf8("25 sizes, from 1280 × 720 to 1600 × 1000"));
}

// One section goes through a refused install, an install, a removal, a removal with nothing left
// and a change of display. Each step starts from the state the one before it left, so the steps
// can't be reordered.
TEST_F(ScalingSectionTest, StatusButtonsAndMessages) {
    bootInstaller();
    const DisplayInfo external = display(2);
    ScalingSection section(external, *installer);
    section.show();
    EXPECT_FALSE(shown(section, "status"));
    EXPECT_FALSE(shown(section, "remove"));
    EXPECT_EQ(child<QPushButton>(section, "install")->text(), QString::fromUtf8("Install…"));

    // Cancelled prompt: nothing installed, the status stays.
    machine->setPrivilegedApproves(false);
    // QTest::mouseClick runs the click handler before it returns, so the outcome can be checked on
    // the next line without waiting.
    QTest::mouseClick(child<QPushButton>(section, "install"), Qt::LeftButton);
    EXPECT_EQ(text(section, "message"), QStringLiteral("Nothing was installed."));
    EXPECT_FALSE(section.status().installed);
    // The refusal stays in force on the machine until it is changed, so without this the next
    // click would be turned down as well.
    machine->setPrivilegedApproves(true);

    QTest::mouseClick(child<QPushButton>(section, "install"), Qt::LeftButton);
    EXPECT_EQ(text(section, "message"),
              QStringLiteral("Installed. Unplug the display and plug it back in, or restart the computer, to see the new "
                             "resolutions."));
    // The same 24 generated sizes that display 2 gives in the test above, as nothing is typed
    // here.
    EXPECT_EQ(text(section, "status"), QStringLiteral("Installed: 24 sizes in the file."));
    EXPECT_TRUE(shown(section, "remove"));
    EXPECT_EQ(child<QPushButton>(section, "install")->text(), QString::fromUtf8("Install Again…"));

    // The picture is taken between installing and removing, while the status line and the Remove
    // button are both visible.
    if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        section.resize(560, section.sizeHint().height());
        EXPECT_TRUE(section.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/scaling-section.png")));
    }

    QTest::mouseClick(child<QPushButton>(section, "remove"), Qt::LeftButton);
    EXPECT_EQ(text(section, "message"), QStringLiteral("Removed. The resolutions go after a restart."));
    EXPECT_FALSE(shown(section, "remove"));
    // The button is hidden by now, so the method is called directly.
    section.remove(); // nothing of the program's is left to remove
    EXPECT_EQ(text(section, "message"), QStringLiteral("Nothing was changed."));

    // Another tool's file on the built-in panel's model; the page switches to that display.
    const DisplayInfo panel = display(1);
    const auto theirs = ScaledResolutions::propertyList(std::nullopt, panel.identity.vendor, panel.identity.product, "X",
                                                        std::vector<Scaled>{{1280, 800}});
    // The file goes straight to the path the installer uses, without install() having run for this
    // panel. That is why the section takes it for another tool's and offers no removal.
    write(installer->path(panel), *theirs);
    section.setDisplay(panel);
    EXPECT_EQ(text(section, "status"),
              QStringLiteral("Another tool's file is installed for this display. Vistrel adds to it and can put it back."));
    EXPECT_FALSE(shown(section, "remove"));
    EXPECT_EQ(child<QPushButton>(section, "install")->text(), QString::fromUtf8("Install…"));
    EXPECT_EQ(text(section, "message"), QStringLiteral("Nothing was changed.")) << "the message stays";
    // The built-in panel can't be unplugged, so its message speaks only of a restart, unlike the
    // one for the external display above.
    section.install();
    EXPECT_EQ(text(section, "message"), QStringLiteral("Installed. Restart the computer to see the new resolutions."));
}

TEST_F(ScalingSectionTest, ShownOnlyWhereOverrideFilesAreReadAndForRealDisplays) {
    auto rig = os::sim::defaultRig();
    bootInstaller(rig);
    DisplayInfo d = display(2);
    EXPECT_TRUE(ScalingSection::shows(d, *installer));
    // Only the kind changes on a copy of a display that was accepted just before, so the kind
    // alone causes the refusal.
    for (DisplayKind kind : {DisplayKind::airPlay, DisplayKind::sidecar, DisplayKind::virtualDisplay}) {
        d.kind = kind;
        EXPECT_FALSE(ScalingSection::shows(d, *installer));
    }
    // The local rig is unchanged by the first boot. The second boot differs from it only in this
    // switch, and display 2 has its real kind again, so the refusal comes from the machine and not
    // from the display.
    rig.overrideFiles = false;
    bootInstaller(rig);
    EXPECT_FALSE(ScalingSection::shows(display(2), *installer));
}

class SettingsDiagnosticsTest : public ToolsTest {};

// What the brightness service tells, fixed for the report.
class FixedBrightness final : public BrightnessReading {
public:
    BrightnessMethod method(const DisplayInfo& d) const override {
        return d.hasAppleBrightness ? BrightnessMethod::apple : BrightnessMethod::ddc;
    }
    // The answers depend only on the display's own flag and never change between calls. The test
    // below relies on that when it builds the report a second time to compare it.
    double value(const DisplayInfo& d) const override { return d.hasAppleBrightness ? 0.7 : 0.5; }
    bool gammaHasNoEffect() const override { return false; }
};

TEST_F(SettingsDiagnosticsTest, ButtonsWriteAndReadFilesWithTheirOutcome) {
    QTemporaryDir files;
    boot();
    const FixedBrightness brightness;
    const DisplayDiagnostics diagnostics(*manager, *modes, *connection, brightness, *ddc);
    LogModel logModel(log::Store::shared());
    LogWindowController logWindow(logModel);
    settings->edit([](AppSettings& s) { s.displaysHTTPPort = 56001; });
    // The section receives the addresses of the diagnostics and the log window. Locals are
    // destroyed in reverse order, so declaring it last makes it go first.
    SettingsDiagnosticsSection section(database, settings.get(), &diagnostics, &logWindow);
    section.show();
    EXPECT_EQ(section.title(), QStringLiteral("Settings and Diagnostics"));

    const QString exported = files.filePath(QStringLiteral("Vistrel Displays.json"));
    section.exportTo(exported);
    EXPECT_EQ(section.messageKey(), QStringLiteral("Exported."));
    // Exporting doesn't create missing folders; the write fails and the section says so.
    section.exportTo(files.filePath(QStringLiteral("missing/folder/x.json")));
    EXPECT_EQ(section.messageKey(), QStringLiteral("The file could not be written."));

    // The stored port now differs from the exported 56001, so finding 56001 after the import shows
    // that it came from the file.
    settings->edit([](AppSettings& s) { s.displaysHTTPPort = 1234; });
    section.importFrom(exported);
    EXPECT_EQ(section.messageKey(), QStringLiteral("Imported. Quit and reopen Vistrel to use everything in it."));
    EXPECT_EQ(settings->settings().displaysHTTPPort, 56001);
    section.importFrom(files.filePath(QStringLiteral("no such file.json")));
    EXPECT_EQ(section.messageKey(), QStringLiteral("The file could not be read."));
    QFile other(files.filePath(QStringLiteral("other.json")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // Well-formed JSON with a foreign format name, so it is the name that gets the file refused
    // and not its syntax.
    other.write(R"({"format": "something-else"})");
    // QFile buffers what is written; closing it puts the text on disk before the import opens the
    // same path.
    other.close();
    section.importFrom(other.fileName());
    EXPECT_EQ(section.messageKey(), QStringLiteral("That file isn't a Vistrel display export."));
    // Larger than any export: refused by its size, before it is read (a sparse file costs
    // nothing to make).
    QFile huge(files.filePath(QStringLiteral("huge.json")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest size that has to be refused.
    ASSERT_TRUE(huge.resize(static_cast<qint64>(DisplaySettingsArchive::kMaxBytes) + 1));
    huge.close();
    section.importFrom(huge.fileName());
    EXPECT_EQ(section.messageKey(), QStringLiteral("That file is larger than a Vistrel display export can be (8 MB)."));

    const QString report = files.filePath(QStringLiteral("Vistrel Displays Report.txt"));
    section.saveReportTo(report);
    EXPECT_EQ(section.messageKey(), QStringLiteral("Saved."));
    QFile saved(report);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The report is generated again for this comparison, byte for byte, so nothing that goes into
    // it may change between saving and here.
    EXPECT_EQ(saved.readAll().toStdString(), diagnostics.report());
    section.saveReportTo(files.filePath(QStringLiteral("missing/r.txt")));
    EXPECT_EQ(section.messageKey(), QStringLiteral("The file could not be written."));

    QTest::mouseClick(section.findChild<QPushButton*>(QStringLiteral("showLog")), Qt::LeftButton);
    ASSERT_NE(logWindow.window(), nullptr);
    EXPECT_TRUE(logWindow.window()->isVisible());
}

// An import that adds event rules, or switches HTTP commands on, says so under the buttons,
// in English and Vietnamese: both act at once.
TEST_F(SettingsDiagnosticsTest, AnImportSaysWhichRulesAndWhichPortItBrings) {
    // messageText() is in the current language, so the language is fixed before the English texts
    // are compared. The choice is static and would outlast this test, which is why the last line
    // resets it.
    AppLocale::useSystemLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir files;
    // The section has to work without diagnostics and without a log window; both pointers may be
    // null.
    SettingsDiagnosticsSection section(database, settings.get(), nullptr, nullptr);
    section.show();
    const QString exported = files.filePath(QStringLiteral("rules.json"));
    // A round trip: store the rules and the HTTP switch, export them, clear both from the
    // settings, then import the file and return what the section says. The clearing makes the
    // import bring them in anew. Each call overwrites the same file.
    const auto withRules = [&](int count, bool http) {
        settings->edit([&](AppSettings& s) {
            s.displayEventActions.clear();
            for (int i = 0; i < count; ++i) {
                Uuid::Bytes bytes{};
                // Only the last byte differs, 1 for the first rule and 2 for the second, so the
                // ids are distinct and the same on each run. It is a single byte, so this holds up
                // to 255 rules.
                bytes[15] = static_cast<std::uint8_t>(i + 1);
                DisplayEventAction rule;
                rule.id = Uuid::fromRandomBytes(bytes);
                rule.kind = DisplayEventAction::Kind::open;
                rule.target = "/usr/bin/true";
                s.displayEventActions.push_back(rule);
            }
            s.displaysHTTPEnabled = http;
            s.displaysHTTPPort = 56002;
        });
        section.exportTo(exported);
        settings->edit([](AppSettings& s) {
            s.displayEventActions.clear();
            s.displaysHTTPEnabled = false;
        });
        section.importFrom(exported);
        return section.messageText();
    };
    const QString imported = QStringLiteral("Imported. Quit and reopen Vistrel to use everything in it.");
    // The file carries port 56002 here too, but with HTTP off the port goes unmentioned.
    EXPECT_EQ(withRules(0, false), imported);
    EXPECT_EQ(withRules(1, false),
              imported + QStringLiteral(" It adds 1 event rule that starts programs when displays change: look it over "
                                        "under When Displays Change on the Arrangement page."));
    EXPECT_EQ(withRules(2, true),
              imported + QStringLiteral(" It adds 2 event rules that start programs when displays change: look them over "
                                        "under When Displays Change on the Arrangement page. It has switched HTTP "
                                        "commands on: Vistrel now takes them on port 56002."));
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("message"))->text(), section.messageText());
    if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        // The message wraps, so the height depends on the width. heightForWidth() gives -1 when a
        // widget has no such dependence, and then the size hint is used.
        section.resize(560, section.heightForWidth(560) > 0 ? section.heightForWidth(560) : section.sizeHint().height());
        test::letLayoutsRun();
        EXPECT_TRUE(section.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/settings-import-message.png")));
    }
    AppLocale::useSystemLocale(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
    // No import runs after the language changes, yet the text comes back in Vietnamese: it is
    // composed from the remembered outcome when it is asked for. The last import brought two rules
    // and port 56002.
    const QString vietnamese = section.messageText();
    AppLocale::useSystemLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(vietnamese.contains(QStringLiteral("2 quy tắc"))) << vietnamese.toStdString();
    EXPECT_TRUE(vietnamese.contains(QStringLiteral("56002"))) << vietnamese.toStdString();
    // Another outcome drops what the import said.
    section.exportTo(exported);
    EXPECT_EQ(section.messageText(), QStringLiteral("Exported."));
    AppLocale::useSystemLocale(std::nullopt);
}

// The file buttons open their dialogs where the user's files are: with no Documents folder
// (a fresh home), in the home folder itself, never in the folder the program runs in; the
// save dialogs offer their file name. The three buttons, one table.
TEST_F(SettingsDiagnosticsTest, FileDialogsStartInTheHomeFolderWhenThereIsNoDocumentsFolder) {
    QTemporaryDir home;
    // The environment belongs to the whole process, so the former values are kept and put back at
    // the end for the tests that follow.
    const QByteArray formerHome = qgetenv("HOME");
    const QByteArray formerConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    // Qt looks up the Documents folder in user-dirs.dirs under this folder. Left alone, the
    // variable could still lead to the real user's folders although HOME has changed.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    ASSERT_FALSE(QDir(home.path() + QStringLiteral("/Documents")).exists());
    SettingsDiagnosticsSection section(database, settings.get(), nullptr, nullptr);
    section.show();

    struct Case {
        const char* button;
        const char* title;
        const char* name; // the file name offered, "" for an open dialog
    };
    for (const Case& c : {Case{"export", "Export Display Settings", "Vistrel Displays.json"},
                          Case{"import", "Import Display Settings", ""},
                          Case{"saveReport", "Save a Report", "Vistrel Displays Report.txt"}}) {
        // Declared inside the loop, so each case starts with empty texts and a dialog that never
        // opened can't pass with the values of the case before.
        QString directory, title, name;
        // The click below doesn't return while its dialog is open, so the look at the dialog is
        // queued first and runs inside the dialog's own event loop. The references stay valid
        // because this scope is still waiting in the click.
        QTimer::singleShot(0, [&] {
            test::waitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                directory = dialog->directory().absolutePath();
                title = dialog->windowTitle();
                // "fileNameEdit" is the object name inside Qt's own widget dialog; a native dialog
                // has no such child.
                if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name = field->text();
                // Rejecting ends the dialog and lets the click return; without it the test would
                // hang here.
                dialog->reject();
            }
        });
        QTest::mouseClick(section.findChild<QPushButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
        EXPECT_EQ(directory, QDir(home.path()).absolutePath()) << c.button;
        EXPECT_EQ(title, QString::fromUtf8(c.title)) << c.button;
        if (*c.name) {
            EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.button;
        }
    }
    EXPECT_TRUE(section.messageKey().isEmpty()) << "cancelled: nothing written or read";
    qputenv("HOME", formerHome);
    qputenv("XDG_CONFIG_HOME", formerConfig);
}

} // namespace
