// The menu-bar panel's content over the sim machine's default rig (built-in panel 1, DDC
// monitor 2, monitor 3 without DDC) with the real services: the blocks and their headers,
// which rows and switches show for each display and each choice of panel controls, the
// menus with their items and checkmarks, a resolution chosen through the mode controller
// and its confirmation, the more menu, the quick switches, and the system switches.
// With VISTREL_SCREENSHOT_DIR=<folder> set, the panel is saved there (panel-sim.png).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "os/appearance/sim_appearance.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/language/app_locale.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/ui/display/display_services_fixture.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/common/input_policy.hpp"
#include "ui/panel/display_panel_block.hpp"
#include "ui/panel/displays_panel_content.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/shell/window_presenter.hpp"

using namespace vistrel;
using namespace vistrel::testing_ddc;

// Readable failures.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

struct Widgets : ::testing::Environment {
    void SetUp() override {
        test::useThrowAwayXdgFolders();
        test::widgetApplication("test_ui_panel");
        // The application's wheel, Tab and focus rules, as the program installs them.
        InputPolicy::install(*qApp);
    }
};
const auto* const widgets = ::testing::AddGlobalTestEnvironment(new Widgets);

using C = DisplayPanelControl;

class PanelTest : public DisplayServicesTest {
protected:
    void TearDown() override {
        content.reset();
        if (safety.hasPendingRevert()) safety.resolvePending(true);
        streams.reset();
        DisplayServicesTest::TearDown();
    }

    // Boots the rig (edited first), starts the services and shows the panel's content.
    void show(const std::function<void(nlohmann::json&)>& edit = {}) {
        boot(edit);
        bootServices();
        streams = std::make_unique<StreamController>(StreamController::Uses{*manager, nullptr, {}, backend->capture, nullptr, {}});
        streams->start();
        appearance = std::make_shared<os::sim::SimAppearance>(machine, false);
        backend->appearance = appearance;
        content = std::make_unique<DisplaysPanelContent>(services());
        content->resize(360, 900);
        content->show();
        spin();
    }
    PanelServices services() {
        return PanelServices{*manager,       settings,    *brightness, *modes, *configuration, *controller,
                             *connection,    xdr.get(),   streams.get(), &pages};
    }
    // The pages the page buttons showed, by display key.
    struct ShownPages final : MainWindowPages {
        void showMainWindowAt(const SidebarSection& section) override { keys.push_back(section.displayKey.toStdString()); }
        std::vector<std::string> keys;
    };
    // The displays whose floating picture runs, by id.
    std::vector<std::uint32_t> runningPictures() const {
        std::vector<std::uint32_t> ids;
        for (const StreamConfig& c : streams->configs()) {
            const std::string* source = displayKey(c.source);
            if (!source || !streams->running().count(c.id)) continue;
            for (const DisplayInfo& d : manager->displays())
                if (d.key == *source) ids.push_back(d.id);
        }
        return ids;
    }
    DisplayPanelBlock* block(std::uint32_t id) const {
        for (DisplayPanelBlock* b : content->blocks())
            if (b->display().id == id) return b;
        return nullptr;
    }
    template <typename T = QWidget>
    T* find(std::uint32_t id, const char* name) const {
        DisplayPanelBlock* b = block(id);
        if (!b) return nullptr;
        for (T* w : b->findChildren<T*>(QString::fromLatin1(name)))
            if (!w->isHidden()) return w;
        return nullptr;
    }
    template <typename T = QWidget>
    T* shown(const char* name) const {
        auto* w = content->findChild<T*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(content.get()) ? w : nullptr;
    }
    bool visible(std::uint32_t id, const char* name) const {
        QWidget* w = block(id) ? block(id)->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
        return w && w->isVisibleTo(block(id));
    }
    // The quick switches of a block, by name, in order.
    QStringList quick(std::uint32_t id) const {
        QStringList names;
        if (!visible(id, "quickSwitches")) return names;
        for (QCheckBox* box : block(id)->findChild<QWidget*>(QStringLiteral("quickSwitches"))->findChildren<QCheckBox*>())
            if (!box->isHidden()) names << box->objectName();
        return names;
    }
    // The menus-row buttons of a block, by name.
    QStringList menus(std::uint32_t id) const {
        QStringList names;
        for (QToolButton* b : block(id)->findChild<QWidget*>(QStringLiteral("menusRow"))->findChildren<QToolButton*>())
            if (!b->isHidden()) names << b->objectName();
        return names;
    }
    static QStringList texts(const QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    static QStringList checked(const QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            if (a->isChecked()) out << a->text();
        return out;
    }
    static QAction* item(const QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    void pick(std::uint32_t id, std::set<C> controls) {
        manager->updateProfile(display(id), [&](DisplayProfile& p) { p.panelControls = std::move(controls); });
        spin();
    }

    std::unique_ptr<StreamController> streams;
    std::shared_ptr<os::sim::SimAppearance> appearance;
    std::unique_ptr<DisplaysPanelContent> content;
    ShownPages pages;
};

void onlyDisplay(nlohmann::json& rig, int index) {
    auto kept = rig["displays"][index];
    rig["displays"] = nlohmann::json::array({kept});
    rig["main"] = kept["id"];
}

} // namespace

TEST_F(PanelTest, OneBlockPerDisplayWithItsHeader) {
    show();
    ASSERT_EQ(content->blocks().size(), 3u);
    EXPECT_EQ(content->blocks()[0]->display().id, 1u);
    EXPECT_EQ(content->blocks()[2]->display().id, 3u);
    EXPECT_EQ(find<QLabel>(1, "name")->text(), "Built-in Display");
    EXPECT_EQ(find<QLabel>(2, "name")->text(), "VT2720 Pro");
    EXPECT_NE(find(1, "kindIcon"), nullptr);
    // The badge on the main display only.
    ASSERT_NE(find<QLabel>(1, "mainBadge"), nullptr);
    EXPECT_EQ(find<QLabel>(1, "mainBadge")->text(), "Main");
    EXPECT_EQ(find(2, "mainBadge"), nullptr);
    EXPECT_EQ(find(3, "mainBadge"), nullptr);

    // A name of the user's, and back to the system's when it is cleared.
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.name = "Desk"; });
    spin();
    EXPECT_EQ(find<QLabel>(2, "name")->text(), "Desk");
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.name.reset(); });
    spin();
    EXPECT_EQ(find<QLabel>(2, "name")->text(), "VT2720 Pro");

    // The page button shows that display's page.
    find<QToolButton>(3, "pageButton")->click();
    EXPECT_EQ(pages.keys, std::vector<std::string>{display(3).key});

    // A display going away takes its block along.
    ASSERT_TRUE(machine->unplug(3));
    manager->refresh();
    spin();
    EXPECT_EQ(content->blocks().size(), 2u);
    EXPECT_EQ(block(3), nullptr);
}

TEST_F(PanelTest, ABlockMadeWhileThePanelIsAwayIsDrawnOnceAndComplete) {
    show();
    content->hide();
    spin();
    // Monitor 3 (it can turn) comes back while the panel is away: its block is made hidden.
    ASSERT_TRUE(machine->unplug(3));
    manager->refresh();
    spin();
    ASSERT_TRUE(machine->plug(3));
    manager->refresh();
    spin();
    ASSERT_NE(block(3), nullptr);
    EXPECT_TRUE(block(3)->canRotate()) << "known before the block is first shown";
    ASSERT_NE(block(3)->menu("moreMenu"), nullptr);
    EXPECT_NE(item(block(3)->menu("moreMenu"), "Rotation"), nullptr);

    const int drawn = block(3)->redrawCount();
    content->show();
    spin();
    EXPECT_EQ(block(3)->redrawCount(), drawn) << "nothing changed since it was made";
    EXPECT_NE(item(block(3)->menu("moreMenu"), "Rotation"), nullptr);
}

TEST_F(PanelTest, ASingleMainDisplayHasNoBadgeNoFollowPickerAndAnEmptyMoreMenuIsLeftOut) {
    show([](nlohmann::json& rig) { onlyDisplay(rig, 0); });
    ASSERT_EQ(content->blocks().size(), 1u);
    EXPECT_EQ(find(1, "mainBadge"), nullptr);
    EXPECT_EQ(shown("follow"), nullptr);
    // The built-in panel cannot rotate here and may not be switched off (the last display,
    // and the risky settings are off): the more menu would be empty.
    EXPECT_EQ(block(1)->moreButton(), nullptr);
    EXPECT_NE(find(1, "pictureButton"), nullptr);
    EXPECT_NE(find(1, "pageButton"), nullptr);
}

TEST_F(PanelTest, RowsFollowThePickedControlsAndWhatEachDisplayHas) {
    show();
    // Defaults. The built-in panel: brightness, no volume (no DDC), resolution menu, and
    // the HiDPI and XDR switches (a HiDPI twin; backlight with headroom 3.2).
    EXPECT_TRUE(visible(1, "brightnessSlider"));
    EXPECT_FALSE(visible(1, "volumeRow"));
    EXPECT_EQ(menus(1), QStringList{"resolutionMenu"});
    EXPECT_EQ(quick(1), (QStringList{"quick-hiDPI", "quick-xdr"}));
    // The DDC monitor: the volume row from the monitor's 0x62; no twin at 2560 × 1440.
    EXPECT_TRUE(visible(2, "brightnessSlider"));
    EXPECT_TRUE(visible(2, "volumeRow"));
    EXPECT_EQ(block(2)->volumeSlider()->value(), 300);
    EXPECT_TRUE(quick(2).isEmpty());
    EXPECT_FALSE(visible(2, "quickSwitches"));
    // The monitor without DDC: brightness and resolution only.
    EXPECT_FALSE(visible(3, "volumeRow"));
    EXPECT_EQ(menus(3), QStringList{"resolutionMenu"});

    // Every control on: the refresh-rate menu only where a size has two rates, input only
    // with DDC, presets only where the display has some.
    const std::set<C> all(kAllDisplayPanelControls.begin(), kAllDisplayPanelControls.end());
    for (std::uint32_t id : {1u, 2u, 3u}) pick(id, all);
    EXPECT_EQ(menus(1), (QStringList{"resolutionMenu", "rateMenu", "presetMenu"}));
    EXPECT_EQ(menus(2), (QStringList{"resolutionMenu", "inputMenu"}));
    EXPECT_EQ(menus(3), (QStringList{"resolutionMenu", "rateMenu"}));

    // Every control off: the header and an empty menus row.
    pick(2, {});
    EXPECT_FALSE(visible(2, "brightnessSlider"));
    EXPECT_FALSE(visible(2, "volumeRow"));
    EXPECT_TRUE(menus(2).isEmpty());
    EXPECT_FALSE(visible(2, "quickSwitches"));
    EXPECT_NE(find(2, "name"), nullptr);
    EXPECT_EQ(block(2)->moreButton(), nullptr) << "the more menu is a picked control too";

    // Volume picked but DDC/CI switched off in the profile: no volume row, no input menu.
    pick(2, {C::volume, C::input});
    EXPECT_TRUE(visible(2, "volumeRow"));
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.ddc.enabled = false; });
    spin();
    EXPECT_FALSE(visible(2, "volumeRow"));
    EXPECT_TRUE(menus(2).isEmpty());

    // Only HiDPI picked and its twin missing: no quick-switch row at all.
    pick(3, {C::hiDPI, C::notch, C::xdr});
    EXPECT_FALSE(visible(3, "quickSwitches"));
}

TEST_F(PanelTest, MenusCarryTheirItemsAndTheCurrentResolutionsCheckmark) {
    show();
    pick(1, {C::resolution, C::refreshRate, C::preset});
    // The HiDPI current mode: the button shows the plain size; the HiDPI sizes of its shape,
    // smallest first, with the current one checked.
    auto* button = find<QToolButton>(1, "resolutionMenu");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "1440 × 900");
    QMenu* resolution = block(1)->menu("resolutionMenu");
    EXPECT_EQ(texts(resolution), (QStringList{"1280 × 800 HiDPI", "1440 × 900 HiDPI", "1680 × 1050 HiDPI"}));
    EXPECT_EQ(checked(resolution), QStringList{"1440 × 900 HiDPI"});
    // 1440 × 900 HiDPI runs at 60 and 120 Hz: two items, highest first.
    ASSERT_NE(block(1)->menu("rateMenu"), nullptr);
    EXPECT_EQ(find<QToolButton>(1, "rateMenu")->text(), "60 Hz");
    EXPECT_EQ(texts(block(1)->menu("rateMenu")), (QStringList{"120 Hz", "60 Hz"}));
    EXPECT_EQ(texts(block(1)->menu("presetMenu")), (QStringList{"Vivid", "Photography", "Internet and Web"}));
    EXPECT_EQ(find<QToolButton>(1, "presetMenu")->text(), "Preset");

    // Favourites: exactly those, in stored order, whatever their HiDPI flag; only the exact
    // size and flag carries the mark.
    manager->updateProfile(display(1), [](DisplayProfile& p) {
        p.favoriteModes = {{2560, 1600, false}, {1440, 900, false}, {1440, 900, true}};
    });
    spin();
    resolution = block(1)->menu("resolutionMenu");
    EXPECT_EQ(texts(resolution), (QStringList{"2560 × 1600", "1440 × 900", "1440 × 900 HiDPI"}));
    EXPECT_EQ(checked(resolution), QStringList{"1440 × 900 HiDPI"});

    // The input menu names the common inputs, with the profile's own name where it has one;
    // choosing one writes the input code (0xF4 with the alternative code switched on).
    pick(2, {C::input});
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.inputNames[17] = "Console"; });
    spin();
    QMenu* input = block(2)->menu("inputMenu");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(find<QToolButton>(2, "inputMenu")->text(), "Input");
    EXPECT_EQ(texts(input), (QStringList{"DisplayPort 1", "DisplayPort 2", "Console", "HDMI 2", "USB-C"}));
    item(input, "Console")->trigger();
    EXPECT_EQ(controller->value(VCPCode::inputSource, display(2)), 17);
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.ddc.lgInputCode = true; });
    spin();
    item(block(2)->menu("inputMenu"), "HDMI 2")->trigger();
    EXPECT_EQ(controller->value(VCPCode::lgInputSource, display(2)), 18);
    EXPECT_EQ(controller->value(VCPCode::inputSource, display(2)), 17);
}

TEST_F(PanelTest, ChoosingAResolutionOrRateGoesThroughTheModeControllerAndItsConfirmation) {
    show();
    pick(3, {C::resolution, C::refreshRate});
    QMenu* resolution = block(3)->menu("resolutionMenu");
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(texts(resolution), (QStringList{"1280 × 720", "1920 × 1080"})) << "the 16:9 sizes, smallest first";
    manager->updateProfile(display(3), [](DisplayProfile& p) { p.favoriteModes = {{1680, 1050, false}, {1920, 1080, false}}; });
    spin();
    item(block(3)->menu("resolutionMenu"), "1680 × 1050")->trigger();
    spin();
    EXPECT_EQ(modes->current(3)->number, 23);
    ASSERT_TRUE(safety.hasPendingRevert()) << "the countdown asks to keep it";
    safety.resolvePending(false);
    spin();
    EXPECT_EQ(modes->current(3)->number, 21) << "not kept: back";
    EXPECT_EQ(find<QToolButton>(3, "resolutionMenu")->text(), "1920 × 1080");

    // A rate of the current size.
    item(block(3)->menu("rateMenu"), "50 Hz")->trigger();
    spin();
    EXPECT_EQ(modes->current(3)->number, 22);
    safety.resolvePending(true);
    spin();
    EXPECT_EQ(find<QToolButton>(3, "rateMenu")->text(), "50 Hz");
}

TEST_F(PanelTest, TheMoreMenuOffersRotationMainMirrorAndSwitchOffByTheRules) {
    show();
    // Monitor 2 can rotate; it is not main and mirrors nothing.
    QToolButton* more = block(2)->moreButton();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->toolTip(), "More for this display");
    QMenu* menu = block(2)->menu("moreMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(menu), (QStringList{"Rotation", "Make This the Main Display", "Mirror", "-", "Switch Off"}));
    QMenu* rotation = item(menu, "Rotation")->menu();
    EXPECT_EQ(texts(rotation), (QStringList{"0°", "90°", "180°", "270°"}));
    EXPECT_EQ(checked(rotation), QStringList{"0°"});
    QMenu* mirror = item(menu, "Mirror")->menu();
    EXPECT_EQ(texts(mirror), (QStringList{"Off", "Built-in Display", "ZW24 Office"}));
    EXPECT_EQ(checked(mirror), QStringList{"Off"});

    // The built-in main display: no rotation (it cannot turn), no "Make This the Main
    // Display", no "Switch Off" (the risky settings are off).
    EXPECT_EQ(texts(block(1)->menu("moreMenu")), QStringList{"Mirror"});

    // Mirroring monitor 3 onto the built-in panel, through the confirmation.
    item(item(block(3)->menu("moreMenu"), "Mirror")->menu(), "Built-in Display")->trigger();
    ASSERT_TRUE(safety.hasPendingRevert());
    safety.resolvePending(true);
    manager->refresh();
    spin();
    ASSERT_TRUE(display(3).mirrorOf);
    menu = block(3)->menu("moreMenu");
    EXPECT_EQ(item(menu, "Make This the Main Display"), nullptr) << "a mirroring display is not made main";
    EXPECT_EQ(checked(item(menu, "Mirror")->menu()), QStringList{"Built-in Display"});
    EXPECT_EQ(texts(item(block(2)->menu("moreMenu"), "Mirror")->menu()), (QStringList{"Off", "Built-in Display"}))
        << "a mirroring display is never offered as a target";
    item(item(menu, "Mirror")->menu(), "Off")->trigger();
    safety.resolvePending(true);
    manager->refresh();
    spin();
    EXPECT_FALSE(display(3).mirrorOf);

    // Making monitor 2 the main display.
    item(block(2)->menu("moreMenu"), "Make This the Main Display")->trigger();
    safety.resolvePending(true);
    manager->refresh();
    spin();
    EXPECT_TRUE(display(2).isMain);
    EXPECT_NE(find(2, "mainBadge"), nullptr);
    EXPECT_EQ(find(1, "mainBadge"), nullptr);

    // The risky-settings switch allows switching the built-in panel off.
    settings.edit([](AppSettings& s) { s.displaysAdvanced = true; });
    spin();
    EXPECT_NE(item(block(1)->menu("moreMenu"), "Switch Off"), nullptr);
}

TEST_F(PanelTest, SwitchingOffAndEveryDisplayBackOn) {
    show();
    EXPECT_EQ(shown("reconnectAll"), nullptr);
    item(block(3)->menu("moreMenu"), "Switch Off")->trigger();
    ASSERT_EQ(connection->disconnected().size(), 1u);
    EXPECT_TRUE(safety.hasPendingRevert()) << "switched off with confirmation";
    safety.resolvePending(true);
    manager->refresh();
    spin();
    EXPECT_EQ(block(3), nullptr);
    // The button shows without reopening the panel.
    ASSERT_NE(shown<QPushButton>("reconnectAll"), nullptr);
    EXPECT_EQ(shown<QPushButton>("reconnectAll")->text(), "Switch Every Display Back On");
    shown<QPushButton>("reconnectAll")->click();
    manager->refresh();
    spin();
    EXPECT_TRUE(connection->disconnected().empty());
    EXPECT_EQ(shown("reconnectAll"), nullptr);
    EXPECT_NE(block(3), nullptr);
}

TEST_F(PanelTest, QuickSwitchesVolumeAndThePictureButton) {
    show();
    // HiDPI off: the same size without HiDPI, waiting for confirmation.
    auto* hidpi = find<QCheckBox>(1, "quick-hiDPI");
    ASSERT_NE(hidpi, nullptr);
    EXPECT_EQ(hidpi->text(), "HiDPI");
    EXPECT_TRUE(hidpi->isChecked());
    hidpi->click();
    spin();
    EXPECT_EQ(modes->current(1)->number, 5);
    EXPECT_TRUE(safety.hasPendingRevert());
    safety.resolvePending(true);
    spin();
    EXPECT_FALSE(find<QCheckBox>(1, "quick-hiDPI")->isChecked());

    // XDR stores the profile's switch.
    auto* boost = find<QCheckBox>(1, "quick-xdr");
    ASSERT_NE(boost, nullptr);
    EXPECT_EQ(boost->toolTip(), "Let the brightness slider go past 100%");
    boost->click();
    spin();
    EXPECT_TRUE(profile(1).xdrBoost);
    EXPECT_TRUE(find<QCheckBox>(1, "quick-xdr")->isChecked());

    // The volume slider writes the monitor's volume.
    block(2)->volumeSlider()->setValue(800);
    EXPECT_EQ(controller->value(VCPCode::volume, display(2)), 80);

    // The picture button starts the display's floating picture and shows that it runs.
    QToolButton* picture = find<QToolButton>(2, "pictureButton");
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->property("showsPicture").toBool());
    picture->click();
    spin();
    EXPECT_EQ(runningPictures(), std::vector<std::uint32_t>{2});
    ASSERT_EQ(streams->running().size(), 1u);
    EXPECT_TRUE(find<QToolButton>(2, "pictureButton")->property("showsPicture").toBool());
    EXPECT_FALSE(find<QToolButton>(1, "pictureButton")->property("showsPicture").toBool());
    find<QToolButton>(2, "pictureButton")->click();
    spin();
    EXPECT_TRUE(streams->running().empty());
    EXPECT_FALSE(find<QToolButton>(2, "pictureButton")->property("showsPicture").toBool());
}

// The desktop's preference as another desktop component would hand it over: asking it
// (darkMode) stands for a program run or a bus call, what was last heard is at hand.
class HeardAppearance final : public os::Appearance {
public:
    std::optional<bool> darkMode() override {
        ++asked;
        return heard;
    }
    std::optional<bool> knownDarkMode() override { return heard; }
    bool setDarkMode(bool dark) override {
        if (refuses) return false;
        heard = dark;
        return true;
    }
    std::optional<bool> heard = true;
    int asked = 0;
    bool refuses = false; // as without a session bus: the settings store takes nothing
};

// A change the desktop refused leaves the switch showing what holds, at once; one it took
// ticks it.
TEST_F(PanelTest, ADarkModeChangeTheDesktopRefusedLeavesTheSwitchAsItWas) {
    show();
    auto heard = std::make_shared<HeardAppearance>();
    heard->heard = false;
    heard->refuses = true;
    backend->appearance = heard;
    content->refreshSwitches();
    auto* box = shown<QCheckBox>("darkMode");
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->isChecked());
    box->click();
    EXPECT_FALSE(box->isChecked()) << "refused: not ticked";
    EXPECT_EQ(content->darkMode(), false);
    content->redraw();
    EXPECT_FALSE(box->isChecked());

    heard->refuses = false;
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(heard->heard, true);
}

TEST_F(PanelTest, ShowingThePanelTakesDarkModeAsLastHeardWithoutAskingTheDesktop) {
    show();
    auto heard = std::make_shared<HeardAppearance>();
    backend->appearance = heard;
    content->hide();
    content->show();
    spin();
    ASSERT_NE(shown<QCheckBox>("darkMode"), nullptr);
    EXPECT_TRUE(shown<QCheckBox>("darkMode")->isChecked());
    // The desktop announced a change while the panel was away: the next show has it.
    heard->heard = false;
    content->hide();
    content->show();
    spin();
    EXPECT_FALSE(shown<QCheckBox>("darkMode")->isChecked());
    EXPECT_EQ(heard->asked, 0) << "a show waited for the desktop";
}

TEST_F(PanelTest, SystemSwitchesWarmthAndTheFollowPicker) {
    // True Tone unknown on this machine.
    show([](nlohmann::json& rig) { rig.erase("trueTone"); });
    // Night Light is off (no warmth row); True Tone is unknown here; Dark Mode is off.
    ASSERT_NE(shown<QCheckBox>("nightShift"), nullptr);
    EXPECT_FALSE(shown<QCheckBox>("nightShift")->isChecked());
    EXPECT_EQ(shown("trueTone"), nullptr);
    ASSERT_NE(shown<QCheckBox>("darkMode"), nullptr);
    EXPECT_EQ(shown("warmthRow"), nullptr);

    // Turning Night Light on shows the warmth row at once; the slider sets the warmth.
    shown<QCheckBox>("nightShift")->click();
    EXPECT_EQ(manager->features()->nightShiftIsOn(), true);
    ASSERT_NE(shown("warmthRow"), nullptr);
    auto* warmth = shown<QSlider>("warmth");
    EXPECT_EQ(warmth->value(), 50);
    warmth->setValue(80);
    EXPECT_NEAR(*manager->features()->nightShiftStrength(), 0.8, 1e-9);
    EXPECT_NEAR(*content->nightShiftStrength(), 0.8, 1e-9);

    // Dark Mode through the desktop's setting.
    shown<QCheckBox>("darkMode")->click();
    EXPECT_EQ(appearance->darkMode(), true);
    // Changed elsewhere while the panel stays open: the switch keeps its value until the
    // panel shows again.
    appearance->setDarkModeExternally(false);
    content->redraw();
    EXPECT_TRUE(shown<QCheckBox>("darkMode")->isChecked());
    content->hide();
    content->show();
    spin();
    EXPECT_FALSE(shown<QCheckBox>("darkMode")->isChecked());

    // Where the system answers nothing, the rows go: no desktop colour-scheme setting.
    backend->appearance = nullptr;
    content->refreshSwitches();
    EXPECT_EQ(shown("darkMode"), nullptr);

    // What the other displays follow, with two or more displays.
    auto* follow = shown<QComboBox>("follow");
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->currentText(), "Off");
    EXPECT_EQ(follow->count(), 3);
    follow->setCurrentIndex(2);
    emit follow->activated(2);
    EXPECT_EQ(settings.settings().displaysSyncSource, BrightnessSyncSource::ambientLight);
    settings.edit([](AppSettings& s) { s.displaysSyncSource = BrightnessSyncSource::builtIn; });
    spin();
    EXPECT_EQ(follow->currentText(), "The built-in display");
}

// "Other displays follow" offers only the sources the machine has: the built-in display
// while one is connected, the room's light while a sensor answers. A source chosen before
// stays listed so the picker tells the truth; with only "Off" to choose the row is hidden.
struct FollowCase {
    const char* what;
    bool builtIn, sensor;
    BrightnessSyncSource chosen;
    const char* expected; // empty: the row is hidden
};
class PanelFollowTest : public PanelTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(PanelFollowTest, OnlyTheSourcesTheMachineHasAreOffered) {
    const FollowCase& c = GetParam();
    show([&c](nlohmann::json& rig) {
        if (!c.sensor) rig.erase("lightSensor");
        if (!c.builtIn)
            for (auto& d : rig["displays"]) d["kind"] = "external";
    });
    settings.edit([&c](AppSettings& s) { s.displaysSyncSource = c.chosen; });
    spin();
    auto* follow = content->findChild<QComboBox*>(QStringLiteral("follow"));
    ASSERT_NE(follow, nullptr);
    QStringList offered;
    for (int i = 0; i < follow->count(); ++i)
        offered << QString::fromLatin1(
            rawValue(static_cast<BrightnessSyncSource>(follow->itemData(i).toInt())).data());
    if (std::string(c.expected).empty()) {
        EXPECT_EQ(shown("follow"), nullptr) << offered.join(QLatin1Char(' ')).toStdString();
        return;
    }
    ASSERT_NE(shown("follow"), nullptr);
    EXPECT_EQ(offered.join(QLatin1Char(' ')).toStdString(), c.expected);
    EXPECT_EQ(follow->itemData(follow->currentIndex()).toInt(), int(c.chosen));
}

INSTANTIATE_TEST_SUITE_P(
    Machines, PanelFollowTest,
    ::testing::Values(FollowCase{"both", true, true, BrightnessSyncSource::off, "off builtIn ambientLight"},
                      FollowCase{"noSensor", true, false, BrightnessSyncSource::off, "off builtIn"},
                      FollowCase{"noBuiltIn", false, true, BrightnessSyncSource::off, "off ambientLight"},
                      FollowCase{"neither", false, false, BrightnessSyncSource::off, ""},
                      FollowCase{"neitherRoomChosenBefore", false, false, BrightnessSyncSource::ambientLight,
                                 "off ambientLight"}),
    [](const ::testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.what); });

TEST_F(PanelTest, ThePanelOpensWithTheContentAndTabMovesThroughItsControls) {
    show();
    content.reset();
    qint64 now = 0;
    WindowPresenter presenter;
    StatusBarController bar(presenter, [&now] { return now; });
    bar.setContentFactory([this] { return new DisplaysPanelContent(services()); });
    bar.setAnchorOverride(QRect(1000, 0, 24, 24));
    bar.openPanel();
    ASSERT_NE(bar.panel(), nullptr);
    spin();
    auto* inPanel = bar.panel()->findChild<DisplaysPanelContent*>();
    ASSERT_NE(inPanel, nullptr);
    EXPECT_EQ(inPanel->blocks().size(), 3u);
    bar.panel()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar.panel()));

    // Tab reaches the first block's buttons, its slider and menus, then the next block.
    QSet<QString> reached;
    QWidget* first = nullptr;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : bar.panel(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now) continue;
        if (now == first) break;
        if (!first) first = now;
        reached << now->objectName();
    }
    for (const char* name : {"pictureButton", "pageButton", "moreMenu", "brightness", "volume", "resolutionMenu",
                             "quick-hiDPI", "nightShift", "follow"})
        EXPECT_TRUE(reached.contains(QLatin1String(name))) << name;

    if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
        QApplication::focusWidget()->clearFocus();
        spin();
        EXPECT_TRUE(bar.panel()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/panel-sim.png")));
    }

    // Escape closes it, wherever the focus is.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : bar.panel(), Qt::Key_Escape);
    EXPECT_FALSE(bar.panel()->isVisible());

    // The page button makes way for the main window.
    now += 1000;
    bar.openPanel();
    ASSERT_TRUE(bar.panel()->isVisible());
    inPanel->blocks()[1]->pageButton()->click();
    EXPECT_FALSE(bar.panel()->isVisible());
    EXPECT_EQ(pages.keys, std::vector<std::string>{display(2).key});
}

TEST_F(PanelTest, TheTextsFollowTheLanguageAtOnce) {
    show();
    preferences.setValue(AppLocale::kPreferenceKey, QStringLiteral("vi"));
    AppLocale::usePreferences(&preferences);
    AppLocale::follow();
    spin();
    EXPECT_EQ(find<QLabel>(1, "mainBadge")->text(), "Chính");
    EXPECT_EQ(find<QToolButton>(2, "pageButton")->toolTip(), "Thêm cài đặt cho màn hình này");
    EXPECT_EQ(shown<QCheckBox>("nightShift")->text(), "Ánh sáng đêm");
    EXPECT_EQ(shown<QCheckBox>("darkMode")->text(), "Chế độ tối");
    EXPECT_EQ(texts(block(2)->menu("moreMenu")).last(), "Tắt") << "Switch Off";
    EXPECT_EQ(find<QLabel>(2, "name")->text(), "VT2720 Pro") << "names stay as they are";
    preferences.setValue(AppLocale::kPreferenceKey, QStringLiteral("en"));
    spin();
    EXPECT_EQ(find<QLabel>(1, "mainBadge")->text(), "Main");
    EXPECT_EQ(shown<QCheckBox>("nightShift")->text(), "Night Light");
    AppLocale::usePreferences(nullptr);
}

TEST_F(PanelTest, ChangesRedrawTheBlockInPlaceAndAnAwayPanelCatchesUpOnceShown) {
    show();
    pick(1, {C::brightness, C::resolution, C::xdr});
    QPointer<QLabel> name = find<QLabel>(1, "name");
    QPointer<QToolButton> picture = find<QToolButton>(1, "pictureButton");
    QPointer<QToolButton> resolution = find<QToolButton>(1, "resolutionMenu");
    QPointer<QCheckBox> boost = find<QCheckBox>(1, "quick-xdr");
    ASSERT_TRUE(name && picture && resolution && boost);
    boost->setFocus();
    ASSERT_TRUE(boost->hasFocus());

    // A switch, a new name and a running picture change what the rows show, not the rows.
    boost->click();
    manager->updateProfile(display(1), [](DisplayProfile& p) { p.name = "Desk"; });
    streams->toggleWindowPicture(display(1).key, "Desk");
    spin();
    ASSERT_TRUE(name && picture && resolution && boost) << "the same widgets stay";
    EXPECT_EQ(find<QCheckBox>(1, "quick-xdr"), boost.data());
    EXPECT_TRUE(boost->isChecked());
    EXPECT_TRUE(boost->hasFocus()) << "the keyboard stays where it was";
    EXPECT_EQ(name->text(), "Desk");
    EXPECT_EQ(block(1)->pictureButton(), picture.data());
    EXPECT_TRUE(picture->property("showsPicture").toBool());
    EXPECT_TRUE(picture->isChecked());

    // While the panel is away nothing is redrawn; shown again, it catches up once.
    const int drawn = block(1)->redrawCount();
    content->hide();
    spin();
    manager->updateProfile(display(1), [](DisplayProfile& p) { p.name = "Left"; });
    manager->updateProfile(display(1), [](DisplayProfile& p) { p.favoriteModes = {{2560, 1600, false}}; });
    streams->toggleWindowPicture(display(1).key, "Left");
    spin();
    EXPECT_EQ(block(1)->redrawCount(), drawn);
    EXPECT_EQ(name->text(), "Desk");

    content->show();
    spin();
    EXPECT_EQ(block(1)->redrawCount(), drawn + 1);
    EXPECT_EQ(name->text(), "Left");
    EXPECT_FALSE(picture->isChecked());
    EXPECT_EQ(texts(block(1)->menu("resolutionMenu")), QStringList{"2560 × 1600"});
}

namespace {

// The panel opened by a status item over the content the fixture's services make.
struct OpenPanel {
    explicit OpenPanel(std::function<DisplaysPanelContent*()> make)
        : bar(presenter, [this] { return now; }) {
        bar.setContentFactory(std::move(make));
        bar.setAnchorOverride(QRect(1000, 0, 24, 24));
        bar.openPanel();
        test::letLayoutsRun();
    }
    DisplaysPanelContent* content() const { return bar.panel()->findChild<DisplaysPanelContent*>(); }
    QScrollArea* list() const { return bar.panel()->findChild<QScrollArea*>(); }

    qint64 now = 0;
    WindowPresenter presenter;
    StatusBarController bar;
};

} // namespace

// Tab starts in the first display's block and goes block by block, then to the switches
// under them; the list's frame is no stop.
TEST_F(PanelTest, TabGoesThroughTheBlocksFirstThenTheSwitchesUnderThem) {
    show();
    content.reset();
    OpenPanel open([this] { return new DisplaysPanelContent(services()); });
    DisplaysPanelContent* inPanel = open.content();
    ASSERT_NE(inPanel, nullptr);
    ASSERT_EQ(inPanel->blocks().size(), 3u);
    open.bar.panel()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(open.bar.panel()));
    const auto blockOf = [&](const QWidget* w) -> int {
        for (std::size_t i = 0; i < inPanel->blocks().size(); ++i)
            if (inPanel->blocks()[i]->isAncestorOf(w)) return int(i);
        return -1;
    };

    // Every Tab from the panel as it opened.
    QList<QWidget*> order;
    for (int i = 0; i < 60; ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : open.bar.panel(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (!order.isEmpty() && now == order.first()) break;
        order << now;
    }
    ASSERT_GT(order.size(), 6);
    EXPECT_EQ(blockOf(order.first()), 0) << order.first()->objectName().toStdString();
    int block = 0;
    bool pastBlocks = false;
    for (QWidget* w : order) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(qobject_cast<QScrollArea*>(w), nullptr) << "the list's frame";
        const int in = blockOf(w);
        if (in >= 0) {
            EXPECT_FALSE(pastBlocks) << "a block's control after the switches";
            EXPECT_GE(in, block) << "blocks in their order";
            block = in;
        } else if (inPanel->isAncestorOf(w)) {
            pastBlocks = true;
        }
    }
    EXPECT_EQ(block, 2);
    EXPECT_TRUE(order.contains(inPanel->findChild<QWidget*>("darkMode")));
}

// The panel's height follows its content down as well as up: a display switched off
// takes its block's height with it, whether the panel was open or away meanwhile.
TEST_F(PanelTest, ThePanelShrinksWhenABlockGoes) {
    show();
    content.reset();
    OpenPanel open([this] { return new DisplaysPanelContent(services()); });
    ASSERT_NE(open.content(), nullptr);
    const auto fits = [&] {
        test::letLayoutsRun();
        QWidget* root = open.list()->parentWidget();
        return open.bar.panel()->height() == root->sizeHint().height() &&
               open.list()->height() == open.content()->sizeHint().height();
    };
    const auto reopen = [&] {
        open.bar.closePanel();
        open.now += 1000;
        open.bar.openPanel();
    };
    ASSERT_TRUE(QTest::qWaitFor(fits, 10000));
    const int tall = open.bar.panel()->height();
    for (bool away : {false, true}) {
        SCOPED_TRACE(away ? "switched off while the panel was away" : "switched off while the panel was open");
        const int top = open.bar.panel()->geometry().top();
        if (away) open.bar.closePanel();
        item(open.content()->blocks()[2]->menu("moreMenu"), "Switch Off")->trigger();
        safety.resolvePending(true);
        manager->refresh();
        spin();
        if (away) reopen();
        ASSERT_TRUE(QTest::qWaitFor([&] { return open.content()->blocks().size() == 2 && fits(); }, 10000))
            << "panel " << open.bar.panel()->height() << ", content " << open.list()->parentWidget()->sizeHint().height();
        EXPECT_LT(open.bar.panel()->height(), tall - 40);
        if (!away) {
            EXPECT_EQ(open.bar.panel()->geometry().top(), top) << "the top edge stays";
        }

        connection->reconnectAll();
        manager->refresh();
        spin();
        ASSERT_TRUE(QTest::qWaitFor([&] { return open.content()->blocks().size() == 3 && fits(); }, 10000));
        EXPECT_EQ(open.bar.panel()->height(), tall);
    }
}

// The resolution list opens on the size in use: Up picks the size above it, not the
// list's last entry.
TEST_F(PanelTest, TheResolutionListOpensOnTheSizeInUse) {
    show();
    pick(3, {C::resolution});
    manager->updateProfile(display(3), [](DisplayProfile& p) {
        p.favoriteModes = {{1280, 720, false}, {1680, 1050, false}, {1920, 1080, false}, {2048, 1152, false}};
    });
    spin();
    QMenu* resolution = block(3)->menu("resolutionMenu");
    ASSERT_NE(resolution, nullptr);
    ASSERT_EQ(checked(resolution), QStringList{"1920 × 1080"});
    resolution->popup(find<QToolButton>(3, "resolutionMenu")->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(resolution));
    ASSERT_NE(resolution->activeAction(), nullptr);
    EXPECT_EQ(resolution->activeAction()->text(), "1920 × 1080");
    QTest::keyClick(resolution, Qt::Key_Up);
    ASSERT_NE(resolution->activeAction(), nullptr);
    EXPECT_EQ(resolution->activeAction()->text(), "1680 × 1050");
    resolution->hide();
}
