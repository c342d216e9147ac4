// The "More Resolutions" and "Settings and Diagnostics" sections on the sim machine.
// With VISTREL_SCREENSHOT_DIR set, the section is also saved there as scaling-section.png.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/common/log.hpp"
#include "services/brightness/brightness_reading.hpp"
#include "services/shell/log_model.hpp"
#include "services/tools/display_diagnostics.hpp"
#include "services/tools/override_installer.hpp"
#include "services/tools/settings_archive.hpp"
#include "tests/services/tools/tools_fixture.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/tools/scaling_section.hpp"
#include "ui/shell/log_window.hpp"
#include "ui/tools/settings_diagnostics_section.hpp"

using namespace vistrel;
using namespace vistrel::testing_tools;
using Scaled = ScaledResolutions::Size;

namespace {

struct Widgets : ::testing::Environment {
    void SetUp() override { test::widgetApplication("test_ui_tools"); }
};
const auto* const widgets = ::testing::AddGlobalTestEnvironment(new Widgets);

class ScalingSectionTest : public ToolsTest {
protected:
    void bootInstaller(os::sim::Rig rig = os::sim::defaultRig()) {
        boot(std::move(rig));
        installer = std::make_unique<OverrideInstaller>(backend, *modes, DisplayStore(database.dbQueue()));
    }
    template <typename T>
    static T* child(const QWidget& w, const char* name) {
        T* found = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString text(const QWidget& w, const char* name) { return child<QLabel>(w, name)->text(); }
    static bool shown(const QWidget& w, const char* name) { return child<QWidget>(w, name)->isVisible(); }

    std::unique_ptr<OverrideInstaller> installer;
};

TEST_F(ScalingSectionTest, TheListToAddFollowsTheTypedSizes) {
    auto rig = os::sim::defaultRig();
    for (auto& m : rig.displays[2].modes) m.isNative = false; // display 3: no native mode
    for (auto& m : rig.displays[2].publicModes) m.isNative = false;
    bootInstaller(rig);
    ScalingSection section(display(3), *installer);
    section.show();
    EXPECT_EQ(section.title(), QStringLiteral("More Resolutions"));
    EXPECT_FALSE(shown(section, "toAdd"));
    EXPECT_FALSE(child<QPushButton>(section, "install")->isEnabled());

    auto* field = child<QLineEdit>(section, "extraSizes");
    EXPECT_EQ(field->placeholderText(), QStringLiteral("1600x1000, 2048x1280"));
    QTest::keyClicks(field, QStringLiteral("1600x1000"));
    EXPECT_TRUE(shown(section, "toAdd"));
    EXPECT_EQ(text(section, "toAdd"), QString::fromUtf8("1 size: 1600 × 1000"));
    EXPECT_TRUE(child<QPushButton>(section, "install")->isEnabled());

    // Generated sizes come first; a typed one equal to a generated one adds nothing.
    ScalingSection external(display(2), *installer); // 3840 × 2160, ceiling 6144: 1280 × 720 … 3072 × 1728
    child<QLineEdit>(external, "extraSizes")->setText(QStringLiteral("3072x1728"));
    EXPECT_EQ(text(external, "toAdd"), QString::fromUtf8("24 sizes, from 1280 × 720 to 3072 × 1728"));
    child<QLineEdit>(external, "extraSizes")->setText(QStringLiteral("3072x1728, 1600x1000; 2147483648x1000"));
    EXPECT_EQ(text(external, "toAdd"), QString::fromUtf8("25 sizes, from 1280 × 720 to 1600 × 1000"));
}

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
    QTest::mouseClick(child<QPushButton>(section, "install"), Qt::LeftButton);
    EXPECT_EQ(text(section, "message"), QStringLiteral("Nothing was installed."));
    EXPECT_FALSE(section.status().installed);
    machine->setPrivilegedApproves(true);

    QTest::mouseClick(child<QPushButton>(section, "install"), Qt::LeftButton);
    EXPECT_EQ(text(section, "message"),
              QStringLiteral("Installed. Unplug the display and plug it back in, or restart the computer, to see the new "
                             "resolutions."));
    EXPECT_EQ(text(section, "status"), QStringLiteral("Installed: 24 sizes in the file."));
    EXPECT_TRUE(shown(section, "remove"));
    EXPECT_EQ(child<QPushButton>(section, "install")->text(), QString::fromUtf8("Install Again…"));

    if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        section.resize(560, section.sizeHint().height());
        EXPECT_TRUE(section.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/scaling-section.png")));
    }

    QTest::mouseClick(child<QPushButton>(section, "remove"), Qt::LeftButton);
    EXPECT_EQ(text(section, "message"), QStringLiteral("Removed. The resolutions go after a restart."));
    EXPECT_FALSE(shown(section, "remove"));
    section.remove(); // nothing of the program's is left to remove
    EXPECT_EQ(text(section, "message"), QStringLiteral("Nothing was changed."));

    // Another tool's file on the built-in panel's model; the page switches to that display.
    const DisplayInfo panel = display(1);
    const auto theirs = ScaledResolutions::propertyList(std::nullopt, panel.identity.vendor, panel.identity.product, "X",
                                                        std::vector<Scaled>{{1280, 800}});
    write(installer->path(panel), *theirs);
    section.setDisplay(panel);
    EXPECT_EQ(text(section, "status"),
              QStringLiteral("Another tool's file is installed for this display. Vistrel adds to it and can put it back."));
    EXPECT_FALSE(shown(section, "remove"));
    EXPECT_EQ(child<QPushButton>(section, "install")->text(), QString::fromUtf8("Install…"));
    EXPECT_EQ(text(section, "message"), QStringLiteral("Nothing was changed.")) << "the message stays";
    section.install();
    EXPECT_EQ(text(section, "message"), QStringLiteral("Installed. Restart the computer to see the new resolutions."));
}

TEST_F(ScalingSectionTest, ShownOnlyWhereOverrideFilesAreReadAndForRealDisplays) {
    auto rig = os::sim::defaultRig();
    bootInstaller(rig);
    DisplayInfo d = display(2);
    EXPECT_TRUE(ScalingSection::shows(d, *installer));
    for (DisplayKind kind : {DisplayKind::airPlay, DisplayKind::sidecar, DisplayKind::virtualDisplay}) {
        d.kind = kind;
        EXPECT_FALSE(ScalingSection::shows(d, *installer));
    }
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
    SettingsDiagnosticsSection section(database, settings.get(), &diagnostics, &logWindow);
    section.show();
    EXPECT_EQ(section.title(), QStringLiteral("Settings and Diagnostics"));

    const QString exported = files.filePath(QStringLiteral("Vistrel Displays.json"));
    section.exportTo(exported);
    EXPECT_EQ(section.messageKey(), QStringLiteral("Exported."));
    section.exportTo(files.filePath(QStringLiteral("missing/folder/x.json")));
    EXPECT_EQ(section.messageKey(), QStringLiteral("The file could not be written."));

    settings->edit([](AppSettings& s) { s.displaysHTTPPort = 1234; });
    section.importFrom(exported);
    EXPECT_EQ(section.messageKey(), QStringLiteral("Imported. Quit and reopen Vistrel to use everything in it."));
    EXPECT_EQ(settings->settings().displaysHTTPPort, 56001);
    section.importFrom(files.filePath(QStringLiteral("no such file.json")));
    EXPECT_EQ(section.messageKey(), QStringLiteral("The file could not be read."));
    QFile other(files.filePath(QStringLiteral("other.json")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(R"({"format": "something-else"})");
    other.close();
    section.importFrom(other.fileName());
    EXPECT_EQ(section.messageKey(), QStringLiteral("That file isn't a Vistrel display export."));
    // Larger than any export: refused by its size, before it is read (a sparse file costs
    // nothing to make).
    QFile huge(files.filePath(QStringLiteral("huge.json")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(static_cast<qint64>(DisplaySettingsArchive::kMaxBytes) + 1));
    huge.close();
    section.importFrom(huge.fileName());
    EXPECT_EQ(section.messageKey(), QStringLiteral("That file is larger than a Vistrel display export can be (8 MB)."));

    const QString report = files.filePath(QStringLiteral("Vistrel Displays Report.txt"));
    section.saveReportTo(report);
    EXPECT_EQ(section.messageKey(), QStringLiteral("Saved."));
    QFile saved(report);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), diagnostics.report());
    section.saveReportTo(files.filePath(QStringLiteral("missing/r.txt")));
    EXPECT_EQ(section.messageKey(), QStringLiteral("The file could not be written."));

    QTest::mouseClick(section.findChild<QPushButton*>(QStringLiteral("showLog")), Qt::LeftButton);
    ASSERT_NE(logWindow.window(), nullptr);
    EXPECT_TRUE(logWindow.window()->isVisible());
}

} // namespace
