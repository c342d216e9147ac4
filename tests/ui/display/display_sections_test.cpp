// A display's page over the sim machine's default rig (built-in panel 1, DDC monitor 2,
// monitor 3 without DDC) with the real services: which sections each display gets, the
// Overview, the brightness slider, the resolution controls, Color, the menu-bar panel
// switches, Information with the EDID export, the notices and the sidebar.
// With VISTREL_SCREENSHOT_DIR=<folder> set, the pages of the three displays are saved
// there in English and Vietnamese (display-page-<builtin|ddc|plain>[-vi].png).

#include <gtest/gtest.h>

#include <set>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSet>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QThreadPool>
#include <QStyle>
#include <QToolButton>

#include <map>

#include "core/model/edid.hpp"
#include "os/display/compositing.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/language/app_locale.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/navigation_state.hpp"
#include "tests/support/drawn_contrast.hpp"
#include "tests/support/qt_application.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"
#include "tests/ui/display/display_services_fixture.hpp"
#include "tests/support/refusing_database.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/common/input_policy.hpp"
#include "ui/ddc/ddc_section.hpp"
#include "ui/display/display_notices.hpp"
#include "ui/display/brightness_slider.hpp"
#include "ui/display/display_sections.hpp"
#include "ui/shell/appearance.hpp"
#include "ui/shell/main_window.hpp"

using namespace vistrel;
using namespace vistrel::testing_ddc;

namespace {

// Runs once before the first test. InputPolicy::install dereferences qApp, so it has to come after
// widgetApplication has made the application. The policy sits on the application rather than on a
// page, so it holds for every test here, including those that build their own windows or scroll
// areas.
struct Widgets : ::testing::Environment {
    void SetUp() override {
        test::useThrowAwayXdgFolders();
        test::widgetApplication("test_ui_display");
        // The application's wheel, Tab and focus rules, as the program installs them.
        InputPolicy::install(*qApp);
    }
};
// Registered during static initialisation, so it is in place before the tests are run. GoogleTest
// takes ownership of the environment and deletes it itself; the pointer gives the registration
// something to initialise and must not be deleted through.
const auto* const widgets = ::testing::AddGlobalTestEnvironment(new Widgets);

// Panel features whose dithering writes fail.
class RefusingDithering final : public os::PanelFeatures {
public:
    // Wraps the panel features the backend already has. Apart from setDithering, each call goes
    // straight through, so a page built over the wrapper still shows the rig's real presets, HDR
    // state and dithering state.
    explicit RefusingDithering(std::shared_ptr<os::PanelFeatures> inner) : inner_(std::move(inner)) {}
    std::optional<os::PresetList> presets(DisplayId id) override { return inner_->presets(id); }
    bool activatePreset(DisplayId id, std::int64_t index) override { return inner_->activatePreset(id, index); }
    bool hasHDRModes(DisplayId id) override { return inner_->hasHDRModes(id); }
    std::optional<bool> prefersHDR(DisplayId id) override { return inner_->prefersHDR(id); }
    bool setPrefersHDR(DisplayId id, bool on) override { return inner_->setPrefersHDR(id, on); }
    std::optional<bool> dithering(const std::string& connector) override { return inner_->dithering(connector); }
    // Answers false without passing the write on, so the inner panel keeps its state and
    // dithering() goes on reporting it. A switch that reads the panel again after the refusal
    // therefore falls back to where it was.
    bool setDithering(const std::string&, bool) override { return false; }

private:
    // Shared ownership matters here: the wrapper replaces the backend's own pointer, so this may
    // be what keeps the wrapped features alive.
    std::shared_ptr<os::PanelFeatures> inner_;
};

// Adds one open page to the services fixture. The order is boot(), which makes the simulated
// machine, then bootServices(), then open(); show() does all three. Tests that must change the
// backend between the steps call them one by one. Once the page is open, a test acts on a widget
// or a service, calls spin() so that the events are handled, and then looks at the widgets again.
class DisplayPageTest : public DisplayServicesTest {
protected:
    void TearDown() override {
        // The page was handed objects and raw pointers that belong to the fixture, so it is
        // destroyed first, while they still exist. The base class may then take the services down.
        page.reset();
        DisplayServicesTest::TearDown();
    }

    // Boots the rig (edited first), starts the services and shows the page of display `id`.
    void show(std::uint32_t id, const std::function<void(nlohmann::json&)>& edit = {}) {
        // The edit works on the rig's JSON before the machine is made from it. A second show() in
        // the same test boots another machine with the given edit, so edits from the first call do
        // not carry over.
        boot(edit);
        bootServices();
        open(id);
    }
    // Made anew for each page, so a page gets the services that stand at that moment. It
    // dereferences the controllers, which means bootServices() must have run. The last entry is
    // the export callback, through which a test chooses the file path.
    DisplayPageServices services() {
        return DisplayPageServices{*manager,   settings,       *brightness, *modes, *configuration, *controller,
                                   service.get(), connection.get(), nullptr,  xdr.get(), exportTo};
    }
    // Replaces the page without booting again, so changes made to the profiles, modes and services
    // stay. Widget pointers found on the earlier page are invalid afterwards, and so is the
    // earlier value of `sections`; look them up again with find().
    void open(std::uint32_t id) {
        page.reset();
        auto scroll = std::make_unique<QScrollArea>();
        scroll->setWidgetResizable(true);
        sections = new DisplaySections(display(id), services());
        // The scroll area takes ownership of the sections here. From now on `sections` is a plain
        // view into `page`, valid as long as that scroll area lives.
        scroll->setWidget(sections);
        scroll->resize(640, 900);
        scroll->show();
        // Kept as a QWidget, although it is a QScrollArea; the tests about scrolling cast it back.
        // That cast holds for a page made here, not for one a test builds by itself.
        page = std::move(scroll);
        spin();
    }
    template <typename T = QWidget>
    T* find(const char* name) const {
        // The lookup matches both the object name and the type, at any depth below the sections. A
        // null result therefore means that the row is absent or that it is another kind of widget.
        // Leaving the type out searches as QWidget, which is the form used to ask whether
        // something exists at all.
        return sections->findChild<T*>(QString::fromLatin1(name));
    }
    // The label text of a form row's field, by the row's title.
    QString rowValue(const char* group, const QString& title) const {
        // Goes through the form layouts inside the named group box and returns the first row whose
        // label is exactly `title`. A missing box or row gives an empty string, so comparing with
        // the expected text fails instead of crashing. A field that is neither a label nor a
        // button gives the marker "<widget>".
        auto* box = find<QGroupBox>(group);
        if (!box) return {};
        for (auto* layout : box->findChildren<QFormLayout*>()) {
            for (int r = 0; r < layout->rowCount(); ++r) {
                auto* label = layout->itemAt(r, QFormLayout::LabelRole);
                auto* field = layout->itemAt(r, QFormLayout::FieldRole);
                auto* l = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
                // itemAt() gives null where a row lacks a label or a field, for instance a row
                // spanning both columns, and a label item may hold a layout instead of a widget.
                // Such rows are passed over, not dereferenced.
                if (!l || l->text() != title || !field || !field->widget()) continue;
                if (auto* v = qobject_cast<QLabel*>(field->widget())) return v->text();
                if (auto* b = qobject_cast<QAbstractButton*>(field->widget())) return b->text();
                return QStringLiteral("<widget>");
            }
        }
        return {};
    }
    // Picks an entry by its visible text, as a user would. The assertions end this helper alone,
    // not the calling test, so after a missing entry the caller carries on with nothing chosen and
    // the failure already recorded.
    void choose(QComboBox* box, const QString& text) {
        ASSERT_NE(box, nullptr);
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        // setCurrentIndex() sends currentIndexChanged but not activated, which Qt keeps for a
        // choice made by the user. It is sent by hand so that a handler connected to activated
        // runs as well.
        emit box->activated(index);
        spin();
    }

    // Answers the page's question where to save the EDID. It records the name the page suggests
    // and returns whatever path the test has set. An empty path, which is also the starting value,
    // stands for a cancelled dialog.
    std::function<QString(QWidget*, const QString&)> exportTo = [this](QWidget*, const QString& suggested) {
        suggestedName = suggested;
        return exportPath;
    };
    QString suggestedName;
    QString exportPath;
    std::unique_ptr<QWidget> page;
    // Not owned: it points into `page`, or into a page the test owns itself. find() and rowValue()
    // search below it, so a test that builds its page by hand must set this before using them.
    DisplaySections* sections = nullptr;
};

// The order counts: the DDC monitor's titles are compared with this list as a whole, not entry by
// entry.
const QStringList kAllTitles = {"Overview", "Brightness", "Resolution", "Color", "Picture", "Monitor Controls (DDC)",
                                "Connection", "In the Menu Bar Panel", "Information"};

} // namespace

TEST_F(DisplayPageTest, EachKindOfDisplayGetsItsSectionsInOrder) {
    show(1);
    QStringList titles = sections->sectionTitles();
    EXPECT_EQ(sections->findChild<DDCSection*>(), nullptr);
    // Checks presence alone for the built-in panel; the order is checked below on the DDC monitor,
    // which has the full list.
    for (const char* t : {"Overview", "Brightness", "Resolution", "Color", "Picture", "Connection",
                          "In the Menu Bar Panel", "Information"})
        EXPECT_TRUE(titles.contains(t)) << t << ": " << titles.join(", ").toStdString();

    open(2);
    titles = sections->sectionTitles();
    QStringList expected = kAllTitles;
    // Titles that are not in the expected list are dropped before comparing, so an additional
    // section does not fail the test. A missing section or two sections in the wrong order still
    // do.
    titles.removeIf([&](const QString& t) { return !expected.contains(t); });
    EXPECT_EQ(titles, expected) << "the DDC monitor has every section, in order";

    // Monitor 3 alone: no Connection section and no main or mirror rows.
    show(3, [](nlohmann::json& rig) {
        auto& list = rig["displays"];
        // A display's place in the array is its identifier minus one, so removing the first two
        // entries leaves monitor 3. The rig's "main" entry is removed along with them.
        list.erase(list.begin(), list.begin() + 2);
        rig.erase("main");
    });
    titles = sections->sectionTitles();
    EXPECT_FALSE(titles.contains("Connection"));
    EXPECT_NE(sections->findChild<DDCSection*>(), nullptr) << "the section says itself when no port answers";
    EXPECT_EQ(find("mirror"), nullptr);
    EXPECT_EQ(find("makeMain"), nullptr);
    EXPECT_EQ(find("mainCheck"), nullptr);
}

TEST_F(DisplayPageTest, TabletsHaveNeitherColorNorPictureNorMonitorControls) {
    show(3, [](nlohmann::json& rig) { rig["displays"][2]["kind"] = "sidecar"; });
    const QStringList titles = sections->sectionTitles();
    for (const char* t : {"Color", "Picture"}) EXPECT_FALSE(titles.contains(t)) << t;
    EXPECT_EQ(sections->findChild<DDCSection*>(), nullptr);
    EXPECT_EQ(rowValue("overviewSection", "Kind"), "Tablet");

    // The same kind with reference presets shows only the preset picker.
    show(3, [](nlohmann::json& rig) {
        rig["displays"][2]["kind"] = "sidecar";
        // The list holds one valid preset and says nothing about which is active. The picker must
        // then stand at index -1 instead of showing "Paper" as if it were in use.
        rig["displays"][2]["presets"] = {{"list", {{{"index", 0}, {"name", "Paper"}, {"valid", true}}}}};
    });
    ASSERT_TRUE(sections->sectionTitles().contains("Color"));
    EXPECT_NE(find("preset"), nullptr);
    EXPECT_EQ(find<QComboBox>("preset")->currentIndex(), -1) << "no active preset: nothing selected";
    EXPECT_EQ(find("colorProfile"), nullptr);
    EXPECT_EQ(find("hdr"), nullptr);
}

TEST_F(DisplayPageTest, OverviewRowsMainDisplayAndMirror) {
    show(1);
    EXPECT_EQ(rowValue("overviewSection", "Kind"), "Built-in display");
    EXPECT_EQ(find<QLabel>("now")->text(), "1440 × 900 HiDPI, 60 Hz");
    EXPECT_EQ(find<QLabel>("method")->text(), "The display's backlight");
    EXPECT_NE(find("mainCheck"), nullptr);
    EXPECT_EQ(find("makeMain"), nullptr);
    auto* mirror = find<QComboBox>("mirror");
    ASSERT_NE(mirror, nullptr) << "the main display still offers mirroring";
    EXPECT_EQ(mirror->currentText(), "Off");
    // "Off" and the two other displays make three entries; the display whose page this is does not
    // appear as its own target.
    ASSERT_EQ(mirror->count(), 3);
    EXPECT_EQ(mirror->itemText(1), "VT2720 Pro");

    open(2);
    EXPECT_EQ(find<QLabel>("method")->text(), "The monitor's own brightness (DDC)");
    ASSERT_NE(find<QPushButton>("makeMain"), nullptr);
    find<QPushButton>("makeMain")->click();
    spin();
    // Becoming the main display waits for confirmation like a mode change. resolvePending(true)
    // keeps it, refresh() makes the manager read the displays again, and spin() lets the page
    // redraw. Without the first step the change would still be pending.
    ASSERT_TRUE(safety.hasPendingRevert());
    safety.resolvePending(true);
    manager->refresh();
    spin();
    EXPECT_NE(find("mainCheck"), nullptr) << "the page follows the new main display";

    // Mirroring monitor 3 onto the built-in panel: neither main row nor button, and the
    // picker shows what it mirrors; a mirroring display is never offered as a target.
    open(3);
    choose(find<QComboBox>("mirror"), "Built-in Display");
    safety.resolvePending(true);
    manager->refresh();
    spin();
    // Stops here if the mirroring did not take effect. Otherwise the checks below would be looking
    // at an ordinary page, where a missing row means something else.
    ASSERT_TRUE(display(3).mirrorOf);
    EXPECT_EQ(find("makeMain"), nullptr);
    EXPECT_EQ(find("mainCheck"), nullptr);
    EXPECT_EQ(find<QComboBox>("mirror")->currentText(), "Built-in Display");
    open(2);
    EXPECT_EQ(find<QComboBox>("mirror")->findText("ZW24 Office"), -1);
}

TEST_F(DisplayPageTest, ARedrawWaitsWhileTheUserHoldsAListOpenOrASlider) {
    show(2);
    // A QPointer turns null when its widget is deleted. That is how the test tells a picker that
    // was left alone from one that was replaced by a new picker of the same name.
    QPointer<QComboBox> mirror = find<QComboBox>("mirror");
    ASSERT_TRUE(mirror);
    mirror->showPopup();
    ASSERT_TRUE(mirror->view()->isVisible());
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.dimToBlack = true; });
    spin();
    EXPECT_TRUE(mirror) << "the open list stays";
    EXPECT_FALSE(find<QCheckBox>("dimToBlack")->isChecked()) << "not redrawn yet";
    mirror->hidePopup();
    // Waits instead of checking at once, because the postponed redraw comes some time after the
    // list has closed. The check box is looked up on each try, since the redraw may replace it.
    EXPECT_TRUE(test::waitFor([&] {
        auto* box = find<QCheckBox>("dimToBlack");
        return box && box->isChecked();
    })) << "redrawn once the list closed";
}

// Three inputs, two outcomes. "  Desk  " is stored as "Desk", while the display's own name and a
// field of blanks both leave the profile with no name at all, not with an empty one.
TEST_F(DisplayPageTest, RenamingTrimsAndTheSystemNameOrBlanksRemoveTheName) {
    show(2);
    QLineEdit* name = sections->nameField();
    EXPECT_EQ(name->placeholderText(), "VT2720 Pro");
    name->setText("  Desk  ");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(profile(2).name, "Desk");
    EXPECT_EQ(name->text(), "  Desk  ") << "the field keeps what was typed";
    name->setText("VT2720 Pro");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_FALSE(profile(2).name);
    // Stores a name again first, so that the blanks have something to remove; the step before had
    // already cleared it.
    name->setText("Desk");
    QTest::keyClick(name, Qt::Key_Return);
    name->setText("   ");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_FALSE(profile(2).name);
}

// Names read from monitors reach the page as text only: no terminal sequence, no change of
// writing direction; a name typed or pasted with such characters is stored the same way.
TEST_F(DisplayPageTest, NamesFromMonitorsAndTypedNamesAreShownAsTextOnly) {
    show(2, [](nlohmann::json& rig) {
        rig["displays"][1]["name"] = "\x1B]2;pwn\x07\x1B[2J";
        rig["displays"][2]["name"] = "\xE2\x80\xAE" "gnp.exe";
    });
    const QString r(QChar(0xFFFD));
    // Each control character becomes one U+FFFD and the printable ones stay. The name has three:
    // the escape in front of \"]2;pwn\", the bell after it and the escape in front of \"[2J\".
    // Hence one replacement mark at the start and two in the middle.
    EXPECT_EQ(sections->nameField()->placeholderText(), r + "]2;pwn" + r + r + "[2J");
    auto* mirror = find<QComboBox>("mirror");
    ASSERT_NE(mirror, nullptr);
    EXPECT_NE(mirror->findText(r + "gnp.exe"), -1);
    EXPECT_EQ(mirror->findText(QString::fromUtf8("\xE2\x80\xAE" "gnp.exe")), -1);
    sections->nameField()->setText(QString::fromUtf8("Desk\x1B[2J\xE2\x80\xAE"));
    QTest::keyClick(sections->nameField(), Qt::Key_Return);
    // EF BF BD is U+FFFD in UTF-8. The typed text held two such characters, the escape and the
    // right-to-left override, so the stored name has two marks. The cleaning reaches the stored
    // value, not just what is drawn.
    EXPECT_EQ(profile(2).name, "Desk\xEF\xBF\xBD[2J\xEF\xBF\xBD");
}

TEST_F(DisplayPageTest, BrightnessSliderBoundsLockAndMethodRows) {
    show(1);
    QSlider* slider = find<QSlider>("brightness");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->maximum(), BrightnessSlider::kSteps) << "no extended brightness: up to 1";
    EXPECT_EQ(slider->value(), 700) << "no stored value: what the backlight reads";
    EXPECT_EQ(find<QComboBox>("methodPicker")->currentText(), "Automatic");
    EXPECT_EQ(find("combined"), nullptr);
    EXPECT_EQ(find("dimToBlack"), nullptr) << "the backlight: picker only";

    // The slider counts in steps of a thousandth: 400 steps become a brightness of 0.4, just as
    // the 700 read above stands for 0.7.
    slider->setValue(400);
    EXPECT_DOUBLE_EQ(brightness->values().at(1), 0.4);

    // The lock is set on the controller, not on the page. The same slider object is checked before
    // and after, so the page has to follow the controller's change by itself, with both its
    // enabled state and its tooltip.
    brightness->setLocked(true, 1);
    spin();
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(find("brightnessSlider")->toolTip(), "The reference preset in use holds the brightness in place.");
    brightness->setLocked(false, 1);
    spin();
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_TRUE(find("brightnessSlider")->toolTip().isEmpty());

    // The DDC monitor: both switches, the DDC one first; the colour table: only the second.
    open(2);
    ASSERT_NE(find("combined"), nullptr);
    ASSERT_NE(find("dimToBlack"), nullptr);
    choose(find<QComboBox>("methodPicker"), "The color table");
    EXPECT_EQ(profile(2).brightnessMethod, BrightnessMethod::gamma);
    EXPECT_EQ(find("combined"), nullptr);
    ASSERT_NE(find<QCheckBox>("dimToBlack"), nullptr);
    // Space toggles a check box the way a user does and sends clicked, which setChecked() would
    // not.
    QTest::keyClick(find<QCheckBox>("dimToBlack"), Qt::Key_Space);
    spin();
    EXPECT_TRUE(profile(2).dimToBlack);
}

// Walks the headroom through three states: 1.6 with the boost off, 1.6 with it on, and exactly
// 1.5. The section depends on the headroom alone, while the slider's upper end needs the boost
// switched on as well.
TEST_F(DisplayPageTest, ExtendedBrightnessSectionBoundAndNitsFollowTheHeadroom) {
    boot();
    bootServices();
    ASSERT_TRUE(machine->setPotentialHeadroom(1, 1.6));
    // Built by hand instead of with open(), so that the additional section can be put in before
    // the page is first shown. `owner` deletes the page at the end of the test, before TearDown
    // takes the services away; `sections` is set so that find() works on it.
    auto* made = new DisplaySections(display(1), services());
    std::unique_ptr<QWidget> owner(made);
    sections = made;
    auto* extended = new QGroupBox("XDR Brightness");
    sections->placeAfterBrightness(extended);
    made->show();
    spin();
    QStringList titles = sections->sectionTitles();
    ASSERT_GE(titles.size(), 3);
    EXPECT_EQ(titles.mid(0, 3), (QStringList{"Overview", "Brightness", "XDR Brightness"}));

    QSlider* slider = find<QSlider>("brightness");
    EXPECT_EQ(slider->maximum(), BrightnessSlider::kSteps) << "the boost is off";
    manager->updateProfile(display(1), [](DisplayProfile& p) { p.xdrBoost = true; });
    spin();
    EXPECT_EQ(slider->maximum(), 2 * BrightnessSlider::kSteps);
    // The boost the brightness controller hands on to the extended-brightness controller.
    xdr->setSlider(1.5, display(1));
    brightness->set(1.5, display(1));
    spin();
    const auto nits = xdr->nits(display(1));
    ASSERT_TRUE(nits);
    // The label shows the luminance rounded to a whole number, so the test rounds the controller's
    // value in the same way before comparing.
    EXPECT_EQ(sections->findChild<BrightnessSlider*>()->valueLabel()->text(), QString("%1 nits").arg(std::lround(*nits)));

    // Exactly 1.5 is not enough: the section goes and the slider stops at 1.
    ASSERT_TRUE(machine->setPotentialHeadroom(1, 1.5));
    // The headroom was changed on the machine directly, so the test asks for the redraw itself and
    // does not rely on a notification.
    sections->redraw();
    spin();
    EXPECT_FALSE(sections->sectionTitles().contains("XDR Brightness"));
    EXPECT_EQ(slider->maximum(), BrightnessSlider::kSteps);
}

TEST_F(DisplayPageTest, ResolutionSliderRefreshRateAndUse) {
    show(2);
    auto* slider = find<QSlider>("resolutionSlider");
    ASSERT_NE(slider, nullptr) << "3840, 2560 and 1920 wide at 16:9";
    // The stops run from the smallest to the largest: 0 is 1920 wide, 1 is 2560 and 2 is 3840. The
    // display starts at 2560 × 1440, the middle one, which is why there is room for a step either
    // way.
    EXPECT_EQ(slider->maximum(), 2);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(find<QLabel>("resolutionSliderLabel")->text(), "2560 × 1440");
    EXPECT_EQ(find("refreshRate"), nullptr) << "one rate at 2560 × 1440";
    EXPECT_EQ(find("hidpi"), nullptr);

    // A key step switches once the keys stop, waiting for confirmation.
    QTest::keyClick(slider, Qt::Key_Left);
    // Polls for up to ten seconds, since the switch comes only after a pause in the key presses. A
    // fixed short wait could run out on a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return safety.hasPendingRevert(); }, 10000));
    ASSERT_TRUE(modes->current(2));
    EXPECT_EQ(modes->current(2)->resolution(), (DisplayResolution{1920, 1080, false}));
    safety.resolvePending(true);
    spin();
    // 1920 × 1080 has 60 and 59.94 (both 60 once rounded) and a HiDPI twin.
    EXPECT_EQ(find("refreshRate"), nullptr);
    ASSERT_NE(find<QCheckBox>("hidpi"), nullptr);
    EXPECT_FALSE(find<QCheckBox>("hidpi")->isChecked());

    // Monitor 3: 60 and 50 Hz, no slider (only two 16:9 stops).
    open(3);
    EXPECT_EQ(find("resolutionSlider"), nullptr);
    auto* rate = find<QComboBox>("refreshRate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->currentText(), "60 Hz");
    // Takes the other way out of the confirmation: mode 22 is in use as soon as it is chosen, and
    // resolvePending(false) puts mode 21 back. The first half of the test confirmed its change.
    choose(rate, "50 Hz");
    EXPECT_EQ(modes->current(3)->number, 22);
    safety.resolvePending(false);
    spin();
    EXPECT_EQ(modes->current(3)->number, 21) << "not confirmed: back";

    // Rotation: an external monitor that can turn offers it.
    EXPECT_NE(find("rotation"), nullptr);
}

// Steps by key settle into one change: the steps on the way are never applied, let alone
// kept, and Go Back returns to the mode from before the first step.
TEST_F(DisplayPageTest, ResolutionSliderKeyStepsSettleIntoOneChange) {
    show(2);
    auto* slider = find<QSlider>("resolutionSlider");
    ASSERT_NE(slider, nullptr);
    ASSERT_EQ(slider->value(), 1);
    const auto before = modes->current(2);
    ASSERT_TRUE(before);
    int switches = 0;
    QObject::connect(&safety, &DisplaySafety::pendingTitleChanged, [&] { ++switches; });

    slider->setFocus();
    // From stop 1 the keys go to 0, back to 1 and on to 2. The largest mode must be what is
    // applied. Had the steps been applied singly, 1920 × 1080 would have come first and the count
    // of title changes would exceed one.
    for (auto key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Right}) QTest::keyClick(slider, key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return safety.hasPendingRevert(); }, 10000));
    EXPECT_EQ(modes->current(2)->resolution(), (DisplayResolution{3840, 2160, false}));
    EXPECT_EQ(switches, 1) << "one change, for the last step";
    EXPECT_TRUE(safety.keptChanges().isEmpty()) << safety.keptChanges().join(", ").toStdString();

    // The revert must lead to the mode recorded before the first key. Mode numbers are compared
    // here rather than sizes, because two modes can share a size and differ in their rate.
    safety.resolvePending(false);
    spin();
    EXPECT_EQ(modes->current(2)->number, before->number) << "Go Back: the mode from before the first step";
    EXPECT_TRUE(safety.keptChanges().isEmpty()) << safety.keptChanges().join(", ").toStdString();
}

// A step made after the countdown of the one before appeared joins it: the countdown starts
// again for the newest mode, Go Back returns to the mode from before the first step, and
// only a mode the user kept is remembered as kept.
TEST_F(DisplayPageTest, ResolutionSliderStepAfterTheCountdownAppearedKeepsNothing) {
    show(2);
    auto* slider = find<QSlider>("resolutionSlider");
    ASSERT_NE(slider, nullptr);
    ASSERT_EQ(slider->value(), 1);
    const auto before = modes->current(2);
    ASSERT_TRUE(before);
    const DisplayResolution large{3840, 2160, false}, small{1920, 1080, false};

    // Going back comes first on purpose. It returns the display to the middle stop, so the second
    // pass starts from the same place, and it leaves the list of kept changes empty for the pass
    // that keeps one.
    for (bool keep : {false, true}) {
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([&] { return safety.hasPendingRevert(); }, 10000));
        ASSERT_EQ(modes->current(2)->resolution(), large);
        // Takes one second off by hand. Without it the countdown could still be at its full value
        // later, and the check that it starts again would prove nothing.
        safety.tick();
        ASSERT_EQ(safety.secondsLeft(), DisplaySafety::kCountdownSeconds - 1);

        // Two more steps, back past where the display began: they settle into one change.
        spin(); // the page follows the new mode
        slider = find<QSlider>("resolutionSlider");
        ASSERT_NE(slider, nullptr);
        slider->setFocus();
        // From stop 2, two steps to the left end at stop 0, which is 1920 × 1080. The display
        // began at stop 1, so the result differs both from the mode awaiting confirmation and from
        // the one that Go Back returns to.
        for (auto key : {Qt::Key_Left, Qt::Key_Left}) QTest::keyClick(slider, key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return modes->current(2)->resolution() == small; }, 10000));
        EXPECT_TRUE(safety.hasPendingRevert());
        EXPECT_EQ(safety.secondsLeft(), DisplaySafety::kCountdownSeconds) << "the countdown starts again";
        EXPECT_EQ(safety.pendingTitle(), "VT2720 Pro: 1920 \u00D7 1080, 60 Hz") << "the panel asks about the newest";
        EXPECT_TRUE(safety.keptChanges().isEmpty()) << safety.keptChanges().join(", ").toStdString();

        safety.resolvePending(keep);
        spin();
        if (keep) {
            EXPECT_EQ(modes->current(2)->resolution(), small);
            ASSERT_EQ(safety.keptChanges().size(), 1) << safety.keptChanges().join(", ").toStdString();
            // Just the end of the entry is compared: the size, whether it is HiDPI, and the rate
            // in whole hertz. What stands in front of it is left open.
            EXPECT_TRUE(safety.keptChanges().front().endsWith(":1920x1080:false:60"));
        } else {
            EXPECT_EQ(modes->current(2)->number, before->number) << "Go Back: the mode from before the first step";
            EXPECT_TRUE(safety.keptChanges().isEmpty()) << safety.keptChanges().join(", ").toStdString();
        }
        // The page shows the mode the display has now.
        slider = find<QSlider>("resolutionSlider");
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(find<QLabel>("resolutionSliderLabel")->text(), keep ? "1920 \u00D7 1080" : "2560 \u00D7 1440");
    }
}

// Being able to rotate is not enough for the built-in panel. The rig says that it can, yet the row
// stays away until displaysAdvanced is set, and then it appears on the open page without a reopen.
TEST_F(DisplayPageTest, TheBuiltInPanelsRotationNeedsTheRiskySettingsSwitch) {
    show(1, [](nlohmann::json& rig) { rig["displays"][0]["canRotate"] = true; });
    EXPECT_EQ(find("rotation"), nullptr);
    settings.edit([](AppSettings& s) { s.displaysAdvanced = true; });
    spin();
    EXPECT_NE(find("rotation"), nullptr);
}

// The rows are named by size, such as label-1280x720, use-1280x720, current-1280x720 and
// star-1280x720, with an \"h\" at the end for HiDPI. The test goes back and forth between the full
// list and the favourites, so whether a row exists depends on the list shown at that point.
TEST_F(DisplayPageTest, FavouritesAndSearch) {
    show(3);
    QPushButton* showAll = sections->showAllButton();
    EXPECT_EQ(showAll->text(), "Show All 3 Resolutions");
    EXPECT_EQ(find("label-1920x1080"), nullptr) << "no favourites: no rows";
    EXPECT_TRUE(sections->searchField()->isHidden());

    showAll->click();
    spin();
    EXPECT_EQ(showAll->text(), "Show Favorites Only");
    EXPECT_FALSE(sections->searchField()->isHidden());
    ASSERT_NE(find("current-1920x1080"), nullptr);
    // A row has both the check mark and the \"Use\" button and hides one of them. isHidden() reads
    // the widget's own flag, so the result does not depend on whether the row is scrolled into
    // view or its parents are shown.
    EXPECT_FALSE(find("current-1920x1080")->isHidden()) << "the current one has the checkmark";
    EXPECT_TRUE(find("use-1920x1080")->isHidden());
    ASSERT_NE(find("use-1280x720"), nullptr);

    // The blanks around the number must not count, or the search would match nothing.
    sections->searchField()->setText(" 1280 ");
    spin();
    EXPECT_EQ(find("label-1920x1080"), nullptr);
    EXPECT_NE(find("label-1280x720"), nullptr);

    // Starring in the full list appends; the order of starring is kept.
    find<QToolButton>("star-1280x720")->click();
    spin();
    sections->searchField()->clear();
    spin();
    find<QToolButton>("star-1920x1080")->click();
    spin();
    // 1280 × 720 was starred first, so it comes first although it is the smaller. The stored list
    // follows neither the size nor the order in the full list.
    const std::vector<DisplayResolution> expected = {{1280, 720, false}, {1920, 1080, false}};
    EXPECT_EQ(profile(3).favoriteModes, expected);

    // The search text matches a size that is not a favourite. If it outlived the switch to the
    // favourites, it would hide the row expected next.
    sections->searchField()->setText("1680");
    showAll->click();
    spin();
    EXPECT_TRUE(sections->searchField()->text().isEmpty()) << "favourites only clears the search";
    EXPECT_NE(find("label-1280x720"), nullptr);
    EXPECT_EQ(find("label-1680x1050"), nullptr);
    find<QToolButton>("star-1280x720")->click();
    spin();
    EXPECT_EQ(find("label-1280x720"), nullptr) << "unstarred in the favourites: gone";

    // "Use" in the favourites list.
    showAll->click();
    spin();
    find<QPushButton>("use-1680x1050")->click();
    spin();
    EXPECT_EQ(modes->current(3)->number, 23);
}

TEST_F(DisplayPageTest, AModeChangeMovesTheCheckMarkAndStarsWithoutMakingTheListAgain) {
    show(3);
    sections->showAllButton()->click();
    spin();
    // All three are QPointers, so a rebuilt row shows up as a null pointer. Comparing the later
    // lookup with the same address also rules out a second row made beside the first.
    QPointer<QWidget> row = find("label-1280x720");
    QPointer<QPushButton> use = find<QPushButton>("use-1280x720");
    QPointer<QToolButton> star = find<QToolButton>("star-1280x720");
    ASSERT_TRUE(row && use && star);
    use->click();
    spin();
    safety.resolvePending(true);
    spin();
    ASSERT_TRUE(row && use && star) << "the rows stay";
    EXPECT_EQ(find<QPushButton>("use-1280x720"), use.data());
    EXPECT_TRUE(use->isHidden());
    EXPECT_FALSE(find("current-1280x720")->isHidden());
    EXPECT_TRUE(find("current-1920x1080")->isHidden());
    EXPECT_FALSE(find("use-1920x1080")->isHidden());

    // A star in the full list changes in place too, to the filled star (the click had
    // checked the button before the favourites changed, and the outline stayed).
    const auto drawn = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    const QIcon filled = themedIcon("starred-symbolic", QStyle::SP_DialogYesButton, star);
    const QIcon outline = themedIcon("non-starred-symbolic", QStyle::SP_DialogNoButton, star);
    // Guards the comparisons below: if the two stars were drawn alike, a row showing the wrong one
    // would pass unnoticed.
    ASSERT_NE(drawn(filled), drawn(outline));
    EXPECT_EQ(drawn(star->icon()), drawn(outline));
    star->click();
    spin();
    ASSERT_TRUE(star);
    EXPECT_TRUE(star->isChecked());
    EXPECT_EQ(drawn(star->icon()), drawn(filled)) << "a starred row shows the filled star";
    EXPECT_EQ(find<QToolButton>("star-1280x720"), star.data());
    star->click();
    spin();
    EXPECT_FALSE(star->isChecked());
    EXPECT_EQ(drawn(star->icon()), drawn(outline));
}

// The theme switched while the page is shown: the main display's check mark and the
// current resolution's are drawn from the new theme's icons (the light theme's dark mark
// could not be seen on the dark window), and the brightness symbol in its secondary tone.
TEST_F(DisplayPageTest, SymbolsFollowAThemeSwitchedWhileThePageIsShown) {
    const QString desktopIcons = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("hicolor")); // the program's own icons
    applyThemePreference(ThemePreference::light);
    show(1);
    sections->showAllButton()->click();
    spin();
    // Lists the symbols that are missing or stand out from the window by less than 3:1; an empty
    // string means that none does. The window colour is read from the page on each call, so the
    // same function serves both themes, and a failure prints the symbol's name with its ratio.
    const auto shortfalls = [&] {
        QString out;
        const QColor window = sections->palette().color(QPalette::Window);
        for (const char* name : {"mainCheck", "current-1440x900h"}) {
            auto* label = find<QLabel>(name);
            if (!label) {
                out += QStringLiteral("%1 missing; ").arg(QLatin1String(name));
                continue;
            }
            const double ratio = test::drawnContrast(label->pixmap().toImage(), window);
            if (ratio < 3.0) out += QStringLiteral("%1 %2:1; ").arg(QLatin1String(name)).arg(ratio, 0, 'f', 2);
        }
        if (auto* slider = sections->findChild<BrightnessSlider*>("brightnessSlider")) {
            const double ratio = test::drawnContrast(slider->symbol()->pixmap().toImage(), window);
            if (ratio < 3.0) out += QStringLiteral("brightness symbol %1:1; ").arg(ratio, 0, 'f', 2);
        }
        return out;
    };
    EXPECT_EQ(shortfalls(), QString()) << "light";
    // The page was opened in the light theme, so dark comes first. Starting with light would
    // switch nothing on the first round.
    for (ThemePreference theme : {ThemePreference::dark, ThemePreference::light}) {
        applyThemePreference(theme);
        (void)QTest::qWaitFor([&] { return shortfalls().isEmpty(); }, 30000);
        // Evaluated once more instead of using the result of the wait, so that a timeout reports
        // which symbols fall short, not merely that time ran out.
        EXPECT_EQ(shortfalls(), QString()) << static_cast<int>(theme);
    }
    QIcon::setThemeName(desktopIcons);
}

// Counts, per section, the rows made again: a section's rows are made afresh in a new
// container beside the ones on screen.
struct RowsMadeAgain : QObject {
    std::map<QString, int> made;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // ChildAdded arrives while the child may still be under construction. At this point
        // isWidgetType() is reliable, but a cast to the finished class would not be.
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++made[watched->objectName()];
        // Returning false lets the event go on to the section, so counting changes nothing in what
        // is being counted.
        return false;
    }
};

TEST_F(DisplayPageTest, AModeChangeLeavesTheRowsThatDoNotFollowTheModeAlone) {
    show(3);
    const char* const sectionsNamed[] = {"overviewSection", "brightnessSection", "resolutionSection",
                                         "colorSection",    "panelSection",      "infoSection"};
    RowsMadeAgain rows;
    // Put in place once the page is up, so the rows made when it was opened are not counted.
    for (const char* name : sectionsNamed) find(name)->installEventFilter(&rows);
    QPointer<QLabel> now = find<QLabel>("now");
    ASSERT_TRUE(now);
    const QString before = now->text();

    auto to1280 = modes->modes(3);
    const auto mode = std::find_if(to1280.begin(), to1280.end(), [](const DisplayModeInfo& m) {
        return m.resolution() == DisplayResolution{1280, 720, false};
    });
    ASSERT_NE(mode, to1280.end());
    modes->set(*mode, display(3));
    spin();
    safety.resolvePending(true);
    spin();
    ASSERT_EQ(modes->current(3)->resolution(), (DisplayResolution{1280, 720, false}));
    EXPECT_TRUE(now) << "\"Now\" stays where it is";
    EXPECT_NE(now->text(), before);
    EXPECT_TRUE(now->text().startsWith(QStringLiteral("1280"))) << now->text().toStdString();
    // The resolution section is watched but not listed here, as its rows do follow the mode. A
    // section without any event reads as 0, because the map makes the entry on first access.
    for (const char* name : {"overviewSection", "brightnessSection", "colorSection", "panelSection", "infoSection"})
        EXPECT_EQ(rows.made[QString::fromLatin1(name)], 0) << name << ": rows made again for a mode change";

    // Anything else still redraws every section.
    manager->updateProfile(display(3), [](DisplayProfile& p) { p.dimToBlack = !p.dimToBlack; });
    spin();
    EXPECT_GT(rows.made[QStringLiteral("brightnessSection")], 0);
    EXPECT_GT(rows.made[QStringLiteral("infoSection")], 0);
}

TEST_F(DisplayPageTest, TextSizeButtonsNameTheOtherDisplayAndItsMatch) {
    show(3);
    // Built-in: 1440 points over 302 mm = 4.77 per mm; monitor 3 is 527 mm wide: 2513 points
    // would match, of which 1920 × 1080 (current) is nearest: no button for it. Monitor 2:
    // 2560 over 597 mm = 4.29 per mm gives 2260; 1920 is nearest, current again.
    EXPECT_EQ(find("textSize0"), nullptr);
    open(1);
    // From the built-in panel: monitor 3 has 1920 / 527 = 3.64 per mm, × 302 = 1100 points:
    // 1280 × 800 HiDPI is nearest among the HiDPI 16:10 sizes.
    auto* button = find<QPushButton>("textSize0");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->text().startsWith("Make Things as Big as on ")) << button->text().toStdString();
    // The button's match is applied like any other change of resolution: it waits for confirmation
    // and can be taken back.
    button->click();
    spin();
    EXPECT_TRUE(safety.hasPendingRevert());
}

TEST_F(DisplayPageTest, ColorRowsAndDithering) {
    show(1);
    auto* preset = find<QComboBox>("preset");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->count(), 3) << "the invalid preset is left out";
    EXPECT_EQ(preset->currentText(), "Vivid");
    ASSERT_NE(find<QCheckBox>("hdr"), nullptr);
    EXPECT_TRUE(find<QCheckBox>("hdr")->isChecked());
    ASSERT_NE(find<QComboBox>("colorProfile"), nullptr);
    EXPECT_EQ(find<QComboBox>("colorProfile")->currentText(), "The display's own");
    EXPECT_EQ(find("profileCaption"), nullptr);

    choose(preset, "Photography");
    EXPECT_EQ(find<QComboBox>("preset")->currentText(), "Photography");
    EXPECT_TRUE(brightness->isLocked(1)) << "a fixed-brightness preset locks the slider";

    auto* dither = find<QCheckBox>("dithering");
    ASSERT_NE(dither, nullptr);
    EXPECT_TRUE(dither->isChecked());
    QTest::keyClick(dither, Qt::Key_Space);
    spin();
    EXPECT_TRUE(profile(1).ditheringOff);
    // The change has to arrive in two places: the profile, which remembers it, and the panel on
    // connector eDP-1, which carries it out. The profile stores the opposite of the switch, so an
    // unchecked box means ditheringOff is true.
    EXPECT_EQ(manager->features()->dithering("eDP-1"), false);
    // Looked up again, since the profile change may have redrawn the section and the earlier
    // pointer is not guarded by a QPointer.
    QTest::keyClick(find<QCheckBox>("dithering"), Qt::Key_Space);
    spin();
    EXPECT_FALSE(profile(1).ditheringOff);

    // Monitor 3: no presets, HDR or dithering: the profile picker only.
    open(3);
    EXPECT_EQ(find("preset"), nullptr);
    EXPECT_EQ(find("hdr"), nullptr);
    EXPECT_EQ(find("dithering"), nullptr);
    EXPECT_NE(find("colorProfile"), nullptr);
}

// Where no colour profiles can be assigned (X11), the profile picker would offer only "The
// display's own": it is hidden, and a section left with nothing to change goes with it.
TEST_F(DisplayPageTest, NoProfilePickerWhereProfilesCannotBeAssigned) {
    // Has to be set before show(), because that is where the rig and its services are made.
    withColorProfiles = false;
    show(1);
    EXPECT_TRUE(sections->sectionTitles().contains("Color")) << "presets, HDR and dithering stay";
    EXPECT_EQ(find("colorProfile"), nullptr);
    EXPECT_NE(find("dithering"), nullptr);
    open(3);
    EXPECT_FALSE(sections->sectionTitles().contains("Color"));
    EXPECT_EQ(find("colorProfile"), nullptr);
}

TEST_F(DisplayPageTest, ARefusedDitheringWriteIsNotRecorded) {
    boot();
    // The order matters. The backend gets the wrapper first, then the manager is made anew over
    // that backend, then the DDC controller, which takes the manager by reference, and last the
    // remaining services. Any of them made earlier would still work with the objects from boot().
    backend->panel = std::make_shared<RefusingDithering>(backend->panel);
    manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend), std::nullopt);
    manager->start();
    controller = std::make_unique<DDCController>(*manager, backend, service.get());
    bootServices();
    open(1);
    auto* dither = find<QCheckBox>("dithering");
    ASSERT_NE(dither, nullptr);
    QTest::keyClick(dither, Qt::Key_Space);
    spin();
    // Both sides are checked. The profile must not claim a change that the panel refused, and the
    // box, which the key press had already unchecked, must come back to checked.
    EXPECT_FALSE(profile(1).ditheringOff);
    EXPECT_TRUE(find<QCheckBox>("dithering")->isChecked()) << "the switch shows the panel's state again";
}

TEST_F(DisplayPageTest, PanelControlSwitchesStoreTheSet) {
    show(2);
    for (DisplayPanelControl c : kAllDisplayPanelControls) {
        // The check boxes are named after the stored spelling of each control. The temporary
        // string lives until the end of the full expression, so the pointer from c_str() stays
        // valid throughout the lookup.
        auto* box = find<QCheckBox>((std::string("panel-") + std::string(rawValue(c))).c_str());
        ASSERT_NE(box, nullptr) << rawValue(c);
        EXPECT_EQ(box->isChecked(), defaultPanelControls().contains(c)) << rawValue(c);
    }
    page->activateWindow();
    // hasFocus() is true only in the active window, so the test waits for activation first;
    // otherwise the focus checks would fail for a reason that has nothing to do with the redraw.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    find<QCheckBox>("panel-input")->setFocus();
    ASSERT_TRUE(find<QCheckBox>("panel-input")->hasFocus());
    QTest::keyClick(find<QCheckBox>("panel-input"), Qt::Key_Space);
    spin();
    EXPECT_TRUE(profile(2).panelControls.contains(DisplayPanelControl::input));
    EXPECT_TRUE(find<QCheckBox>("panel-input")->hasFocus()) << "the redraw keeps the keyboard where it was";
    QTest::keyClick(find<QCheckBox>("panel-input"), Qt::Key_Space);
    spin();
    // The input switch is off in the default set, so the first press adds it and the second must
    // bring back exactly the default. This also catches a press that disturbs another entry.
    EXPECT_EQ(profile(2).panelControls, defaultPanelControls());
}

// A switch for what the machine never has (X11: no reference presets, no HiDPI or
// camera-housing modes, no extended brightness) is not listed; the stored set keeps it.
TEST_F(DisplayPageTest, PanelControlsTheMachineNeverHasAreNotOffered) {
    const std::set<DisplayPanelControl> missing{DisplayPanelControl::preset, DisplayPanelControl::hiDPI,
                                                DisplayPanelControl::notch, DisplayPanelControl::xdr};
    boot([](nlohmann::json& rig) { rig["richModes"] = false; });
    // Taken away after boot() but before bootServices(), so the services and the pages start out
    // without these features instead of losing them while running.
    backend->panel = nullptr;
    backend->extendedRange = nullptr;
    bootServices();
    for (std::uint32_t id : {1u, 2u}) {
        open(id);
        for (DisplayPanelControl c : kAllDisplayPanelControls) {
            auto* box = find<QCheckBox>((std::string("panel-") + std::string(rawValue(c))).c_str());
            // Compares two truths, so it fails in both directions: when a switch is offered that
            // the machine cannot use, and when one is left out that it can.
            EXPECT_EQ(box == nullptr, missing.contains(c)) << id << " " << rawValue(c);
        }
        EXPECT_EQ(profile(id).panelControls, defaultPanelControls()) << "nothing is taken out of the stored set";
    }
}

TEST_F(DisplayPageTest, InformationRowsAndTheEDIDExport) {
    show(2, [](nlohmann::json& rig) { rig["displays"][1]["sizeMillimeters"] = {600, 340}; });
    const auto parsed = EDID::parse(std::span<const std::uint8_t>(*sections->edid()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(rowValue("infoSection", "Reported name"), "VT2720 Pro");
    EXPECT_EQ(find<QLabel>("maker")->text().toStdString(), parsed->manufacturer + " A0C4");
    // 600 × 340 mm has a diagonal of about 689.6 mm; divided by 25.4 that is 27.15 inches, shown
    // as 27.2. The size is set in the rig for this test so that the figure does not depend on the
    // default one.
    EXPECT_EQ(find<QLabel>("size")->text(), "27.2″ (600 × 340 mm)");
    EXPECT_EQ(rowValue("infoSection", "Panel"), "3840 × 2160 px");
    EXPECT_EQ(rowValue("infoSection", "Made"), "2023, week 12");

    // The serial number is not merely hidden: the label does not exist until the button is
    // pressed.
    EXPECT_EQ(find("serial"), nullptr);
    find<QPushButton>("showSerial")->click();
    spin();
    ASSERT_NE(find<QLabel>("serial"), nullptr);
    EXPECT_EQ(find<QLabel>("serial")->text(), "VTR27A0001");

    // The export writes the bytes as read, unchanged.
    exportPath = dir.filePath("out.edid.bin");
    find<QPushButton>("exportEDID")->click();
    EXPECT_EQ(suggestedName, "VT2720 Pro.edid.bin");
    QFile file(exportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Compared with the bytes the page holds, not with the parsed fields, so writing the block out
    // again from its parsed form would show up here if a single byte differed.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), *sections->edid());
    EXPECT_TRUE(sections->exportError()->isHidden());

    // A failed write says so; cancelling does nothing.
    exportPath = dir.filePath("no/such/folder/out.bin");
    find<QPushButton>("exportEDID")->click();
    EXPECT_FALSE(sections->exportError()->isHidden());
    exportPath.clear();
    find<QPushButton>("exportEDID")->click();
    // After cancelling, the message from the failed write is still there: an empty path neither
    // reports a new error nor clears the old one.
    EXPECT_FALSE(sections->exportError()->isHidden());
}

TEST_F(DisplayPageTest, ThePageFollowsItsDisplayBackWithAnotherIdentifier) {
    show(3);
    ASSERT_TRUE(machine->unplug(3));
    manager->refresh();
    spin();
    // Takes the third display from the default rig text and changes nothing but its identifier, so
    // everything else it reports is the same as before it was unplugged. The page must recognise
    // it by that, not by the number 3.
    auto rig = nlohmann::json::parse(os::sim::defaultRigText())["displays"][2];
    rig["id"] = 33;
    ASSERT_TRUE(machine->plug(os::sim::parseRigDisplay(rig, "test")));
    manager->refresh();
    spin();
    // The page was not reopened: the same sections object now refers to display 33, and its rows
    // are filled again.
    EXPECT_EQ(sections->display().id, 33u);
    EXPECT_EQ(rowValue("infoSection", "Reported name"), "ZW24 Office");
    EXPECT_NE(find("colorProfile"), nullptr);
}

TEST_F(DisplayPageTest, NoticesShowInOrderAndHideWhenNoneHolds) {
    boot();
    bootServices();
    std::optional<QString> running;
    // The callback captures `running` by reference, so the test changes the answer by assigning to
    // it. The widget does not notice this by itself; checkOtherApp() makes it ask again.
    DisplayNotices notices(safety, gamma.get(), [&] { return running; });
    EXPECT_TRUE(notices.isHidden()) << "no notice: nothing shown";

    safety.beginLaunch(true);
    spin();
    EXPECT_FALSE(notices.isHidden());
    EXPECT_EQ(notices.safeModeText()->text(), "Vistrel was opened with Shift held, so saved display settings were not applied.");
    running = QStringLiteral("Redshift");
    notices.checkOtherApp();
    EXPECT_FALSE(notices.otherAppText()->isHidden());
    EXPECT_TRUE(notices.otherAppText()->text().startsWith("Redshift is running."));
    // Applying the saved settings ends safe mode and takes that row away. The whole widget hides
    // once no row is left, which happens further down when the other program is gone.
    notices.applyButton()->click();
    spin();
    EXPECT_FALSE(safety.isSafeMode());
    EXPECT_TRUE(notices.safeModeRow()->isHidden());
    EXPECT_FALSE(notices.isHidden()) << "the other program's notice stays";
    running.reset();
    notices.checkOtherApp();
    EXPECT_TRUE(notices.isHidden());
}

// A change the database refused (here a display's name) is said over every page, in both
// languages, until a later change is stored.
TEST_F(DisplayPageTest, AChangeTheDatabaseRefusedIsShownUntilOneIsStored) {
    boot();
    bootServices();
    DisplayNotices notices(safety, gamma.get(), [] { return std::optional<QString>(); });
    notices.followSaves(*manager, settings, preferences);
    EXPECT_TRUE(notices.isHidden());

    // Makes writes to the profile table fail while the database stays open, so the name changes in
    // memory but is not stored. takeWrites() below lifts this before the next edit.
    test::refuseWrites(database, "display_profile");
    manager->updateProfile(display(1), [](DisplayProfile& p) { p.name = "Laptop"; });
    spin();
    EXPECT_FALSE(notices.isHidden());
    ASSERT_FALSE(notices.notSavedRow()->isHidden());
    const char* key = "A change could not be saved and will be lost when Vistrel quits. Is the disk full or the data "
                      "folder read-only?";
    QStringList texts;
    // Gathers the texts of all labels in the row, so the test does not depend on which of them
    // carries the sentence.
    for (auto* label : notices.notSavedRow()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(key))) << texts.join('|').toStdString();
    // Looks up the Vietnamese text and compares it with the English key. Getting the key back
    // would mean there is no translation.
    EXPECT_NE(AppLocale::localized(key, AppLocale::vi), QString::fromUtf8(key)) << "said in Vietnamese too";

    test::takeWrites(database, "display_profile");
    manager->updateProfile(display(1), [](DisplayProfile& p) { p.name = "Built-in"; });
    spin();
    EXPECT_TRUE(notices.isHidden());
}

TEST_F(DisplayPageTest, TheProcessListIsReadAwayFromTheMainThreadAndALateAnswerFindsNoWidget) {
    boot();
    bootServices();
    // The machine's own processes: a page that goes before the answer comes is left alone.
    auto gone = std::make_unique<DisplayNotices>(safety, gamma.get());
    gone.reset();
    DisplayNotices kept(safety, gamma.get());
    // Waits for the worker threads, then spin() delivers what they queued for the main thread.
    // Skipping the first could let the test end too early; skipping the second would leave an
    // answer for the destroyed widget undelivered and the point untested.
    QThreadPool::globalInstance()->waitForDone();
    spin();
    // The expected value is worked out in the same way on the same machine, so the test holds
    // whether or not such a program happens to be running.
    EXPECT_EQ(kept.isHidden(), !DisplayNotices::runningDisplayApp().has_value());
}

TEST_F(DisplayPageTest, SidebarSectionsHeadersAndThePinnedSettingsRow) {
    AppNavigationState nav;
    MainWindow window(nav);
    // Each entry has a key, a name, whether it is the main display, and its kind. Two displays
    // share the name \"Studio\" on purpose: selecting has to go by the key.
    window.setDisplays({{"k1", "Studio", false, DisplayKind::external}, {"k2", "Panel", true, DisplayKind::builtIn},
                        {"k3", "Studio", false, DisplayKind::external}});
    window.show();
    QListWidget* list = window.sidebar();
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    EXPECT_EQ(texts, (QStringList{"Displays", "Studio", "Panel", "Studio", "Tools", "Arrangement", "Virtual Screens",
                                  "Picture in Picture", "Control", "Shortcuts", "Automation"}));
    EXPECT_EQ(window.shownSection(), SidebarSection::display("k2")) << "the main display's page";
    // Row 0 is the \"Displays\" header, so the displays take rows 1 to 3 and the main one, k2, is
    // at row 2.
    EXPECT_EQ(list->currentRow(), 2);

    list->setCurrentRow(3);
    EXPECT_EQ(nav.sidebarSelection(), SidebarSection::display("k3")) << "same name, own page";
    list->setCurrentRow(0);
    EXPECT_EQ(nav.sidebarSelection(), SidebarSection::display("k3")) << "a header selects nothing";

    window.settingsRow()->click();
    EXPECT_EQ(window.shownSection(), SidebarSection::of(SidebarSection::Kind::settings));
    EXPECT_TRUE(window.settingsRow()->isChecked());
    EXPECT_TRUE(list->selectedItems().isEmpty()) << "no list row is selected";

    // The selected display leaves: the main display's page, the stored selection kept.
    nav.setSidebarSelection(SidebarSection::display("k3"));
    window.setDisplays({{"k1", "Studio", false, DisplayKind::external}, {"k2", "Panel", true, DisplayKind::builtIn}});
    EXPECT_EQ(window.shownSection(), SidebarSection::display("k2"));
    EXPECT_FALSE(window.settingsRow()->isChecked());
    EXPECT_EQ(nav.sidebarSelection(), SidebarSection::display("k3"));
    window.setDisplays({{"k1", "Studio", false, DisplayKind::external}, {"k2", "Panel", true, DisplayKind::builtIn},
                        {"k3", "Studio", false, DisplayKind::external}});
    EXPECT_EQ(window.shownSection(), SidebarSection::display("k3")) << "back: its page returns";

    // The notices stand above every page.
    window.setHeaderFactory([] {
        auto* label = new QLabel("notice");
        label->setObjectName("notice");
        return label;
    });
    EXPECT_NE(window.currentPage()->findChild<QLabel*>("notice"), nullptr);
    window.settingsRow()->click();
    EXPECT_NE(window.currentPage()->findChild<QLabel*>("notice"), nullptr);
}

// ---- How the page takes the wheel and the keyboard, and how it redraws ----

namespace {

// One notch of a real mouse wheel over the middle of `w` (up or down).
void wheel(QWidget* w, bool down) {
    const QPointF at = QRectF(w->rect()).center();
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Marks the event as coming from the window system, as a real wheel's would. It goes through
    // notify() because sendEvent() would clear that mark. notify() still runs the application's
    // event filters and hands a wheel event that the control ignores on to its parents, which is
    // how the page gets to scroll.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(w, &event);
}

// Meant for sliders and combo boxes only: whatever is not a slider is cast to a combo box without
// a check.
int valueOf(QWidget* w) {
    if (auto* slider = qobject_cast<QSlider*>(w)) return slider->value();
    return static_cast<QComboBox*>(w)->currentIndex();
}

// Where a widget stands on the page.
QRect placeOn(const QWidget* page, const QWidget* w) { return {w->mapTo(page, QPoint(0, 0)), w->size()}; }

} // namespace

TEST_F(DisplayPageTest, SymbolsKeepTheirSizeHoweverOftenTheyAreSet) {
    show(2);
    auto* slider = sections->findChild<BrightnessSlider*>("brightnessSlider");
    ASSERT_NE(slider, nullptr);
    const QSize before = slider->symbol()->sizeHint();
    // Sets twenty different values, from 0.30 to 0.49, so that every round is a real change and
    // refreshes the row.
    for (int i = 0; i < 20; ++i) {
        brightness->set(0.3 + 0.01 * i, display(2));
        spin();
    }
    EXPECT_EQ(slider->symbol()->sizeHint(), before) << "after 20 refreshes";

    // Where the theme has no such icon, the glyph stands in at one size.
    QLabel glyph;
    setSymbol(&glyph, "vistrel-no-such-icon", u"\u263c");
    const QSize once = glyph.sizeHint();
    const qreal points = glyph.font().pointSizeF();
    // Repeats the same call on the same label. If the size were worked out from the label's
    // current font, it would grow or shrink with each call.
    for (int i = 0; i < 20; ++i) setSymbol(&glyph, "vistrel-no-such-icon", u"\u263c");
    EXPECT_EQ(glyph.sizeHint(), once);
    EXPECT_EQ(glyph.font().pointSizeF(), points);
}

// A theme's symbol comes in the theme's own colour (breeze-dark's sun is drawn dark, as
// Qt does not recolour it), which vanished on the dark window: it is drawn in the
// secondary colour, which stands out from the window in either theme.
TEST_F(DisplayPageTest, ThemeSymbolsStandOutFromTheWindowInBothThemes) {
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths(paths + QStringList{QStringLiteral("/usr/share/icons")});
    for (const char* icons : {"breeze", "breeze-dark"}) {
        QIcon::setThemeName(QString::fromLatin1(icons));
        if (!QIcon::hasThemeIcon(QStringLiteral("brightness-low"))) GTEST_SKIP() << icons << " is not installed";
        for (ThemePreference look : {ThemePreference::light, ThemePreference::dark}) {
            SCOPED_TRACE(std::string(icons) + (look == ThemePreference::dark ? " dark" : " light"));
            QLabel symbol;
            symbol.setPalette(paletteFor(look, std::nullopt));
            setSymbol(&symbol, "brightness-low", u"\u263c");
            const QImage image = symbol.pixmap().toImage();
            ASSERT_FALSE(image.isNull());
            const QColor window = symbol.palette().color(QPalette::Window);
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    QColor ink = image.pixelColor(x, y);
                    // Leaves out the soft edge of the drawing. Those pixels are partly transparent
                    // and blend into the window, so their contrast says nothing about the colour
                    // of the symbol.
                    if (ink.alpha() < 200) continue;
                    ++drawn;
                    // Made opaque so that the contrast is reckoned for the ink alone.
                    ink.setAlpha(255);
                    EXPECT_GE(contrastRatio(ink, window), kFocusContrast) << x << "," << y;
                }
            // An empty image would pass the loop without a single comparison.
            EXPECT_GT(drawn, 0);
        }
    }
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(paths);
}

TEST_F(DisplayPageTest, TheWheelScrollsThePageUnlessTheControlHasFocus) {
    show(2);
    auto* area = static_cast<QScrollArea*>(page.get());
    // Low enough that the page does not fit and has something to scroll.
    area->resize(640, 320);
    spin();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto modeBefore = modes->current(2);
    const double brightnessBefore = brightness->value(display(2));
    for (const char* name : {"brightness", "resolutionSlider", "methodPicker", "mirror", "Contrast"}) {
        SCOPED_TRACE(name);
        QWidget* control = find(name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus) << "focus by click or Tab, not by the wheel";
        // Moves the focus to a field that is not under test, so the control is certain to be
        // without it when the wheel turns over it.
        sections->nameField()->setFocus();
        area->ensureWidgetVisible(control);
        spin();
        const int value = valueOf(control);
        const int scrolled = bar->value();
        // Turns the wheel in a direction in which the page can still move. At the very bottom that
        // is up; otherwise a page that cannot scroll further would look like one that ignored the
        // wheel.
        const bool down = scrolled < bar->maximum();
        wheel(control, down);
        spin();
        EXPECT_EQ(valueOf(control), value) << "unfocused: nothing changes";
        EXPECT_NE(bar->value(), scrolled) << "the page scrolls instead";
        EXPECT_FALSE(control->hasFocus());
    }
    EXPECT_EQ(modes->current(2), modeBefore);
    EXPECT_FALSE(safety.hasPendingRevert()) << "no mode change, no countdown";
    EXPECT_DOUBLE_EQ(brightness->value(display(2)), brightnessBefore);

    // A focused control takes the wheel, and the page stays.
    for (const char* name : {"brightness", "methodPicker"}) {
        SCOPED_TRACE(name);
        QWidget* control = find(name);
        area->ensureWidgetVisible(control);
        control->setFocus(Qt::MouseFocusReason);
        spin();
        const int value = valueOf(control);
        const int scrolled = bar->value();
        // Here the direction must leave the control room to change. The picker is moved towards
        // later entries, and the slider goes down unless it already stands at 0.
        wheel(control, qobject_cast<QComboBox*>(control) != nullptr || valueOf(control) > 0);
        spin();
        EXPECT_NE(valueOf(control), value);
        EXPECT_EQ(bar->value(), scrolled);
    }
}

// A wheel notch on the focused brightness slider is a step the label shows: whole
// percents, a few dozen notches for the range rather than hundreds.
TEST_F(DisplayPageTest, AWheelNotchMovesTheBrightnessAVisibleStep) {
    show(2);
    auto* area = static_cast<QScrollArea*>(page.get());
    auto* slider = find<QSlider>("brightness");
    auto* row = sections->findChild<BrightnessSlider*>("brightnessSlider");
    ASSERT_TRUE(slider && row);
    brightness->set(0.5, display(2));
    spin();
    area->ensureWidgetVisible(slider);
    slider->setFocus(Qt::MouseFocusReason);
    spin();
    const QString before = row->valueLabel()->text();
    const int value = slider->value();
    wheel(slider, false);
    spin();
    const int notch = slider->value() - value;
    EXPECT_NE(row->valueLabel()->text(), before) << "the label moves with one notch";
    EXPECT_GE(notch, (slider->maximum() - slider->minimum()) / 100) << "at least one percent";
    // This is the tighter of the two bounds. On a range of 1000 steps the line above asks for at
    // least 10 per notch, while at most 50 notches for the whole range means at least 20.
    EXPECT_LE((slider->maximum() - slider->minimum()) / notch, 50) << "notches for the whole range";
    EXPECT_NEAR(brightness->value(display(2)), 0.5 + double(notch) / (slider->maximum() - slider->minimum()), 1e-9);
    QTest::keyClick(slider, Qt::Key_Left);
    // Reckoned from where the notch left the slider. Keys and wheel have their own step sizes, and
    // the larger one of the wheel must not carry over to the arrows.
    EXPECT_EQ(slider->value(), value + notch - (slider->maximum() - slider->minimum()) / 100) << "an arrow: one percent";
}

TEST_F(DisplayPageTest, ClickingASlidersGrooveMovesATenthOfItsRange) {
    show(2);
    auto* slider = find<QSlider>("brightness");
    EXPECT_EQ(slider->pageStep(), (slider->maximum() - slider->minimum()) / 10);
    EXPECT_EQ(find<QSlider>("Contrast")->pageStep(), find<QSlider>("Contrast")->maximum() / 10);
    // With stops 0 to 2 a tenth of the range would be 0 in whole numbers, and a click on the
    // groove would do nothing; the step has to be at least 1.
    EXPECT_EQ(find<QSlider>("resolutionSlider")->pageStep(), 1) << "three stops: one at a time";
}

// Tab coming round to the Name field, the first control, shows the page from its top: the
// heading above the field is not left half hidden.
TEST_F(DisplayPageTest, TabToTheFirstControlShowsThePageHeadingWhole) {
    show(2);
    // The page as the main window shows it: a heading above the sections.
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    auto* heading = new QLabel(QStringLiteral("VT2720 Pro"), body);
    QFont big = heading->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    heading->setFont(big);
    column->addWidget(heading);
    // A second page, beside the one from show(), placed under a heading. The local name hides the
    // fixture's `page`, so what follows speaks of this one. The scroll area on the stack deletes
    // it through `body`.
    auto* page = new DisplaySections(display(2), services());
    column->addWidget(page);
    area.setWidget(body);
    area.resize(640, 400);
    area.show();
    test::letLayoutsRun();
    QList<QWidget*> order;
    for (QWidget* w : InputPolicy::tabOrder(&area))
        if (page->isAncestorOf(w)) order << w;
    ASSERT_GT(order.size(), 2);
    ASSERT_EQ(order.first(), page->nameField());
    const int nameTop = page->nameField()->mapTo(body, QPoint(0, 0)).y();
    // These two guards make sure the layout is as assumed: something tall enough stands above the
    // field, and with the page at its top the field is fully in view. Only then can scrolling to 0
    // show both.
    ASSERT_GT(nameTop, 50) << "the heading stands above the field";
    ASSERT_LT(nameTop + page->nameField()->height(), area.viewport()->height());

    QScrollBar* bar = area.verticalScrollBar();
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "Shift+Tab from the second control" : "Tab from the last control");
        QWidget* from = backwards ? order[1] : order.last();
        from->setFocus(Qt::TabFocusReason);
        // Both starting points hide the heading. Going backwards, the top 20 pixels of the field
        // are cut off as well, so just enough scrolling to uncover the field would still stop
        // short of the top.
        bar->setValue(backwards ? nameTop + 20 : bar->maximum());
        spin();
        QTest::keyClick(from, backwards ? Qt::Key_Backtab : Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), page->nameField());
        EXPECT_EQ(bar->value(), 0);
        // 24 is the upper margin of the column, so the heading stands where it does on an
        // unscrolled page.
        EXPECT_EQ(heading->mapTo(area.viewport(), QPoint(0, 0)).y(), 24) << "the heading shows whole";
    }
}

TEST_F(DisplayPageTest, TabFollowsThePageFromTopToBottom) {
    show(2);
    auto* area = static_cast<QScrollArea*>(page.get());
    area->resize(640, 400);
    spin();
    // Compares the computed Tab order with the places on the page, then presses Tab for real and
    // expects the same order. It runs a second time after rows have been added, because controls
    // made later could otherwise end up at the end of the order.
    auto check = [&] {
        // The page's controls in the order Tab takes them: none stands above the one before.
        QList<QWidget*> order;
        for (QWidget* w : InputPolicy::tabOrder(page->window()))
            if (sections->isAncestorOf(w)) order << w;
        ASSERT_GT(order.size(), 10);
        // A set drops duplicates, so equal sizes mean that no control is listed twice.
        EXPECT_EQ(QSet<QWidget*>(order.begin(), order.end()).size(), order.size()) << "each control once";
        for (qsizetype i = 1; i < order.size(); ++i) {
            const QRect before = placeOn(sections, order[i - 1]);
            const QRect now = placeOn(sections, order[i]);
            // Controls side by side in one row pass, whichever is a little higher. It fails when a
            // control lies wholly above the one before it.
            EXPECT_GE(now.bottom(), before.top())
                << order[i]->objectName().toStdString() << " comes after " << order[i - 1]->objectName().toStdString();
        }
        // Pressing Tab from the Name field goes the same way, and each control is scrolled
        // into view.
        sections->nameField()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(order.first(), sections->nameField());
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), order[i]) << i;
            const QRect inView(order[i]->mapTo(area->viewport(), QPoint(0, 0)), order[i]->size());
            EXPECT_TRUE(area->viewport()->rect().intersects(inView)) << order[i]->objectName().toStdString();
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // The walk ended on the last control, so one step back must land on the one before it.
        EXPECT_EQ(QApplication::focusWidget(), order[order.size() - 2]);
    };
    check();
    QList<QWidget*> names;
    for (QWidget* w : InputPolicy::tabOrder(page->window())) names << w;
    const auto index = [&](const char* name) { return names.indexOf(find(name)); };
    EXPECT_LT(index("name"), index("makeMain"));
    EXPECT_LT(index("makeMain"), index("mirror"));
    EXPECT_LT(index("mirror"), index("brightness"));
    EXPECT_LT(index("brightness"), index("methodPicker"));
    EXPECT_LT(index("methodPicker"), index("resolutionSlider"));

    // Rows that come and go keep the order.
    modes->toggleFavorite(DisplayResolution{1920, 1080, false}, display(2));
    // Starring a size adds a favourites row, and the setting can add rows that are otherwise left
    // out. Both arrive while the page is open, which is the case where the order could break.
    settings.edit([](AppSettings& s) { s.displaysAdvanced = true; });
    spin();
    check();
}

TEST_F(DisplayPageTest, FocusOnASliderIsDrawnAsARing) {
    show(2);
    auto* slider = find<QSlider>("brightness");
    slider->setFocus(Qt::TabFocusReason);
    spin();
    auto* ring = slider->findChild<QWidget*>("focusRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    // The ring covers the slider exactly. It is a child widget and does not disappear with a
    // repaint, so it has to be hidden when the focus moves on, as checked next.
    EXPECT_EQ(ring->geometry(), slider->rect());
    sections->nameField()->setFocus(Qt::TabFocusReason);
    spin();
    EXPECT_FALSE(ring->isVisible());
}

TEST_F(DisplayPageTest, SwitchesChangeInPlaceAndThePageKeepsItsScrollPosition) {
    show(1);
    const std::pair<std::uint32_t, const char*> switches[] = {{1, "dithering"}, {2, "dimToBlack"}, {2, "panel-volume"}};
    for (const auto& [id, name] : switches) {
        SCOPED_TRACE(name);
        open(id);
        auto* area = static_cast<QScrollArea*>(page.get());
        area->resize(640, 320);
        spin();
        QPointer<QCheckBox> box = find<QCheckBox>(name);
        ASSERT_TRUE(box);
        // Keeps 120 pixels of space below and above the switch where it can, so it is not at the
        // very edge and the page has to be scrolled for it.
        area->ensureWidgetVisible(box, 0, 120);
        spin();
        const int scrolled = area->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        for (int click = 0; click < 2; ++click) {
            const bool was = box->isChecked();
            // Aims at the indicator near the left edge. A check box stretched across the row does
            // not take clicks on the empty part beyond its text, so the middle could miss it.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            spin();
            ASSERT_TRUE(box) << "the same switch stays";
            EXPECT_EQ(find<QCheckBox>(name), box.data());
            // The loop runs twice without scrolling or looking the switch up anew, so the second
            // click returns it to its first state at the very same place.
            EXPECT_NE(box->isChecked(), was);
            EXPECT_EQ(area->verticalScrollBar()->value(), scrolled) << "a second click lands on the same switch";
        }
    }
}

// "Reset to Default" turns itself off once the picture is neutral; the focus it held goes
// to the control just above, and the page stays where it was, by mouse or by keyboard.
TEST_F(DisplayPageTest, ResetToDefaultKeepsThePagesPlace) {
    show(2);
    auto* area = static_cast<QScrollArea*>(page.get());
    area->resize(640, 320);
    spin();
    for (const bool byKeyboard : {false, true}) {
        SCOPED_TRACE(byKeyboard ? "keyboard" : "mouse");
        // Moves the contrast away from neutral, since the button can be pressed only when there is
        // something to reset. The second round needs this again because the first one reset it.
        find<QSlider>("Contrast")->setValue(find<QSlider>("Contrast")->value() + 100);
        spin();
        auto* reset = find<QPushButton>("reset");
        ASSERT_NE(reset, nullptr);
        ASSERT_TRUE(reset->isEnabled());
        area->ensureWidgetVisible(reset, 0, 120);
        spin();
        const int scrolled = area->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        if (byKeyboard) {
            reset->setFocus(Qt::TabFocusReason);
            QTest::keyClick(reset, Qt::Key_Space);
        } else {
            QTest::mouseClick(reset, Qt::LeftButton);
        }
        spin();
        EXPECT_FALSE(reset->isEnabled()) << "the picture is neutral again";
        EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        const QRect inView(focused->mapTo(area->viewport(), QPoint(0, 0)), focused->size());
        // Asks for the whole control to be in view, not just a part. The button that was pressed
        // can no longer hold the focus, and whichever control got it must not lie outside the
        // visible area.
        EXPECT_TRUE(area->viewport()->rect().contains(inView)) << focused->objectName().toStdString();
    }
}

TEST_F(DisplayPageTest, AHiddenPageDoesNoWorkAndCatchesUpWhenShown) {
    show(2);
    // The number of redraws so far is the base line; how many it took to open the page does not
    // matter.
    const int drawn = sections->redrawCount();
    page->hide();
    spin();
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.dimToBlack = true; });
    modes->toggleFavorite(DisplayResolution{1920, 1080, false}, display(2));
    settings.edit([](AppSettings& s) { s.displaysAdvanced = true; });
    brightness->set(0.25, display(2));
    // Its delayed save is a profile change too: written now, while hidden, not by a timer
    // that a loaded machine lets run out after the page is shown.
    brightness->flushSaves();
    spin();
    EXPECT_EQ(sections->redrawCount(), drawn) << "nothing drawn while hidden";

    page->show();
    spin();
    // Four different changes were made while the page was hidden, to the profile, the favourites,
    // the settings and the brightness. They must come down to one redraw, not one each.
    EXPECT_EQ(sections->redrawCount(), drawn + 1) << "one redraw to catch up";
    EXPECT_TRUE(find<QCheckBox>("dimToBlack")->isChecked());
    EXPECT_NE(find("label-1920x1080"), nullptr);
    // 0.25 of 1000 steps. The checks above cover the profile and the favourites, this one the
    // brightness.
    EXPECT_EQ(find<QSlider>("brightness")->value(), 250);

    // Shown, a change redraws in place: the same widgets, new values.
    QPointer<QCheckBox> dim = find<QCheckBox>("dimToBlack");
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.dimToBlack = false; });
    spin();
    EXPECT_TRUE(dim);
    EXPECT_FALSE(dim->isChecked());
}

TEST_F(DisplayPageTest, AStoredMethodThatCantBeUsedShowsTheMethodInUse) {
    show(3, [](nlohmann::json& rig) { rig["compositor"] = false; });
    manager->updateProfile(display(3), [](DisplayProfile& p) { p.brightnessMethod = BrightnessMethod::overlay; });
    spin();
    auto* picker = find<QComboBox>("methodPicker");
    ASSERT_NE(picker, nullptr);
    // Each entry carries its method as a number, so the test can look for it without relying on
    // the translated text.
    ASSERT_EQ(picker->findData(static_cast<int>(BrightnessMethod::overlay)), -1) << "no overlays without a compositor";
    ASSERT_GE(picker->currentIndex(), 0) << "never an empty entry";
    // What is shown and what is stored part ways here. The picker follows the method the
    // controller really uses, while the profile keeps overlay, as the last check confirms.
    EXPECT_EQ(picker->currentData().toInt(), static_cast<int>(brightness->method(display(3))));
    EXPECT_EQ(profile(3).brightnessMethod, BrightnessMethod::overlay) << "the stored choice stays";
}

// A compositing manager the test starts and stops.
class SwitchedCompositing final : public os::Compositing {
public:
    bool translucentWindows() override { return on; }
    os::Subscription observe(std::function<void(bool)> listener) override { return os::subscribe(listeners_, std::move(listener)); }
    // The flag changes before the listeners hear of it. A listener that answers by calling
    // translucentWindows() then gets the new state, not the old one.
    void set(bool now) {
        on = now;
        listeners_->notify(now);
    }
    bool on = true;

private:
    std::shared_ptr<os::ListenerList<bool>> listeners_ = std::make_shared<os::ListenerList<bool>>();
};

TEST_F(DisplayPageTest, TheMethodPickerFollowsTheCompositingManagerInPlace) {
    auto compositing = std::make_shared<SwitchedCompositing>();
    boot();
    // Exchanged before bootServices(), so the services and the page made afterwards take this
    // object and hear its changes.
    backend->compositing = compositing;
    bootServices();
    open(3);
    auto overlayOffered = [this] {
        auto* picker = find<QComboBox>("methodPicker");
        return picker && picker->findData(static_cast<int>(BrightnessMethod::overlay)) >= 0;
    };
    ASSERT_TRUE(overlayOffered());
    // Guards against a rebuilt page: losing the overlay entry must empty and refill this same
    // picker, not replace it.
    QPointer<QComboBox> picker = find<QComboBox>("methodPicker");

    // It quits: no overlays (they would show solid black); the same page, redrawn where it is.
    compositing->set(false);
    spin();
    EXPECT_FALSE(overlayOffered());
    EXPECT_TRUE(picker) << "the same picker, its entries redrawn";
    EXPECT_GE(picker->currentIndex(), 0) << "never an empty entry";

    // It comes back: overlays are offered again.
    compositing->set(true);
    spin();
    EXPECT_TRUE(overlayOffered());
}

TEST_F(DisplayPageTest, Screenshots) {
    const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR");
    if (!folder) GTEST_SKIP() << "VISTREL_SCREENSHOT_DIR not set";
    // A preferences file of its own in the temporary folder, so changing the language touches
    // nothing else. AppLocale keeps a pointer to this local object, which is why it is detached at
    // the end, before the object goes out of scope.
    Preferences prefs(dir.filePath("lang.ini"));
    AppLocale::usePreferences(&prefs);
    AppLocale::follow();
    const std::pair<std::uint32_t, const char*> shots[] = {{1, "builtin"}, {2, "ddc"}, {3, "plain"}};
    // Kept so that the dark theme of the last round can be undone for the tests that follow.
    const QPalette before = QApplication::palette();
    // English and Vietnamese in the light theme, then English in the dark one.
    for (const char* language : {"en", "vi", "en-dark"}) {
        const bool dark = std::string(language) == "en-dark";
        if (dark) {
            // \"en-dark\" is a round of this loop, not a language: the theme is switched here and
            // the language falls back to English. `dark` is kept apart because the file name needs
            // it later.
            applyThemePreference(ThemePreference::dark);
            language = "en";
        }
        prefs.setValue(AppLocale::kPreferenceKey, language);
        spin();
        // Boots again for each round, after the language is set, so each set of pictures starts
        // from the same state of the rig.
        boot();
        bootServices();
        for (const auto& [id, name] : shots) {
            DisplaySections shown(display(id), services());
            // The height the page takes at this width, as the window's scroll area gives it
            // (the plain size hint is reckoned at another width, and the rest became a gap).
            const auto heightAt640 = [&shown] {
                return shown.hasHeightForWidth() ? shown.heightForWidth(640) : shown.sizeHint().height();
            };
            shown.resize(640, heightAt640());
            shown.show();
            spin();
            // Sized a second time once the page has been shown and its events handled, because the
            // height reckoned before that can differ from what the finished layout needs.
            shown.resize(640, heightAt640());
            spin();
            const QString file = QDir(QString::fromLocal8Bit(folder))
                                     .filePath(QStringLiteral("display-page-%1%2.png")
                                                   .arg(QLatin1String(name),
                                                        QLatin1String(dark ? "-dark" : std::string(language) == "vi" ? "-vi" : "")));
            EXPECT_TRUE(shown.grab().save(file)) << file.toStdString();
        }
    }
    QApplication::setPalette(before);
    prefs.setValue(AppLocale::kPreferenceKey, "en");
    // Detached from `prefs` before that object is destroyed. The language was set back to English
    // first, and follow() makes the locale read its setting again.
    AppLocale::usePreferences(nullptr);
    AppLocale::follow();
}
