// The virtual screens page over the sim machine (which can make virtual displays).
// With VISTREL_SCREENSHOT=<file.png> set, the page is also saved there
// (docs/virtual-screens-page.png).

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "core/common/log.hpp"
#include "core/store/database.hpp"
#include "os/sim/machine.hpp"
#include "services/common/preferences.hpp"
#include "services/displays/display_manager.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/pictures/virtual_screen_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/pictures/confirm_delete.hpp"
#include "ui/pictures/virtual_screens_page.hpp"

using namespace vistrel;

namespace {

using vistrel::test::spin;

// A fixture that runs the virtual screens page against a simulated machine. boot() stacks the
// display manager, the virtual screen controller, the mode controller and the page on that
// machine, over one in-memory store and one settings model. Tests then act through the page's
// widgets, its menu or its add methods, and compare what the controller holds with what the
// widgets show. spin() goes between an action and the checks that depend on queued work. SetUp
// boots the default rig, and a test that needs another machine calls boot() again.
struct VirtualScreensPage : ::testing::Test {
    void SetUp() override {
        test::widgetApplication("test_ui_pictures");
        log::Store::shared().setMirrorToStderr(false);
        boot(os::sim::defaultRig());
    }
    // The confirmer is set through a free function, so it outlives the fixture, and a test's
    // lambda may capture its own locals by reference. Clearing it here keeps a later test from
    // calling into a dead stack frame.
    void TearDown() override { setDeletionConfirmer({}); }

    // Replaces the machine and everything built on it, but not the store or the settings, so
    // screens saved before a second boot are there for the new controller to find.
    void boot(os::sim::Rig rig) {
        // Users go before what they use: the page was built on the other three, and both
        // controllers on the manager. Another order would leave one of them referring to a
        // destroyed object.
        page.reset();
        controller.reset();
        modes.reset();
        manager.reset();
        machine = os::sim::Machine::create(std::move(rig));
        manager = std::make_unique<DisplayManager>(std::make_shared<DisplayFeatures>(machine->backend()), store);
        manager->start();
        controller = std::make_unique<VirtualScreenController>(
            VirtualScreenController::Uses{*manager, &settings, nullptr, std::chrono::milliseconds(30), {}});
        controller->start();
        modes = std::make_unique<ModeController>(*manager, safety);
        modes->start();
        page = std::make_unique<VirtualScreensSections>(settings, *controller, *manager, *modes);
        page->resize(560, 700);
        page->show();
        spin();
    }

    // Emits aboutToShow by hand, as QMenu does just before it opens, so the entries are brought up
    // to date without a popup. A separator is listed as "---" and therefore counts in the size and
    // the positions.
    QStringList menuTitles() {
        page->newScreenMenu()->aboutToShow();
        QStringList titles;
        for (QAction* a : page->newScreenMenu()->actions()) titles << (a->isSeparator() ? QStringLiteral("---") : a->text());
        return titles;
    }
    QAction* menuItem(const QString& title) {
        page->newScreenMenu()->aboutToShow();
        for (QAction* a : page->newScreenMenu()->actions())
            if (a->text() == title) return a;
        return nullptr;
    }
    // Spins first so that the section of a screen just added exists. An index past the end gives
    // nullptr, which lets a test stop at an ASSERT instead of crashing.
    VirtualScreenSection* editor(std::size_t i) {
        spin();
        auto editors = page->editors();
        return i < editors.size() ? editors[i] : nullptr;
    }
    const VirtualScreen& screen(std::size_t i) { return controller->screens().at(i); }
    // setText() alone does not count as finishing an edit; the Return key press does, as it would
    // for a user.
    void typeAndReturn(QLineEdit* field, const QString& text) {
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
        spin();
    }

    // Declaration order matters: members are built downwards and destroyed upwards. The store
    // needs the database, safety needs the preferences and these need the folder, while the page
    // must be the first to go.
    AppDatabase db = AppDatabase::inMemory();
    DisplayStore store{db.dbQueue()};
    SettingsViewModel settings{std::nullopt};
    std::shared_ptr<os::sim::Machine> machine;
    QTemporaryDir folder;
    Preferences preferences{folder.filePath("defaults.ini")};
    DisplaySafety safety{preferences};
    std::unique_ptr<DisplayManager> manager;
    std::unique_ptr<ModeController> modes;
    std::unique_ptr<VirtualScreenController> controller;
    std::unique_ptr<VirtualScreensSections> page;
};

} // namespace

TEST_F(VirtualScreensPage, TheMenuOffersTheTemplatesAndTheShapesOfRealDisplays) {
    const QStringList titles = menuTitles();
    // Seven templates at 0 to 6, the separator at 7, then one entry for each of the rig's three
    // displays at 8 to 10.
    ASSERT_EQ(titles.size(), 7 + 1 + 3);
    for (std::size_t i = 0; i < VirtualScreen::templates.size(); ++i)
        EXPECT_EQ(titles[static_cast<int>(i)], QString::fromUtf8(VirtualScreen::templates[i].id.data()));
    EXPECT_EQ(titles[7], QStringLiteral("---"));
    EXPECT_TRUE(titles[8].startsWith(QStringLiteral("In the Shape of ")));

    // From a template: named by the count, the next serial, connected at once.
    menuItem(titles[0])->trigger();
    ASSERT_EQ(controller->screens().size(), 1u);
    EXPECT_EQ(screen(0).name, "Virtual Screen 1");
    EXPECT_EQ(screen(0).serial, 4097u);
    EXPECT_EQ(screen(0).pixelWidth, 3840);
    EXPECT_EQ(screen(0).pixelHeight, 2160);
    EXPECT_TRUE(screen(0).hiDPI);
    EXPECT_TRUE(controller->connected().count(screen(0).id));

    // Shaped like display 2 (3840 × 2160 native): long side 3840, and the display's key kept.
    const DisplayInfo second = *manager->display(2);
    menuItem(QStringLiteral("In the Shape of %1").arg(QString::fromStdString(second.systemName)))->trigger();
    ASSERT_EQ(controller->screens().size(), 2u);
    EXPECT_EQ(screen(1).name, "Like " + second.systemName);
    EXPECT_EQ(screen(1).pixelWidth, 3840);
    EXPECT_EQ(screen(1).pixelHeight, 2160);
    EXPECT_EQ(screen(1).matchedDisplay, second.key);
    EXPECT_EQ(screen(1).serial, 4098u);

    // Only virtual displays connected: the templates alone.
    for (std::uint32_t id : {1u, 2u, 3u}) machine->unplug(id);
    machine->flushNotices();
    manager->refresh();
    // The two screens made above were not unplugged, so 7 also shows that a virtual display is not
    // offered as a shape and that the separator goes with the last shape.
    EXPECT_EQ(menuTitles().size(), 7);
}

TEST_F(VirtualScreensPage, ADisplayWithoutANativeModeGivesNoScreen) {
    auto rig = os::sim::defaultRig();
    // The mark is cleared in both mode lists, so neither can supply a native size.
    for (auto& d : rig.displays)
        for (auto* list : {&d.modes, &d.publicModes})
            for (auto& m : *list) m.isNative = false;
    boot(rig);
    page->addMatching(*manager->display(3));
    EXPECT_TRUE(controller->screens().empty());
}

TEST_F(VirtualScreensPage, EditsReachTheControllerAndRefusedOnesRevert) {
    page->addFromTemplate(VirtualScreen::templates[0]);
    // This pointer is used to the end of the test, across reconnects and new serials, so the page
    // has to keep the same section while its screen is edited.
    VirtualScreenSection* e = editor(0);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->connectedSwitch()->isChecked());
    EXPECT_FALSE(e->connectedNote()->text().isEmpty());
    EXPECT_EQ(e->widthField()->text(), QStringLiteral("3840"));

    // A rename reconnects under a new serial; the header follows.
    typeAndReturn(e->nameField(), QStringLiteral(" Call "));
    EXPECT_EQ(screen(0).name, " Call ") << "kept exactly as typed";
    EXPECT_EQ(screen(0).serial, 4098u);
    EXPECT_EQ(e->title(), QStringLiteral(" Call "));

    // Sizes: refused ones and ones that are no number change nothing and show the stored value.
    for (const char* width : {"479", " 2560", "2560px", ""}) {
        typeAndReturn(e->widthField(), QString::fromLatin1(width));
        EXPECT_EQ(screen(0).pixelWidth, 3840) << width;
        EXPECT_EQ(e->widthField()->text(), QStringLiteral("3840")) << width;
    }
    // No Return here: the height waits in its field until Return in the width field applies both,
    // giving 2560 × 1440.
    e->heightField()->setText(QStringLiteral("1440"));
    typeAndReturn(e->widthField(), QStringLiteral("+2560"));
    EXPECT_EQ(screen(0).pixelWidth, 2560);
    EXPECT_EQ(screen(0).pixelHeight, 1440);

    // A blank name is refused and the field shows the stored one again.
    typeAndReturn(e->nameField(), QStringLiteral("   "));
    EXPECT_EQ(screen(0).name, " Call ");
    EXPECT_EQ(e->nameField()->text(), QStringLiteral(" Call "));

    // Rates: the only ticked one off leaves [60]; 60 off beside 144 leaves [144]; 120 appended.
    e->rateButton(0)->click();
    spin();
    EXPECT_EQ(screen(0).refreshRates, std::vector<std::int64_t>{60});
    EXPECT_TRUE(e->rateButton(0)->isChecked());
    e->rateButton(2)->click();
    spin();
    EXPECT_EQ(screen(0).refreshRates, (std::vector<std::int64_t>{60, 144}));
    e->rateButton(0)->click();
    spin();
    EXPECT_EQ(screen(0).refreshRates, std::vector<std::int64_t>{144});
    e->rateButton(1)->click();
    spin();
    EXPECT_EQ(screen(0).refreshRates, (std::vector<std::int64_t>{144, 120}));

    // HDR shows its notice at once and reconnects under a new serial.
    const std::uint32_t serial = screen(0).serial;
    // isVisible() is true only inside a shown window, which is why boot() shows the page.
    EXPECT_FALSE(e->hdrNote()->isVisible());
    e->hdrSwitch()->click();
    spin();
    EXPECT_TRUE(screen(0).hdr);
    EXPECT_TRUE(e->hdrNote()->isVisible());
    EXPECT_GT(screen(0).serial, serial);
    EXPECT_TRUE(controller->connected().count(screen(0).id));

    // The switch disconnects and records the choice.
    e->connectedSwitch()->click();
    spin();
    EXPECT_TRUE(controller->connected().empty());
    EXPECT_FALSE(screen(0).connectAtLaunch);
    EXPECT_TRUE(e->connectedNote()->text().isEmpty());
}

TEST_F(VirtualScreensPage, DeletingAsksFirst) {
    page->addFromTemplate(VirtualScreen::templates[1]);
    VirtualScreenSection* e = editor(0);
    ASSERT_TRUE(e);
    QString asked;
    bool answer = false;
    // Captures by reference, so flipping answer below changes the reply without setting a new
    // confirmer.
    setDeletionConfirmer([&](const QString& question) {
        asked = question;
        return answer;
    });
    e->deleteButton()->click();
    EXPECT_EQ(asked, QStringLiteral("Delete this virtual screen?"));
    EXPECT_EQ(controller->screens().size(), 1u);
    answer = true;
    e->deleteButton()->click();
    EXPECT_TRUE(controller->screens().empty());
    EXPECT_TRUE(controller->connected().empty());
    // The click came from a button inside the section being deleted, so the section may still
    // exist at this point. It must be gone once events have run.
    EXPECT_TRUE(page->editors().size() <= 1u);
    spin();
    EXPECT_TRUE(page->editors().empty());
}

TEST_F(VirtualScreensPage, TheHeadlessSwitchIsTheSetting) {
    // Checked both ways: a click writes the setting at once, and an edit made elsewhere reaches
    // the switch after a spin.
    page->headlessSwitch()->click();
    EXPECT_TRUE(settings.settings().displaysHeadlessScreen);
    settings.edit([](AppSettings& s) { s.displaysHeadlessScreen = false; });
    spin();
    EXPECT_FALSE(page->headlessSwitch()->isChecked());
}

TEST_F(VirtualScreensPage, WithoutVirtualDisplaysOnlyTheNoticeShowsAndStoredScreensStayListed) {
    VirtualScreen kept;
    kept.id = *Uuid::parse("6F1C3B5E-0000-4000-8000-000000000001");
    kept.name = "Kept";
    kept.serial = 4097;
    kept.pixelWidth = 3840;
    kept.pixelHeight = 2160;
    // Saved before boot(), because the new controller has to find it in the store when it starts.
    store.save(kept, kept.key(), DisplayStore::Table::virtualScreen);
    auto rig = os::sim::defaultRig();
    rig.virtualDisplays = false;
    boot(rig);
    EXPECT_TRUE(page->notOfferedRow()->isVisible());
    EXPECT_FALSE(page->newScreenButton()->isVisible());
    EXPECT_FALSE(page->headlessSwitch()->isVisible());
    ASSERT_EQ(page->editors().size(), 1u);
    EXPECT_EQ(page->editors()[0]->title(), QStringLiteral("Kept"));
    EXPECT_FALSE(page->editors()[0]->connectedSwitch()->isChecked());
}

TEST_F(VirtualScreensPage, Screenshot) {
    const char* path = std::getenv("VISTREL_SCREENSHOT");
    // The countdown panel's test reads the same variable, so the page is saved only when the path
    // contains "virtual".
    if (!path || !QString::fromLocal8Bit(path).contains(QStringLiteral("virtual"))) GTEST_SKIP();
    page->addFromTemplate(VirtualScreen::templates[0]);
    page->addMatching(*manager->display(3));
    spin();
    // A copy, since screen() gives const access; the change takes effect through update(). Index 1
    // is the screen shaped like display 3.
    VirtualScreen hdr = screen(1);
    hdr.hdr = true;
    hdr.refreshRates = {60, 120};
    controller->update(hdr);
    spin();
    // Takes the height the page asks for in place of the 700 from boot(), so the picture fits the
    // content.
    page->resize(560, page->sizeHint().height());
    spin();
    EXPECT_TRUE(page->grab().save(QString::fromLocal8Bit(path)));
}
