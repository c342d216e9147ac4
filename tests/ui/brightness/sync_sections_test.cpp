// The "Brightness Sync", "System Colors" and "XDR Brightness" sections and the on-screen
// display's panel over the sim machine of the default rig (1 the built-in panel with
// extended-range headroom, 2 and 3 external monitors). With VISTREL_SCREENSHOT_DIR=<folder>
// set, they are also saved there (docs/brightness-sync-sections.png, docs/xdr-section.png,
// docs/osd-panel.png).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "core/common/log.hpp"
#include "os/sim/machine.hpp"
#include "services/brightness/display_osd.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/support/drawn_contrast.hpp"
#include "tests/ui/brightness/brightness_widgets_fixture.hpp"
#include "ui/brightness/osd_panel.hpp"
#include "ui/brightness/sync_sections.hpp"
#include "ui/brightness/xdr_section.hpp"
#include "ui/common/tones.hpp"
#include "ui/shell/appearance.hpp"

using namespace vistrel;

namespace {

using testing_brightness::spin;

// Does nothing unless the variable is set, so tests call it unconditionally. The image format
// follows from the suffix of the name. QPixmap::save creates no folders, so the folder has to
// exist, or the EXPECT fails and the test goes on.
void save(QWidget& widget, const char* name) {
    if (const char* dir = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        EXPECT_TRUE(widget.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name)));
    }
}

// Starts the default rig before each test and puts an XDR controller on it. The tests build the
// sections themselves, since they need different settings, parents or displays, and read results
// back through profile() and the settings.
struct SyncSectionsTest : testing_brightness::BrightnessWidgetsTest {
    void SetUp() override {
        BrightnessWidgetsTest::SetUp();
        startDisplays();
        // Built last because it is made from the manager and the gamma controller, which
        // startDisplays() provides.
        xdr = std::make_unique<XDRController>(*manager, *gamma, settings, *safety);
    }
    // Dereferences the lookup, so the id must be one the running rig has.
    DisplayInfo display(std::uint32_t id) const { return *manager->display(id); }
    DisplayProfile profile(std::uint32_t id) const { return manager->profile(display(id)); }

    // Destroyed before the base fixture's members, as derived members are. A test that starts the
    // displays again has to reset it by hand first.
    std::unique_ptr<XDRController> xdr;
};

} // namespace

// The sign is always written, for zero as well, so 0 reads "+0%".
TEST(SyncRow, OffsetTexts) {
    const std::pair<double, const char*> cases[] = {{0.1, "+10%"}, {-0.25, "-25%"}, {0, "+0%"}, {-0.05, "-5%"}};
    for (const auto& [offset, text] : cases) EXPECT_EQ(SyncRow::offsetText(offset).toStdString(), text) << offset;
}

// "Other displays follow" offers only what the machine has: the built-in display while one
// is connected, the room's light while a sensor answers. A source chosen before stays
// listed, so the picker shows it and "Off" is at hand; with nothing to follow at all the
// section is not shown.
TEST_F(SyncSectionsTest, OnlyTheSourcesTheMachineHasAreOffered) {
    // Joins the raw values in the picker's order, so one string comparison checks which sources
    // are offered, their order, and that nothing is listed twice.
    const auto offered = [](const QComboBox* source) {
        QStringList raws;
        for (int i = 0; i < source->count(); ++i) raws << source->itemData(i).toString();
        return raws.join(QLatin1Char(' ')).toStdString();
    };
    struct Case {
        const char* what;
        bool builtIn, sensor;
        BrightnessSyncSource chosen;
        const char* expected; // empty: the section is hidden
    };
    // The last two cases have the same machine and differ only in the stored choice: with off
    // chosen the section is hidden, with the room's light chosen it stays, listing off and that
    // choice.
    const Case cases[] = {
        {"both", true, true, BrightnessSyncSource::off, "off builtIn ambientLight"},
        {"no sensor", true, false, BrightnessSyncSource::off, "off builtIn"},
        {"no built-in display", false, true, BrightnessSyncSource::off, "off ambientLight"},
        {"neither", false, false, BrightnessSyncSource::off, ""},
        {"neither, the room chosen before", false, false, BrightnessSyncSource::ambientLight, "off ambientLight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case, so a sensor or built-in panel taken out for one is back for
        // the next.
        os::sim::Rig rig = os::sim::defaultRig();
        if (!c.sensor) rig.lux.reset();
        if (!c.builtIn) {
            // The built-in panel is turned into an external one instead of being removed, so the
            // number of displays stays the same and only its kind differs.
            for (auto& d : rig.displays)
                if (d.builtIn()) d.kind = "external";
        }
        // What watches the registry goes before the registry does.
        xdr.reset();
        gamma.reset();
        manager.reset();
        // xdr stays empty from here on; this section needs only the manager and the settings.
        startDisplays(std::move(rig));
        settings.edit([&](AppSettings& s) { s.displaysSyncSource = c.chosen; });
        // The page owns the section and ends with the loop body, so the section is gone before the
        // next case resets the manager it was built on.
        QWidget page;
        auto* section = new BrightnessSyncSection(*manager, settings, &page);
        (new QVBoxLayout(&page))->addWidget(section);
        page.show();
        spin();
        auto* source = section->findChild<QComboBox*>(QStringLiteral("source"));
        ASSERT_NE(source, nullptr);
        // isVisible() is true only when the parents are shown too, which is why the page was shown
        // above; what is left to decide it is the section's own choice to hide.
        EXPECT_EQ(section->isVisible(), std::string(c.expected) != "");
        if (std::string(c.expected) != "") {
            EXPECT_EQ(offered(source), c.expected);
        }
        // Checked in the hidden case too: the picker's current entry matches the stored source
        // whether or not the section is shown.
        EXPECT_EQ(source->itemData(source->currentIndex()).toString().toStdString(),
                  std::string(rawValue(c.chosen)));
    }
}

TEST_F(SyncSectionsTest, TheSourceDecidesWhatTheSectionShows) {
    BrightnessSyncSection section(*manager, settings);
    section.resize(480, 400);
    section.show();
    spin();
    auto* source = section.findChild<QComboBox*>(QStringLiteral("source"));
    auto* byNits = section.findChild<QCheckBox*>(QStringLiteral("byNits"));
    ASSERT_TRUE(source && byNits);
    EXPECT_TRUE(section.rows().empty()) << "off: only the picker";
    EXPECT_FALSE(byNits->isVisible());

    // Choosing "The built-in display" in the picker.
    source->setCurrentIndex(1);
    // setCurrentIndex alone doesn't count as a user's choice in Qt, so activated is emitted by
    // hand. The default rig offers off, builtIn and ambientLight, which makes 1 the built-in
    // display and 2 the room's light.
    emit source->activated(1);
    spin();
    EXPECT_EQ(settings.settings().displaysSyncSource, BrightnessSyncSource::builtIn);
    EXPECT_TRUE(byNits->isVisible());
    // Rows are keyed by display id. The test stops here on a wrong count, since at(2) and at(3)
    // below throw for a missing id.
    ASSERT_EQ(section.rows().size(), 2u) << "every external display, not the built-in one";
    EXPECT_TRUE(section.rows().count(2) && section.rows().count(3));
    auto* row = section.rows().at(2);
    auto* peak = row->findChild<QSpinBox*>(QStringLiteral("peakNits"));
    EXPECT_FALSE(peak->isVisible());
    byNits->click();
    spin();
    EXPECT_TRUE(peak->isVisible());
    EXPECT_EQ(peak->text().toStdString(), "300 nits") << "the profile's default";
    // QSpinBox cuts a value to its range, so 5000 becomes the maximum and that is what reaches the
    // profile.
    peak->setValue(5000);
    EXPECT_EQ(profile(2).peakNits, 2000) << "the stepper stops at 2000";

    // The room's light: the sensor caption, no nits toggle, the steppers stay with the setting.
    source->setCurrentIndex(2);
    emit source->activated(2);
    spin();
    EXPECT_FALSE(byNits->isVisible());
    // Looked up through rows() again and not through the earlier pointer, so the check holds even
    // if the change of source rebuilt the rows.
    EXPECT_TRUE(section.rows().at(2)->findChild<QSpinBox*>(QStringLiteral("peakNits"))->isVisible());

    // Excluding hides the slider and the stepper; including shows the kept values.
    auto* offset = section.rows().at(3)->findChild<QSlider*>(QStringLiteral("offset"));
    // The slider counts thousandths: 100 is an offset of 0.1, shown as +10%.
    offset->setValue(100);
    EXPECT_DOUBLE_EQ(profile(3).syncOffset, 0.1);
    // The first click clears the check box and excludes the display; the second, further down,
    // includes it again with the offset still at 100.
    section.rows().at(3)->findChild<QCheckBox*>(QStringLiteral("follows"))->click();
    spin();
    EXPECT_TRUE(profile(3).syncExcluded);
    EXPECT_FALSE(offset->isVisible());
    section.rows().at(3)->findChild<QCheckBox*>(QStringLiteral("follows"))->click();
    spin();
    EXPECT_TRUE(offset->isVisible());
    EXPECT_EQ(offset->value(), 100);

    // A display without a stored name goes by its system name.
    EXPECT_EQ(section.rows().at(3)->findChild<QCheckBox*>(QStringLiteral("follows"))->text().toStdString(),
              display(3).systemName);

    SystemColorsSection colors(settings);
    colors.findChild<QCheckBox*>(QStringLiteral("pauseColors"))->click();
    EXPECT_TRUE(settings.settings().displaysPauseColorsInHDR);

    if (std::getenv("VISTREL_SCREENSHOT_DIR")) {
        // Back to the built-in display, so that the saved picture shows the nits toggle and the
        // rows with their steppers.
        source->setCurrentIndex(1);
        emit source->activated(1);
        spin();
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        section.setParent(&page);
        colors.setParent(&page);
        column->addWidget(&section);
        column->addWidget(&colors);
        page.resize(520, page.sizeHint().height());
        page.show();
        spin();
        save(page, "brightness-sync-sections.png");
        // A QWidget deletes its children, and the page ends before these two, which live on the
        // stack. Without taking them out first they would be destroyed twice.
        section.setParent(nullptr);
        colors.setParent(nullptr);
    }
}

TEST_F(SyncSectionsTest, TheXDRSectionFollowsTheSwitchAndTellsWhyABoostEnded) {
    // Asked before any section exists: the answer depends on the display and the controller, and
    // only display 1 has headroom.
    EXPECT_TRUE(XDRSection::shows(display(1), *xdr));
    EXPECT_FALSE(XDRSection::shows(display(2), *xdr)) << "no headroom";
    EXPECT_EQ(XDRSection::batteryText(0).toStdString(), "Never");
    EXPECT_EQ(XDRSection::batteryText(20).toStdString(), "20%");

    XDRSection section(display(1), *manager, settings, *xdr);
    section.resize(480, 400);
    section.show();
    spin();
    auto* boost = section.findChild<QCheckBox*>(QStringLiteral("boost"));
    auto* nits = section.findChild<QSpinBox*>(QStringLiteral("maxNits"));
    auto* battery = section.findChild<QSpinBox*>(QStringLiteral("batteryMinimum"));
    auto* stop = section.findChild<QLabel*>(QStringLiteral("stopReason"));
    EXPECT_FALSE(nits->isVisible());
    boost->click();
    spin();
    EXPECT_TRUE(profile(1).xdrBoost);
    EXPECT_TRUE(nits->isVisible());
    EXPECT_EQ(nits->text().toStdString(), "1200 nits") << "a new profile's limit";
    // One step is 100 nits, from 1200 to 1300.
    nits->stepUp();
    EXPECT_EQ(profile(1).xdrMaxNits, 1300);
    EXPECT_EQ(battery->text().toStdString(), "20%");
    // 0 is the value that reads "Never", and it is stored as a plain 0.
    battery->setValue(0);
    EXPECT_EQ(battery->text().toStdString(), "Never");
    EXPECT_EQ(settings.settings().displaysXDRBatteryMinimum, 0);
    EXPECT_FALSE(stop->isVisible());

    // A boost that ended for heat says so until the switch changes.
    xdr->setSlider(1.5, display(1));
    machine->setThermalState(os::ThermalState::critical);
    xdr->checkLimits();
    spin();
    EXPECT_TRUE(stop->isVisible());
    EXPECT_EQ(stop->text().toStdString(), "Turned off because the computer is running hot.");
    // The height is taken again because the reason label has appeared since the first resize.
    section.resize(480, section.sizeHint().height());
    spin();
    save(section, "xdr-section.png");
    // The switch was still on after the heat ended the boost, so this click turns it off, which
    // clears the reason and hides the limit.
    boost->click();
    spin();
    EXPECT_FALSE(stop->isVisible());
    EXPECT_FALSE(nits->isVisible());
}

TEST_F(SyncSectionsTest, TheOnScreenPanelIsOneReusedPanelAtTheTopRightOfTheWorkArea) {
    // x is 1920 - 16 - 260 = 1644, and y is the work area's top plus 12, 32 + 12 = 44.
    EXPECT_EQ(OSDPanel::placement(QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)), QRect(1644, 44, 260, 52))
        << "below the top panel, 16 from the right edge";
    // The work area lies on the screen to the left, so the display's own rectangle is used: x is
    // 1920 + 1280 - 16 - 260 = 2924 and y is 0 + 12.
    EXPECT_EQ(OSDPanel::placement(QRect(1920, 0, 1280, 1024), QRect(0, 32, 1920, 1048)), QRect(2924, 12, 260, 52))
        << "another screen's work area is not this display's";

    DisplayOSD osd(*manager, settings);
    auto host = std::make_shared<OSDPanelHost>(osd);
    osd.setHost(host);
    osd.show(OSDKind::brightness, 0.625, std::nullopt, display(2));
    spin();
    OSDPanel* panel = host->panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    // Clicks go through to the window below, and the next check makes sure that the keyboard focus
    // stays where it was.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(panel->size(), QSize(260, 52));
    save(*panel, "osd-panel.png");

    osd.show(OSDKind::muted, 0, std::nullopt, display(3));
    EXPECT_EQ(host->panel(), panel) << "the same panel";
    // Started by hand, so the test need not wait for the panel's time on screen to run out.
    host->fadeOut();
    EXPECT_TRUE(panel->isFading());
    osd.show(OSDKind::volume, 0.5, std::nullopt, display(3)); // during the fade
    EXPECT_FALSE(panel->isFading()) << "a show during the fade ends the fade";
    spin();
    EXPECT_TRUE(panel->isVisible()) << "a show during the fade keeps it";
    EXPECT_EQ(panel->windowOpacity(), 1.0);
    host->fadeOut();
    // The fade needs the event loop, which qWaitFor keeps running. It returns as soon as the panel
    // is hidden; 30 seconds is only the limit for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 30000));
}

// The symbol stands out from the panel as the bar and the figure do, in either look and
// with either breeze (whose light variant draws its symbols dark, whatever the panel).
TEST_F(SyncSectionsTest, TheOnScreenSymbolStandsOutFromThePanelInBothThemes) {
    // The icon theme and its search paths belong to the whole process, so the values found here
    // are kept to be put back after the loops.
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths(paths + QStringList{QStringLiteral("/usr/share/icons")});
    DisplayOSD osd(*manager, settings);
    auto host = std::make_shared<OSDPanelHost>(osd);
    osd.setHost(host);
    for (const char* icons : {"breeze", "breeze-dark"}) {
        QIcon::setThemeName(QString::fromLatin1(icons));
        // Without the theme's own symbol there is nothing to measure.
        if (!QIcon::hasThemeIcon(QStringLiteral("brightness-high"))) GTEST_SKIP() << icons << " is not installed";
        for (ThemePreference look : {ThemePreference::light, ThemePreference::dark}) {
            for (OSDKind kind : {OSDKind::brightness, OSDKind::volume}) {
                SCOPED_TRACE(std::string(icons) + (look == ThemePreference::dark ? " dark " : " light ") +
                             (kind == OSDKind::brightness ? "brightness" : "volume"));
                osd.show(kind, 0.5, std::nullopt, display(2));
                spin();
                OSDPanel* panel = host->panel();
                ASSERT_TRUE(panel);
                // Set on the panel after it is shown and before the grab, so the image is drawn in
                // the look under test whatever the desktop uses.
                panel->setPalette(paletteFor(look, std::nullopt));
                const QImage image = panel->grab().toImage();
                // The symbol's place in the panel: 22 pixels square, 14 from the left and centred
                // vertically. With a height of 52 its top is at 26 - 11 = 15.
                const QRect symbol(14, panel->height() / 2 - 11, 22, 22);
                const QColor material = panel->palette().color(QPalette::Window);
                // Measured on the drawn pixels and not on palette colours, because an icon theme
                // can bring colours of its own that the palette knows nothing about.
                EXPECT_GE(test::drawnContrast(image, symbol, material), kFocusContrast);
            }
        }
    }
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(paths);
}
