// The "Display Groups" section over the sim machine's three displays: groups added,
// renamed and removed, member toggles and the order they leave, the rule, its switches and
// its status, and the group slider (mean of the members, sets every member).
// With VISTREL_SCREENSHOT_DIR set, the section is saved there as display-groups-section.png.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "core/common/log.hpp"
#include "os/sim/machine.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "tests/ui/display/display_services_fixture.hpp"
#include "ui/automation/display_groups_section.hpp"

using namespace vistrel;

namespace {

using vistrel::test::spin;

// Extended brightness that allows the first display to go above 1 and does nothing else.
struct FirstDisplayExtended : ExtendedBrightness {
    // The check is on the id, while display(i) below counts by position. Id 1 sits at position 0,
    // which is why a value of 1.6 sticks on display(0) in the slider test.
    bool isCapable(const DisplayInfo& d) const override { return d.id == 1; }
    bool isAllowed(const DisplayInfo& d) const override { return d.id == 1; }
    void setEnabled(bool, const DisplayInfo&) override {}
    void setSlider(double, const DisplayInfo&) override {}
    void stop(DisplayId) override {}
};

// Each test gets its own simulated machine, in-memory database and services. The members are
// declared in the order they depend on each other, so even without TearDown nothing would be
// destroyed before its users.
struct DisplayGroupsTest : ::testing::Test {
    void SetUp() override {
        // A QWidget cannot be built without a QApplication, so this comes first. Later tests in
        // the same process get the existing one back.
        test::widgetApplication("test_ui_automation");
        log::Store::shared().setMirrorToStderr(false);
        settings.loadIfNeeded();
        // The preferences file lies in the test's own temporary folder, so no test sees what
        // another one stored, and it is deleted together with the fixture.
        preferences = std::make_unique<Preferences>(dir.filePath("defaults.ini"));
        safety = std::make_unique<DisplaySafety>(*preferences);
        machine = os::sim::Machine::create(os::sim::defaultRig());
        backend = machine->backend();
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(backend), std::nullopt);
        // The keys, and each test that asks for display(i), read the manager's list, so it has to
        // be started before the check on three displays further down.
        manager->start();
        gamma = std::make_unique<GammaController>(*manager, backend);
        overlay = std::make_unique<DimOverlay>(*manager);
        BrightnessController::Neighbours neighbours;
        // The first display may go above 1, as extended brightness allows.
        neighbours.extended = &extended;
        // The controller is given references to what was built above and, through neighbours, a
        // pointer to the fixture's extended member. All of these have to outlive it.
        brightness = std::make_unique<BrightnessController>(*manager, *gamma, *overlay, settings, *safety, neighbours);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use keys[0]
        // to keys[2] and display(0) to display(2) without checking again.
        ASSERT_EQ(manager->displays().size(), 3u);
        for (const DisplayInfo& d : manager->displays()) keys.push_back(d.key);
    }
    // The section goes first because it was given a plain pointer to the brightness controller,
    // and the controller goes before the manager, gamma and overlay it refers to.
    void TearDown() override {
        section.reset();
        brightness.reset();
    }
    // Builds the section from the settings as they are now and lets the event loop run once it is
    // shown. A second call destroys the first section, and with it every block or slider pointer a
    // test still holds.
    DisplayGroupsSection& open() {
        section = std::make_unique<DisplayGroupsSection>(settings, *manager, brightness.get());
        section->resize(560, section->sizeHint().height());
        section->show();
        spin();
        return *section;
    }
    // Reads the stored settings and not the widgets, so an expectation on groups() after a click
    // proves that the click was written.
    const std::vector<DisplayGroup>& groups() const { return settings.settings().displayGroups; }
    // The settings hold this one group.
    void storeOneGroup(const char* name, std::vector<std::string> members) {
        // The whole list is replaced, so groups stored earlier are gone. The members may be keys
        // of displays that are not connected, and the id is a fixed literal because the parse
        // result is used unchecked.
        settings.edit([&](AppSettings& s) {
            DisplayGroup group;
            group.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
            group.name = name;
            group.displays = std::move(members);
            s.displayGroups = {group};
        });
    }
    // Looks the block up on every call, so a test that cannot be sure its old pointer survived a
    // change asks again through here.
    DisplayGroupBlock* block(std::size_t i) const { return section->blocks().at(i); }
    // The index is a position in the list of displays connected now, not an id. After an unplug
    // the later positions shift or no longer exist, so tests take the ids they need beforehand.
    DisplayInfo display(std::size_t i) const { return manager->displays().at(i); }
    void save(const char* file) {
        if (const char* folder = std::getenv("VISTREL_SCREENSHOT_DIR")) {
            // Groups or notes may have been added since open(), so the height is taken again
            // before the picture, and the events that follow the resize are handled first.
            section->resize(560, section->sizeHint().height());
            spin();
            EXPECT_TRUE(section->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(file)));
        }
    }

    // Initialisation follows this order: settings is built from database, so database has to stay
    // above it.
    QTemporaryDir dir;
    AppDatabase database = AppDatabase::inMemory();
    SettingsViewModel settings{database};
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<DisplaySafety> safety;
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend;
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<GammaController> gamma;
    std::unique_ptr<DimOverlay> overlay;
    FirstDisplayExtended extended;
    std::unique_ptr<BrightnessController> brightness;
    std::unique_ptr<DisplayGroupsSection> section;
    // Filled once in SetUp: keys[i] belongs to display(i) as long as all three displays are
    // connected, and it stays valid for a display that has since left.
    std::vector<std::string> keys;
};

TEST_F(DisplayGroupsTest, GroupsAreAddedRenamedAndRemovedInTheSettings) {
    auto& page = open();
    EXPECT_TRUE(page.blocks().empty());
    // The event loop does not run between these clicks and the checks, so both the settings and
    // the blocks must have followed within the click itself.
    page.addButton()->click();
    page.addButton()->click();
    ASSERT_EQ(groups().size(), 2u);
    ASSERT_EQ(page.blocks().size(), 2u);
    EXPECT_EQ(groups()[0].name, "Group 1");
    EXPECT_EQ(groups()[1].name, "Group 2");
    // Names may repeat, so the id is what tells two groups apart.
    EXPECT_NE(groups()[0].id, groups()[1].id);
    EXPECT_TRUE(groups()[0].displays.empty());
    EXPECT_EQ(groups()[0].activation, DisplayGroup::Activation::allConnected);
    EXPECT_FALSE(groups()[0].onlyMembers);
    EXPECT_FALSE(groups()[0].matchTextSize);
    EXPECT_EQ(block(1)->nameField()->text(), QStringLiteral("Group 2"));

    // Every keystroke is stored, and the field keeps the focus while typing.
    QLineEdit* name = block(0)->nameField();
    name->setFocus();
    name->selectAll();
    // With the old name selected, the first key replaces it and the field goes through D, De, Des
    // and Desk. Each step is an edit that comes back to the section as a settings change, and a
    // rebuild at that point would destroy the field being typed in.
    QTest::keyClicks(name, QStringLiteral("Desk"));
    EXPECT_EQ(groups()[0].name, "Desk");
    EXPECT_EQ(block(0)->nameField(), name) << "the block was not rebuilt";
    EXPECT_EQ(name->text(), QStringLiteral("Desk"));

    // A change made elsewhere shows in the field.
    settings.edit([](AppSettings& s) { s.displayGroups[1].name = "Projector"; });
    EXPECT_EQ(block(1)->nameField()->text(), QStringLiteral("Projector"));

    // Removing the first and adding again counts the groups there are: names repeat.
    const Uuid kept = groups()[1].id;
    // The second group moves to index 0 here, which is why its id was copied before the click.
    block(0)->removeButton()->click();
    ASSERT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0].id, kept);
    ASSERT_EQ(page.blocks().size(), 1u);
    EXPECT_EQ(block(0)->groupId(), kept);
    page.addButton()->click();
    ASSERT_EQ(groups().size(), 2u);
    // One group is left, so the new one gets the number 1 + 1 = 2. Had the Projector group kept
    // its first name, there would now be two called Group 2.
    EXPECT_EQ(groups()[1].name, "Group 2");
    EXPECT_EQ(groups()[0].name, "Projector");

    // Stored at once.
    SettingsViewModel again(database);
    // A second view model on the same database sees only what was really written. Nothing is
    // flushed or waited for in between, so an edit that was merely queued would fail here.
    again.loadIfNeeded();
    EXPECT_EQ(again.settings().displayGroups, groups());
}

TEST_F(DisplayGroupsTest, MemberTogglesAppendInTheOrderSwitchedOnAndLeaveAbsentMembersAlone) {
    DisplayGroup group;
    group.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    group.name = "Desk";
    group.displays = {"gone-display"};
    // Both groups have the same name and members and differ only in their id, so a toggle that
    // picked its group by anything else would show up in the second one.
    settings.edit([&](AppSettings& s) { s.displayGroups = {group, group}; s.displayGroups[1].id = Uuid(); });
    auto& page = open();
    ASSERT_EQ(page.blocks().size(), 2u);
    DisplayGroupBlock* desk = block(0);
    for (const auto& key : keys) {
        ASSERT_NE(desk->memberToggle(key), nullptr) << key;
        EXPECT_FALSE(desk->memberToggle(key)->isChecked()) << key;
    }
    EXPECT_EQ(desk->memberToggle("gone-display"), nullptr) << "members not connected are not shown";
    // Labelled with the shown name: the profile's name, else the system's.
    manager->updateProfile(display(1), [](DisplayProfile& p) { p.name = "Left"; });
    // The new profile name reaches the toggles by way of the event loop, and the block is looked
    // up again afterwards in case it was replaced.
    spin();
    desk = block(0);
    EXPECT_EQ(desk->memberToggle(keys[1])->text(), QStringLiteral("Left"));
    EXPECT_EQ(desk->memberToggle(keys[0])->text(), QString::fromStdString(display(0).systemName));

    // The third display is switched on before the first, so the stored order can only come from
    // the clicks and not from the order of the displays.
    desk->memberToggle(keys[2])->click();
    desk->memberToggle(keys[0])->click();
    EXPECT_EQ(groups()[0].displays, (std::vector<std::string>{"gone-display", keys[2], keys[0]}));
    EXPECT_TRUE(desk->memberToggle(keys[2])->isChecked());
    EXPECT_FALSE(block(1)->memberToggle(keys[2])->isChecked()) << "the other group is untouched";
    // Off and on again: the key moves to the end.
    desk->memberToggle(keys[2])->click();
    EXPECT_EQ(groups()[0].displays, (std::vector<std::string>{"gone-display", keys[0]}));
    desk->memberToggle(keys[2])->click();
    EXPECT_EQ(groups()[0].displays, (std::vector<std::string>{"gone-display", keys[0], keys[2]}));
    EXPECT_EQ(groups()[1].displays, (std::vector<std::string>{"gone-display"}));

    // Duplicates stored by hand go together.
    EXPECT_EQ(DisplayGroupBlock::toggledMembers({"a", "b", "a"}, "a", true), (std::vector<std::string>{"b", "a"}));
    // Every copy of the key is taken out first, which leaves b alone; only switching on then
    // appends the key once, giving b, a as above.
    EXPECT_EQ(DisplayGroupBlock::toggledMembers({"a", "b", "a"}, "a", false), (std::vector<std::string>{"b"}));
}

TEST_F(DisplayGroupsTest, TheRuleItsSwitchesAndWhetherItIsMetNow) {
    auto& page = open();
    page.addButton()->click();
    // This pointer is used through all the settings changes that follow, which relies on the block
    // being updated in place. It is looked up again only after a display has left.
    DisplayGroupBlock* b = block(0);
    EXPECT_EQ(b->status()->text(), QStringLiteral("Not active now")) << "a group without members is never active";
    EXPECT_FALSE(b->textSizeNote()->isVisible());

    // Two connected members and one that is not: every member is not connected.
    settings.edit([&](AppSettings& s) { s.displayGroups[0].displays = {keys[1], keys[2], "gone-display"}; });
    EXPECT_EQ(b->status()->text(), QStringLiteral("Not active now"));
    QComboBox* activation = b->activationPicker();
    ASSERT_EQ(activation->count(), 3);
    EXPECT_EQ(activation->itemText(0), QStringLiteral("Every display chosen is connected"));
    activation->setCurrentIndex(2);
    // QComboBox sends activated only when a user picks an entry, not on setCurrentIndex, so the
    // test sends it by hand. Index 2 is the rule that asks for at least two connected members, and
    // exactly two of the three are.
    emit activation->activated(2);
    EXPECT_EQ(groups()[0].activation, DisplayGroup::Activation::atLeastTwoConnected);
    EXPECT_EQ(b->status()->text(), QStringLiteral("Active now"));

    b->onlyMembersSwitch()->click();
    EXPECT_TRUE(groups()[0].onlyMembers);
    EXPECT_EQ(b->status()->text(), QStringLiteral("Not active now")) << "the built-in display is connected too";

    b->matchTextSizeSwitch()->click();
    EXPECT_TRUE(groups()[0].matchTextSize);
    EXPECT_TRUE(b->textSizeNote()->isVisible());
    b->matchTextSizeSwitch()->click();
    EXPECT_FALSE(groups()[0].matchTextSize);
    EXPECT_FALSE(b->textSizeNote()->isVisible());

    // A display leaving changes the status at once.
    b->onlyMembersSwitch()->click();
    EXPECT_EQ(b->status()->text(), QStringLiteral("Active now"));
    // The manager learns of the unplugged display only at refresh(). One connected member then
    // remains, below the two the rule asks for, while the rule itself stays as chosen.
    machine->unplug(display(2).id);
    manager->refresh();
    spin();
    EXPECT_EQ(block(0)->status()->text(), QStringLiteral("Not active now"));
    EXPECT_EQ(block(0)->activationPicker()->currentIndex(), 2);
}

TEST_F(DisplayGroupsTest, TheGroupSliderShowsTheMeanAndSetsEveryMember) {
    // The members are stored in reverse, so that the check on members() can tell the manager's
    // order from the stored one.
    storeOneGroup("Desk", {keys[2], keys[1]});
    auto& page = open();
    GroupBrightnessSlider* slider = block(0)->brightnessSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->isVisible());
    ASSERT_EQ(slider->members().size(), 2u);
    EXPECT_EQ(slider->members()[0].key, keys[1]) << "in the registry's order";

    brightness->set(0.2, display(1));
    brightness->set(0.6, display(2));
    // The mean is (0.2 + 0.6) / 2 = 0.4. The QSlider holds whole numbers and counts thousandths,
    // hence 400.
    EXPECT_DOUBLE_EQ(slider->shownValue(), 0.4);
    EXPECT_EQ(slider->slider()->value(), 400);

    // Moving the slider sets each member to the same value instead of shifting it, so the
    // difference between 0.2 and 0.6 is gone afterwards.
    slider->slider()->setValue(500);
    EXPECT_DOUBLE_EQ(brightness->value(display(1)), 0.5);
    EXPECT_DOUBLE_EQ(brightness->value(display(2)), 0.5);
    EXPECT_DOUBLE_EQ(brightness->value(display(0)), brightness->current(display(0))) << "not a member";

    // A member above 1 counts as 1; the slider sets it to the slider's value.
    settings.edit([&](AppSettings& s) { s.displayGroups[0].displays = {keys[0], keys[1]}; });
    brightness->set(1.6, display(0));
    ASSERT_DOUBLE_EQ(brightness->value(display(0)), 1.6);
    // The second display is still at 0.5 from the step above, so the mean is (1 + 0.5) / 2 = 0.75.
    // Without the cap it would be 1.05, more than a full slider.
    EXPECT_DOUBLE_EQ(slider->shownValue(), 0.75);
    slider->slider()->setValue(300);
    EXPECT_DOUBLE_EQ(brightness->value(display(0)), 0.3);
    EXPECT_DOUBLE_EQ(brightness->value(display(1)), 0.3);

    // No member connected: no slider, no lit toggle, the keys stay.
    settings.edit([&](AppSettings& s) { s.displayGroups[0].displays = {"gone-1", "gone-2"}; });
    // The block stays and only its slider is hidden, since a mean over no members has no value to
    // show.
    EXPECT_FALSE(block(0)->brightnessSlider()->isVisible());
    for (const auto& key : keys) EXPECT_FALSE(block(0)->memberToggle(key)->isChecked());
    EXPECT_EQ(groups()[0].displays, (std::vector<std::string>{"gone-1", "gone-2"}));
    (void)page;
}

// Members that leave and come back: the slider shows their brightness again, not the
// full brightness it read while they were coming back.
TEST_F(DisplayGroupsTest, TheGroupSliderShowsTheMembersAgainWhenTheyComeBack) {
    storeOneGroup("Pair", {keys[1], keys[2]});
    brightness->start();
    open();
    GroupBrightnessSlider* slider = block(0)->brightnessSlider();
    brightness->set(0.2, display(1));
    brightness->set(0.6, display(2));
    // The ids are copied while both displays are connected, because display(1) and display(2)
    // cannot be asked for once they have left.
    const std::uint32_t a = display(1).id, b = display(2).id;
    // Both values have to be saved before the displays go. Otherwise the test could unplug them
    // with 0.2 and 0.6 still pending, and the outcome would depend on timing.
    ASSERT_TRUE(test::waitFor([&] { return !brightness->hasPendingSave(a) && !brightness->hasPendingSave(b); }));
    ASSERT_EQ(slider->slider()->value(), 400);

    // Both leave before the one refresh, so the manager finds the group empty in a single step.
    // They come back the same way.
    for (std::uint32_t id : {a, b}) machine->unplug(id);
    manager->refresh();
    spin();
    EXPECT_FALSE(block(0)->brightnessSlider()->isVisible());
    for (std::uint32_t id : {a, b}) machine->plug(id);
    manager->refresh();
    spin();
    slider = block(0)->brightnessSlider();
    ASSERT_TRUE(slider->isVisible());
    // The two tolerances are the same distance: 0.01 of the brightness is 10 of the slider's
    // thousandths.
    EXPECT_NEAR(slider->shownValue(), 0.4, 0.01);
    EXPECT_NEAR(slider->slider()->value(), 400, 10);
}

// The same over the services as the program starts them (monitor 2 answers over DDC,
// monitor 3 has no DDC): members switched off and back on show their brightness again once
// they are back, not full brightness.
class GroupSliderOverTheServices : public testing_ddc::DisplayServicesTest {
protected:
    // A widget test: the application must be a QApplication before the services' fixture
    // makes a core one, also when this test runs alone.
    static void SetUpTestSuite() { test::widgetApplication("test_ui_automation"); }
    // The slider refers to the manager and the brightness controller of the base fixture, so it
    // has to be gone before the base takes them down.
    void TearDown() override {
        slider.reset();
        DisplayServicesTest::TearDown();
    }
    // The registry's refresh as a display notice starts it, with every change handler.
    void displaysChange() {
        // The order matters: the machine's notices are delivered, a refresh is scheduled without
        // delay, and its timer is fired by hand so that no real time has to pass. Only then is the
        // remaining work, and the widgets' events, allowed to finish.
        machine->flushNotices();
        manager->scheduleRefresh(std::chrono::milliseconds(0));
        refreshTimer->fire();
        settle();
        spin();
    }
    std::unique_ptr<GroupBrightnessSlider> slider;
};

TEST_F(GroupSliderOverTheServices, MembersSwitchedOffAndBackOnShowTheirMeanAgain) {
    boot();
    bootServices();
    DisplayGroup pair;
    pair.id = *Uuid::parse("00000000-0000-4000-8000-000000000002");
    pair.name = "pair";
    // Here display() is asked by id, the same 2 and 3 that hasPendingSave and disconnect get,
    // unlike the positions used in DisplayGroupsTest.
    pair.displays = {display(2).key, display(3).key};
    // The slider stands alone, without a section around it, and gets the group directly: this
    // group is never stored in the settings.
    slider = std::make_unique<GroupBrightnessSlider>(pair, *manager, *brightness);
    slider->show();
    brightness->set(0.2, display(2));
    brightness->set(0.6, display(3));
    ASSERT_TRUE(test::waitFor([&] { return !brightness->hasPendingSave(2) && !brightness->hasPendingSave(3); }));
    settle();
    spin();
    ASSERT_NEAR(slider->slider()->value(), 400, 10);

    // Both members are switched off before displaysChange() runs once, so the slider goes from two
    // members to none without showing a mean of one.
    for (std::uint32_t id : {2u, 3u}) ASSERT_TRUE(connection->disconnect(display(id), false)) << id;
    displaysChange();
    EXPECT_FALSE(slider->isVisible());
    connection->reconnectAll();
    displaysChange();
    ASSERT_TRUE(slider->isVisible());
    EXPECT_NEAR(slider->shownValue(), 0.4, 0.01);
    EXPECT_NEAR(slider->slider()->value(), 400, 10);
}

TEST_F(DisplayGroupsTest, AHiddenSectionDoesNoWorkAndCatchesUpOnceShown) {
    storeOneGroup("Desk", {display(0).key});
    auto& page = open();
    DisplayGroupBlock* b = block(0);
    page.hide();
    settings.edit([](AppSettings& s) { s.displayGroups[0].name = "Wall"; });
    // Running the event loop gives a queued update its chance, so the old name below means that no
    // work was done and not that it was still waiting.
    spin();
    EXPECT_EQ(b->nameField()->text(), QStringLiteral("Desk")) << "nothing done while hidden";

    page.show();
    spin();
    // The group kept its id while the section was hidden, so catching up changes the block's
    // contents and pointers to it stay good.
    EXPECT_EQ(block(0), b) << "the same block, in place";
    EXPECT_EQ(b->nameField()->text(), QStringLiteral("Wall"));
}

TEST_F(DisplayGroupsTest, Screenshot) {
    // One group has both members connected and the other has none, so the picture shows a block
    // with its slider and one without. Even the anyConnected rule cannot be met by a group whose
    // only member is absent.
    settings.edit([&](AppSettings& s) {
        DisplayGroup desk;
        desk.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
        desk.name = "Desk";
        desk.displays = {keys[1], keys[2]};
        desk.matchTextSize = true;
        DisplayGroup away;
        away.id = *Uuid::parse("00000000-0000-4000-8000-000000000002");
        away.name = "Projector";
        away.displays = {"gone-display"};
        away.activation = DisplayGroup::Activation::anyConnected;
        s.displayGroups = {desk, away};
    });
    // Set before the section is built, so the slider starts from the mean of 0.7 and 0.5, which is
    // 0.6.
    brightness->set(0.7, display(1));
    brightness->set(0.5, display(2));
    open();
    EXPECT_TRUE(block(0)->brightnessSlider()->isVisible());
    EXPECT_FALSE(block(1)->brightnessSlider()->isVisible());
    save("display-groups-section.png");
}

} // namespace
