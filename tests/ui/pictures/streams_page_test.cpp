// The picture-in-picture page over the sim machine: displays 1 (built-in), 2 and 3 (monitors),
// windows handed to the sim capture. With VISTREL_SCREENSHOT=<file.png> naming a "pictures"
// file, the page is also saved there (docs/pictures-page.png).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QScrollBar>
#include <QScrollArea>

#include <fstream>
#include <random>

#include "core/common/log.hpp"
#include "core/store/database.hpp"
#include "os/permissions/sim_privacy_grants.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/sim_capture.hpp"
#include "services/displays/display_manager.hpp"
#include "services/permissions/permissions.hpp"
#include "services/pictures/lut_cache.hpp"
#include "services/pictures/stream_controller.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/common/screen_map.hpp"
#include "ui/pictures/area_picker.hpp"
#include "ui/pictures/confirm_delete.hpp"
#include "ui/pictures/streams_page.hpp"

using namespace vistrel;

namespace {

using vistrel::test::spin;

// Runs the page against the simulated machine, with no real capture or file dialog. A test changes
// the controller, the simulated system or a control, lets the event loop run with spin(), then
// reads the editors or the stored configs. The members are declared in order of need: each is
// built from those above it, and destruction runs the other way, so the widgets go before the
// controller they show, and the controller before the manager, permissions and table cache it
// points to. Keep that order when adding a member.
struct PicturesPage : ::testing::Test {
    void SetUp() override {
        // Widgets can't be built without a QApplication, which is why the page is made in here and
        // not by a member initialiser.
        test::widgetApplication("test_ui_pictures");
        log::Store::shared().setMirrorToStderr(false);
        manager.start();
        grants->setGranted(os::Grant::screenRecording, true);
        permissions.setGrants(grants);
        // Set before the controller starts, so a picture started by a test gets a
        // HeadlessPictureWindow and puts no widget of its own on screen.
        streams.setWindowFactory([](const StreamConfig& c) { return std::make_unique<HeadlessPictureWindow>(c); });
        streams.start();
        // The windows the menu has to sort out: 22 differs by its 1 in the fifth place, 23 by its
        // closing true, and neither may be offered. 21 and 25 are two windows of one application,
        // which has to give one menu item.
        capture.setWindows({
            {21, "Mousepad", "notes.txt", {100, 100, 600, 400}, 0, false},
            {22, "xfce4-panel", "Panel", {0, 0, 1440, 30}, 1, false},
            {23, "Vistrel", "Vistrel", {50, 50, 700, 500}, 0, true},
            {24, "firefox", "Start Page", {100, 100, 900, 700}, 0, false},
            {25, "Mousepad", "other.txt", {120, 120, 600, 400}, 0, false},
            {26, "Zathura", "paper.pdf", {140, 140, 600, 400}, 0, false},
        });
        // Only this class gets a name of its own; Mousepad and Zathura have none and are listed by
        // their class.
        applications->setNames({{"firefox", "Firefox ESR"}});
        environment.permissions = &permissions;
        environment.applications = applications;
        environment.hdrCapture = false;
        // Takes the place of the file dialog. It reads chosenFile at the moment of the click, so a
        // test sets the answer first and then clicks; nullopt is a cancelled dialog.
        environment.chooseLookupTable = [this](QWidget*) { return chosenFile; };
        page = std::make_unique<StreamsSections>(streams, manager, environment);
        page->resize(620, 900);
        page->show();
        spin();
    }
    // The confirmer and the current area picker are reached through free and static functions, so
    // they outlive the fixture. Left set, a confirmer that captured a test's locals by reference
    // would be called after those locals are gone.
    void TearDown() override {
        setDeletionConfirmer({});
        AreaPicker::cancelCurrent();
    }

    // Emits aboutToShow by hand, since the menu is never opened here and its items are brought up
    // to date on that signal. Separators have no text, so they are written as three dashes to keep
    // their place in the list.
    QStringList menuTitles() {
        page->newPictureMenu()->aboutToShow();
        QStringList titles;
        for (QAction* a : page->newPictureMenu()->actions()) titles << (a->isSeparator() ? QStringLiteral("---") : a->text());
        return titles;
    }
    // Triggers the first item with exactly this title and returns at once. A title that is not
    // there is a test failure, not a silent no-op, so a renamed item can't make a test pass by
    // doing nothing.
    void choose(const QString& title) {
        page->newPictureMenu()->aboutToShow();
        for (QAction* a : page->newPictureMenu()->actions())
            if (a->text() == title) return a->trigger();
        ADD_FAILURE() << "no menu item " << title.toStdString();
    }
    // Lets the page catch up before looking, as an editor for a picture just added appears through
    // the event loop. An index past the end gives nullptr, which the tests check with ASSERT_TRUE
    // before using the result.
    StreamSection* editor(std::size_t i) {
        spin();
        auto editors = page->editors();
        return i < editors.size() ? editors[i] : nullptr;
    }
    const StreamConfig& config(std::size_t i) { return streams.configs().at(i); }
    // The display has to be connected: the result of the lookup is dereferenced unchecked.
    std::string name(std::uint32_t id) { return manager.display(id)->systemName; }
    // Acts as a user's choice. In Qt setCurrentIndex alone does not emit activated, which is kept
    // for choices made by the user, so the signal is sent by hand after the index is set.
    void pick(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        box->activated(index);
        spin();
    }

    AppDatabase db = AppDatabase::inMemory();
    DisplayStore store{db.dbQueue()};
    std::shared_ptr<os::sim::Machine> machine = os::sim::Machine::create(os::sim::defaultRig());
    std::shared_ptr<os::Backend> backend = machine->backend();
    // The same object the controller gets as backend->capture below, seen as its simulated type,
    // so windows and failures set here are what the page and the controller meet.
    os::sim::SimScreenCapture& capture = static_cast<os::sim::SimScreenCapture&>(*backend->capture);
    std::shared_ptr<os::sim::SimRunningApplications> applications =
        std::static_pointer_cast<os::sim::SimRunningApplications>(backend->applications);
    DisplayManager manager{std::make_shared<DisplayFeatures>(backend), store};
    std::shared_ptr<os::sim::SimPrivacyGrants> grants = std::make_shared<os::sim::SimPrivacyGrants>();
    Permissions permissions;
    LutCache luts;
    // Holds plain pointers to permissions and luts, so both are declared above it and outlive it.
    StreamController streams{{manager, &permissions, {}, backend->capture, nullptr, {}, &luts}};
    StreamsEnvironment environment;
    std::optional<QString> chosenFile;
    std::unique_ptr<StreamsSections> page;
    // Declared after the page, so it is destroyed first, and the page it was given goes with it
    // while the controller still exists.
    std::unique_ptr<QScrollArea> scroll;

    // The page as the main window holds it: in a scroll area, which gives the page the height
    // it asks for at its width (the fixture's `page` is then another one, not on screen).
    StreamsSections* inScrollArea(QSize size) {
        scroll = std::make_unique<QScrollArea>();
        // Without this the scroll area would leave the page at its own size, and the heights under
        // test would not follow from the width.
        scroll->setWidgetResizable(true);
        // setWidget takes ownership, so the unique_ptr has to let go first; otherwise the page
        // would be deleted twice.
        StreamsSections* shown = page.release();
        scroll->setWidget(shown);
        // Gives the fixture a page again, so helpers that dereference it keep working. It is never
        // shown, and tests using the scroll area must work on the returned pointer instead.
        page.reset(new StreamsSections(streams, manager, environment));
        scroll->resize(size);
        scroll->show();
        spin();
        return shown;
    }
};

// The rows an editor shows with less height than they need: squeezed, a row looks gone.
QStringList squeezedRows(StreamSection* e) {
    // Layouts set heights when their turn comes in the event loop; measured earlier, a row could
    // still have the height from before the change.
    test::letLayoutsRun();
    QStringList squeezed;
    for (QWidget* w : e->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible()) continue;
        // A row whose height depends on its width, such as a wrapped label, is asked what it needs
        // at the width it has now; the others need their minimum size hint. A lookupTable row 18
        // high that needs 26 is reported as "lookupTable (18 of 26)".
        const int needs = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->minimumSizeHint().height();
        if (w->height() >= needs) continue;
        const auto* label = qobject_cast<QLabel*>(w);
        squeezed << QStringLiteral("%1 (%2 of %3)").arg(label ? label->text() : w->objectName()).arg(w->height()).arg(needs);
    }
    return squeezed;
}

} // namespace

TEST_F(PicturesPage, TheMenuOffersEveryDisplayThenTheApplicationsByName) {
    const QStringList titles = menuTitles();
    const QStringList expected{
        QStringLiteral("Show %1").arg(QString::fromStdString(name(1))),
        QStringLiteral("Show %1").arg(QString::fromStdString(name(2))),
        QStringLiteral("Show %1").arg(QString::fromStdString(name(3))),
        QStringLiteral("---"),
        // Sorted by name without regard to case; the panel (not an ordinary window) and this
        // program are left out, and Mousepad comes once.
        QStringLiteral("Show a Window of Firefox ESR"),
        QStringLiteral("Show a Window of Mousepad"),
        QStringLiteral("Show a Window of Zathura"),
    };
    EXPECT_EQ(titles, expected);

    // The same item twice: two pictures of one name; stored, not started, appended.
    choose(expected[2]);
    choose(expected[2]);
    choose(expected[4]);
    ASSERT_EQ(streams.configs().size(), 3u);
    EXPECT_EQ(config(0).name, name(3));
    EXPECT_EQ(config(1).name, name(3));
    EXPECT_NE(config(0).id, config(1).id);
    EXPECT_EQ(config(2).name, "Firefox ESR");
    // The picture is named after the application's shown name, but its source keeps the class,
    // which is what windows are found by.
    EXPECT_EQ(config(2).source, (StreamConfig::Source{StreamConfig::WindowSource{"firefox", ""}}));
    EXPECT_TRUE(streams.running().empty());
    EXPECT_EQ(store.load<StreamConfig>(DisplayStore::Table::stream).size(), 3u);
    spin();
    ASSERT_EQ(page->editors().size(), 3u);
    EXPECT_EQ(page->editors()[2]->title(), QStringLiteral("Firefox ESR"));

    // Nothing else running: the displays and the divider only.
    capture.setWindows({});
    // Three displays and the divider make four: the divider stays even with nothing below it.
    EXPECT_EQ(menuTitles().size(), 4);
}

// Without case the names compare as alpha, alpha tools, beta, beta. The two equal ones keep the
// order in which the system listed them, so "beta" (window 1) comes before "BETA" (window 3).
// Applications are told apart by their exact class, so these two are not merged, and the name
// given to "gamma" moves it by its name while its bundleID stays.
TEST_F(PicturesPage, ApplicationsSortWithoutRegardToCaseAndKeepTheSystemsOrderForEqualNames) {
    capture.setWindows({
        {1, "beta", "", {0, 0, 200, 200}, 0, false},
        {2, "Alpha", "", {0, 0, 200, 200}, 0, false},
        {3, "BETA", "", {0, 0, 200, 200}, 0, false},
        {4, "gamma", "", {0, 0, 200, 200}, 0, false},
    });
    applications->setNames({{"gamma", "Alpha Tools"}});
    const auto apps = StreamsSections::appsWithWindows(applications.get());
    ASSERT_EQ(apps.size(), 4u);
    EXPECT_EQ(apps[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(apps[1], (StreamApplication{QStringLiteral("Alpha Tools"), QStringLiteral("gamma")}));
    EXPECT_EQ(apps[2].bundleID, QStringLiteral("beta"));
    EXPECT_EQ(apps[3].bundleID, QStringLiteral("BETA"));
    // With no source of applications the list is empty.
    EXPECT_TRUE(StreamsSections::appsWithWindows(nullptr).empty());
}

// A picture made from the "New Picture" menu gets its editor at the end of the list, below
// what is on screen: the page brings it into view and gives its first control the keyboard.
// A picture added from elsewhere (the panel, a command) moves nothing.
TEST_F(PicturesPage, ANewPictureFromTheMenuIsBroughtIntoViewWithTheFocus) {
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    // The local scroll area takes over the page, and being local it destroys it at the end of the
    // test, before the fixture's controller goes.
    StreamsSections* shown = page.release();
    scroll.setWidget(shown);
    page.reset(new StreamsSections(streams, manager, environment)); // the fixture's, not on screen
    scroll.resize(620, 420);
    scroll.show();
    spin();
    const auto chooseIn = [&](const QString& title) {
        shown->newPictureMenu()->aboutToShow();
        for (QAction* a : shown->newPictureMenu()->actions())
            if (a->text() == title) return a->trigger();
        ADD_FAILURE() << "no menu item " << title.toStdString();
    };
    const auto inView = [&](QWidget* w) {
        // Only the top 40 pixels are checked: an editor can be taller than the 420 high view, so
        // asking for the whole of it could fail with the page scrolled correctly.
        const QRect area(w->mapTo(scroll.viewport(), QPoint(0, 0)), QSize(w->width(), 40));
        return scroll.viewport()->rect().contains(area);
    };
    const QString show3 = QStringLiteral("Show %1").arg(QString::fromStdString(name(3)));
    chooseIn(show3);
    chooseIn(show3);
    chooseIn(QStringLiteral("Show a Window of Firefox ESR"));
    (void)QTest::qWaitFor([&] {
        // Waits for the focus too, since the editor exists before the page has moved to it.
        // focusWidget() is the child of the scroll area last given the focus, so this holds even
        // when the test's window is not the active one. The result of the wait is dropped because
        // the checks below say which part is missing.
        return shown->editors().size() == 3 && shown->editors().back()->isAncestorOf(scroll.focusWidget());
    }, 10000);
    ASSERT_EQ(shown->editors().size(), 3u);
    StreamSection* last = shown->editors().back();
    EXPECT_TRUE(inView(last)) << "the new editor's top is on screen";
    EXPECT_GT(scroll.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(last->isAncestorOf(scroll.focusWidget())) << "the keyboard is in the new editor";

    // Added elsewhere: the page stays where it is.
    scroll.verticalScrollBar()->setValue(0);
    // Goes straight to the controller, past the menu, as the panel or a command would.
    streams.add(StreamConfig::DisplaySource{manager.display(2)->key}, "Elsewhere");
    spin();
    // A second round, so that a scroll queued while the editor was being made would have happened
    // before the position is checked.
    spin();
    ASSERT_EQ(shown->editors().size(), 4u);
    EXPECT_EQ(scroll.verticalScrollBar()->value(), 0);
}

TEST_F(PicturesPage, ANewPictureShowsTheDefaults) {
    streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, "Side");
    StreamSection* e = editor(0);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->showingSwitch()->isChecked());
    EXPECT_FALSE(e->failureRow()->isVisible());
    EXPECT_EQ(e->nameField()->text(), QStringLiteral("Side"));
    EXPECT_EQ(e->showsText()->text(), QString::fromStdString(name(3)));
    // A new picture has no display as its target, and the rows follow from that: scaling and
    // pointer hiding belong to a display target and are hidden, click-through belongs to a
    // floating window and is shown.
    EXPECT_EQ(e->targetPicker()->currentText(), QStringLiteral("A floating window"));
    EXPECT_FALSE(e->rowShown(e->scalingPicker()));
    EXPECT_FALSE(e->rowShown(e->hidePointerSwitch()));
    EXPECT_TRUE(e->rowShown(e->clickThroughSwitch()));
    EXPECT_FALSE(e->rowShown(e->hdrSwitch())) << "no HDR capture here";
    EXPECT_EQ(e->rotationPicker()->currentText(), QStringLiteral("0\u00B0"));
    EXPECT_FALSE(e->mirrorSwitch()->isChecked());
    EXPECT_FALSE(e->flipSwitch()->isChecked());
    EXPECT_EQ(e->frameRatePicker()->currentText(), QStringLiteral("30"));
    EXPECT_TRUE(e->pointerSwitch()->isChecked());
    EXPECT_FALSE(e->clickThroughSwitch()->isChecked());
    EXPECT_TRUE(e->rowShown(e->areaRow()));
    EXPECT_FALSE(e->showAllButton()->isVisible());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(e->cropValue(i)->text(), QStringLiteral("0%"));
    EXPECT_FALSE(e->monochromeSwitch()->isChecked());
    EXPECT_FALSE(e->invertSwitch()->isChecked());
    // The four filter values each have their own format: a percentage, degrees, a whole number and
    // one decimal. The defaults are the settings that change nothing.
    EXPECT_EQ(e->filterValue(0)->text(), QStringLiteral("100%"));
    EXPECT_EQ(e->filterValue(1)->text(), QStringLiteral("0\u00B0"));
    EXPECT_EQ(e->filterValue(2)->text(), QStringLiteral("0"));
    EXPECT_EQ(e->filterValue(3)->text(), QStringLiteral("0.0"));
    EXPECT_FALSE(e->lookupTableName()->isVisible());
    EXPECT_FALSE(e->clearLookupTableButton()->isVisible());
    EXPECT_TRUE(e->chooseLookupTableButton()->isVisible());

    // A window source: no area row, the application's name (its class when it runs no more).
    streams.add(StreamConfig::WindowSource{"firefox", ""}, "Web");
    streams.add(StreamConfig::WindowSource{"org.example.Gone", ""}, "Gone");
    EXPECT_FALSE(editor(1)->rowShown(editor(1)->areaRow()));
    EXPECT_EQ(editor(1)->showsText()->text(), QStringLiteral("Firefox ESR"));
    EXPECT_EQ(editor(2)->showsText()->text(), QStringLiteral("org.example.Gone"));
    // A display source that is gone.
    machine->unplug(3);
    // The unplugging has to go through three stages before the page can show it: the machine
    // delivers its notices, the manager reads the displays again, and the event loop lets the page
    // redraw.
    machine->flushNotices();
    manager.refresh();
    spin();
    // The picture is kept when its display goes. Its source still holds the key, but there is no
    // display to name or to pick an area on.
    EXPECT_EQ(editor(0)->showsText()->text(), QStringLiteral("A display not connected now"));
    EXPECT_FALSE(editor(0)->rowShown(editor(0)->areaRow()));
}

TEST_F(PicturesPage, EditsReachTheControllerAndRefusedOnesRevert) {
    streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, "Side");
    StreamSection* e = editor(0);
    ASSERT_TRUE(e);

    // Target: a display brings the Fit and pointer-hiding rows and hides click-through.
    const int second = e->targetPicker()->findData(QString::fromStdString(manager.display(2)->key));
    // findData gives -1 for a key that is not listed, and entry 0 is the floating window, so a
    // display has to be above 0.
    ASSERT_GT(second, 0);
    EXPECT_EQ(e->targetPicker()->itemText(second), QStringLiteral("All of %1").arg(QString::fromStdString(name(2))));
    pick(e->targetPicker(), second);
    EXPECT_EQ(config(0).target, (StreamConfig::Target{StreamConfig::DisplayTarget{manager.display(2)->key}}));
    EXPECT_TRUE(e->rowShown(e->scalingPicker()));
    EXPECT_TRUE(e->rowShown(e->hidePointerSwitch()));
    EXPECT_FALSE(e->rowShown(e->clickThroughSwitch()));
    pick(e->scalingPicker(), 1);
    EXPECT_EQ(config(0).scaling, StreamConfig::Scaling::fill);

    // The display it shows, unfiltered, is refused: the picker goes back and says why, and
    // every other row stays as it was (the lookup table's among them).
    EXPECT_FALSE(e->targetNote()->isVisibleTo(e));
    // Names the rows now shown, leaving out the target note, the one row a refusal is meant to
    // change. isVisibleTo(e) asks whether a row is shown within the editor, whatever holds the
    // editor itself.
    const auto shownRows = [e] {
        test::letLayoutsRun();
        QStringList names;
        for (QWidget* w : e->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->objectName().isEmpty() && w != e->targetNote() && w->isVisibleTo(e)) names << w->objectName();
        return names;
    };
    const QStringList before = shownRows();
    // Makes sure the comparison below means something: a list that never held this row would be
    // equal before and after even if the row had vanished.
    ASSERT_TRUE(before.contains(QStringLiteral("lookupTable")));
    const int itself = e->targetPicker()->findData(QString::fromStdString(manager.display(3)->key));
    pick(e->targetPicker(), itself);
    EXPECT_EQ(config(0).target, (StreamConfig::Target{StreamConfig::DisplayTarget{manager.display(2)->key}}));
    // The picker had already moved to the refused entry, so the editor must set it back to match
    // the stored target, which is still display 2.
    EXPECT_EQ(e->targetPicker()->currentIndex(), second);
    EXPECT_TRUE(e->targetNote()->isVisibleTo(e));
    EXPECT_EQ(shownRows(), before);
    EXPECT_TRUE(e->findChild<QWidget*>(QStringLiteral("lookupTable"))->isVisible());
    // With a filter on it is accepted, and the note goes.
    e->invertSwitch()->click();
    spin();
    EXPECT_TRUE(config(0).filters.invert);
    pick(e->targetPicker(), itself);
    EXPECT_EQ(config(0).target, (StreamConfig::Target{StreamConfig::DisplayTarget{manager.display(3)->key}}));
    EXPECT_FALSE(e->targetNote()->isVisibleTo(e));

    // The pickers are driven by position: entry 2 of the rotations is 180 degrees, and entry 5 of
    // the frame rates is 60.
    pick(e->rotationPicker(), 2);
    EXPECT_EQ(config(0).rotation, 180);
    pick(e->frameRatePicker(), 5);
    EXPECT_EQ(config(0).framesPerSecond, 60);
    e->mirrorSwitch()->click();
    spin();
    EXPECT_TRUE(config(0).flipHorizontal);

    // Crop: left 0.25 and right 0.25 read 25%; a width under 0.02 is refused.
    e->cropSlider(0)->setValue(250);
    e->cropSlider(1)->setValue(250);
    spin();
    EXPECT_DOUBLE_EQ(config(0).crop.x0, 0.25);
    EXPECT_DOUBLE_EQ(config(0).crop.x1, 0.75);
    EXPECT_EQ(e->cropValue(0)->text(), QStringLiteral("25%"));
    EXPECT_EQ(e->cropValue(1)->text(), QStringLiteral("25%"));
    EXPECT_TRUE(e->showAllButton()->isVisible());
    // Taken alone this is accepted: x1 becomes 0.61 and the width 0.36. The left slider at 600
    // then asks for x0 = 0.6 and a width of 0.01, under the 0.02 limit, so that edit is dropped
    // and the slider returns to 250.
    e->cropSlider(1)->setValue(390);
    e->cropSlider(0)->setValue(600);
    spin();
    EXPECT_DOUBLE_EQ(config(0).crop.x0, 0.25) << "0.6 + 0.39 leaves 0.01";
    EXPECT_EQ(e->cropSlider(0)->value(), 250);
    e->showAllButton()->click();
    spin();
    EXPECT_EQ(config(0).crop, UnitRect::whole());
    EXPECT_FALSE(e->showAllButton()->isVisible());

    // Filters: the hue slider at its left end stores −180.
    e->filterSlider(1)->setValue(0);
    spin();
    EXPECT_DOUBLE_EQ(config(0).filters.hue, -180);
    EXPECT_EQ(e->filterValue(1)->text(), QStringLiteral("-180\u00B0"));

    // The name: only on Return; a blank one is refused.
    e->nameField()->setText(QStringLiteral("Corner"));
    spin();
    EXPECT_EQ(config(0).name, "Side");
    QTest::keyClick(e->nameField(), Qt::Key_Return);
    spin();
    EXPECT_EQ(config(0).name, "Corner");
    EXPECT_EQ(e->title(), QStringLiteral("Corner"));
    // Spaces count as blank. The refusal leaves both the stored name and the editor's title at the
    // last accepted one.
    e->nameField()->setText(QStringLiteral("   "));
    QTest::keyClick(e->nameField(), Qt::Key_Return);
    spin();
    EXPECT_EQ(config(0).name, "Corner");
    EXPECT_EQ(e->title(), QStringLiteral("Corner"));
}

// A refused target puts a note above the rows: the editor's own (the display itself,
// unfiltered) or the capture's (the picture can't be shown there). Every row keeps the height
// it needs, the lookup table's among them, also after a table's note came and went below it.
TEST_F(PicturesPage, ARefusedTargetLeavesEveryRowItsHeight) {
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("short.cube"));
    // A table of size 2 needs 2 × 2 × 2 = 8 rows; with one row it can't be read, which brings up
    // the problem row.
    std::ofstream(broken.toStdString()) << "LUT_3D_SIZE 2\n0 0 0\n";
    StreamsSections* shown = inScrollArea({700, 600});
    struct Case {
        const char* what;
        bool byCapture;
    };
    for (const Case& c : {Case{"refused by the editor", false}, Case{"refused by the capture", true}}) {
        SCOPED_TRACE(c.what);
        // The second case leaves the capture failing, so each case sets it back before it adds its
        // picture.
        capture.setOpeningFails(false);
        const Uuid id = streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, "Side").id;
        spin();
        ASSERT_EQ(shown->editors().size(), 1u);
        StreamSection* e = shown->editors().front();
        chosenFile = broken;
        e->chooseLookupTableButton()->click();
        // The table is read on another thread, so the problem row comes some time after the click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return e->rowShown(e->lookupTableProblemRow()); }, 30000));
        e->clearLookupTableButton()->click();
        spin();
        ASSERT_FALSE(e->rowShown(e->lookupTableProblemRow()));
        EXPECT_EQ(squeezedRows(e).join(QStringLiteral(", ")).toStdString(), "");

        if (c.byCapture) {
            e->invertSwitch()->click(); // filtered, a display may show itself
            e->showingSwitch()->click();
            spin();
            ASSERT_TRUE(streams.running().count(id));
            // Turned on once the picture is running, so it is the change of target that meets the
            // refusal and not the first start.
            capture.setOpeningFails(true);
        }
        pick(e->targetPicker(), e->targetPicker()->findData(QString::fromStdString(manager.display(3)->key)));
        // The two refusals speak in different rows: the capture's in the failure row, the editor's
        // own in the note by the target.
        QWidget* note = c.byCapture ? e->failureRow() : e->targetNote();
        ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 10000));
        EXPECT_EQ(squeezedRows(e).join(QStringLiteral(", ")).toStdString(), "");
        const QWidget* table = e->findChild<QWidget*>(QStringLiteral("lookupTable"));
        EXPECT_GE(table->height(), e->chooseLookupTableButton()->minimumSizeHint().height());
        // The next case expects exactly one editor, so this picture has to go first.
        streams.remove(id);
        spin();
    }
}

// Whatever the editor showed and hid before (its notes, the rows of a display target, a
// table's note, at another width), every row it shows has the height it needs: checked after
// each step of generated edit sequences.
TEST_F(PicturesPage, EveryShownRowKeepsItsHeightWhateverCameBefore) {
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("short.cube"));
    std::ofstream(broken.toStdString()) << "LUT_3D_SIZE 2\n0 0 0\n";
    const QString good = dir.filePath(QStringLiteral("good.cube"));
    // All eight rows, with red changing fastest: each corner maps to itself, so this table can be
    // read and alters no colour.
    std::ofstream(good.toStdString()) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    StreamsSections* shown = inScrollArea({700, 600});
    const QStringList steps{QStringLiteral("floating window"), QStringLiteral("other display"), QStringLiteral("itself"),
                            QStringLiteral("invert"),          QStringLiteral("showing"),       QStringLiteral("capture refuses"),
                            QStringLiteral("broken table"),    QStringLiteral("good table"),    QStringLiteral("no table"),
                            QStringLiteral("other width")};
    // A fixed seed gives the same sequences on every run, so a failure can be repeated. The
    // standard fixes what mt19937 yields, and the plain remainder below keeps that true across
    // libraries, which a standard distribution would not.
    std::mt19937 random(20261218);
    // Stops at the first failing sequence, since later ones would mostly repeat the same finding.
    // Each run starts from a new picture, a capture that works and a width of 700.
    for (int run = 0; run < 30 && !HasFailure(); ++run) {
        bool refuses = false;
        capture.setOpeningFails(refuses);
        scroll->resize(700, 600);
        const Uuid id = streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, "Side").id;
        spin();
        ASSERT_EQ(shown->editors().size(), 1u);
        StreamSection* e = shown->editors().front();
        // 0 stands for the floating window, whose entry is found by an empty key; any other number
        // is a display of the rig, which has to be connected.
        const auto target = [&](int display) {
            const QString key = display ? QString::fromStdString(manager.display(std::uint32_t(display))->key) : QString();
            pick(e->targetPicker(), e->targetPicker()->findData(key));
        };
        const auto table = [&](const QString& path) {
            chosenFile = path;
            e->chooseLookupTableButton()->click();
        };
        QStringList done;
        for (int n = 0; n < 12; ++n) {
            const int step = static_cast<int>(random() % steps.size());
            done << steps[step];
            // The cases follow the order of the steps list, which supplies the names in the
            // failure message. A step added to one has to be added at the same place in the other,
            // or the message would tell a different story from the one that ran.
            switch (step) {
            case 0: target(0); break;
            case 1: target(2); break;
            case 2: target(3); break;
            case 3: e->invertSwitch()->click(); break;
            case 4: e->showingSwitch()->click(); break;
            // Switches the refusal over and remembers it, so a later step of the same kind makes
            // the capture work again.
            case 5: capture.setOpeningFails(refuses = !refuses); break;
            case 6: table(broken); break;
            case 7: table(good); break;
            // click() works on a hidden button too, so the check keeps to what a user could do.
            case 8: if (e->clearLookupTableButton()->isVisible()) e->clearLookupTableButton()->click(); break;
            default: scroll->resize(scroll->width() == 700 ? 480 : 700, 600); break;
            }
            spin();
            // Three stages: the first spin lets the editor redraw and ask for its table, this
            // waits for the reading thread, and the next spin brings the answer into the editor.
            // Measured sooner, a problem row could still appear after the check.
            luts.waitForLoads();
            spin();
            const QStringList squeezed = squeezedRows(e);
            if (!squeezed.isEmpty()) {
                ADD_FAILURE() << "after " << done.join(QStringLiteral(", ")).toStdString() << ": "
                              << squeezed.join(QStringLiteral(", ")).toStdString();
                // Leaves the steps but not the clean-up: the picture is still removed below.
                break;
            }
        }
        streams.remove(id);
        spin();
    }
}

// The two kinds of rounding differ at a tie. Percentages go up, so 12.5 reads 13% and 0.5 reads
// 1%. The one-decimal format gives 0.2 for 0.25, which lies exactly between 0.2 and 0.3.
TEST_F(PicturesPage, ValueTexts) {
    EXPECT_EQ(StreamSection::cropText(0.125), QStringLiteral("13%"));
    EXPECT_EQ(StreamSection::cropText(0.25), QStringLiteral("25%"));
    EXPECT_EQ(StreamSection::filterText(0, 1), QStringLiteral("100%"));
    EXPECT_EQ(StreamSection::filterText(0, 0.005), QStringLiteral("1%"));
    EXPECT_EQ(StreamSection::filterText(1, -180), QStringLiteral("-180\u00B0"));
    EXPECT_EQ(StreamSection::filterText(2, 7.25), QStringLiteral("7"));
    EXPECT_EQ(StreamSection::filterText(3, 0.25), QStringLiteral("0.2"));
}

TEST_F(PicturesPage, TheLookupTableIsChosenAndCleared) {
    streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, "Side");
    StreamSection* e = editor(0);
    ASSERT_TRUE(e);
    chosenFile.reset(); // cancelled
    e->chooseLookupTableButton()->click();
    spin();
    EXPECT_FALSE(config(0).filters.lutPath);
    // The test creates no such file: the choice is stored and named whether or not the table can
    // be read. The editor shows just the last part of the path, with its space kept.
    chosenFile = QStringLiteral("/home/someone/looks/warm film.cube");
    e->chooseLookupTableButton()->click();
    spin();
    EXPECT_EQ(config(0).filters.lutPath, "/home/someone/looks/warm film.cube");
    EXPECT_TRUE(e->lookupTableName()->isVisible());
    EXPECT_EQ(e->lookupTableName()->text(), QStringLiteral("warm film.cube"));
    EXPECT_TRUE(e->clearLookupTableButton()->isVisible());
    e->clearLookupTableButton()->click();
    spin();
    EXPECT_FALSE(config(0).filters.lutPath);
    EXPECT_FALSE(e->lookupTableName()->isVisible());
}

// A table that can't be used is not shown as if it were: the editor says why, the log has
// a line, and the picture draws without it; a mended file is read again.
TEST_F(PicturesPage, ALookupTableThatCannotBeReadSaysWhy) {
    QTemporaryDir dir;
    const std::string broken = dir.filePath(QStringLiteral("short.cube")).toStdString();
    std::ofstream(broken) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n";
    streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, "Side");
    StreamSection* e = editor(0);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->rowShown(e->lookupTableProblemRow())) << "no table, nothing to say";
    // The log is shared by the whole program and may already hold lines, so the test compares
    // against this count and searches for a message with its own temporary path in it.
    const auto before = log::Store::shared().since(0).size();
    chosenFile = QString::fromStdString(broken);
    e->chooseLookupTableButton()->click();
    // The editor asks for the table when it redraws; the answer comes from another thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->rowShown(e->lookupTableProblemRow()); }, 30000));
    EXPECT_EQ(e->lookupTableName()->text(), QStringLiteral("short.cube"));
    EXPECT_EQ(e->lookupTableProblem()->text(),
              QStringLiteral("This table could not be read: it has 3 rows where size 2 needs 8."));
    bool logged = false;
    for (const auto& entry : log::Store::shared().since(0))
        logged |= entry.message.find("lookup table " + broken + " not used: 3 rows where size 2 needs 8") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_GT(log::Store::shared().since(0).size(), before);

    const std::string missing = dir.filePath(QStringLiteral("gone.cube")).toStdString();
    chosenFile = QString::fromStdString(missing);
    e->chooseLookupTableButton()->click();
    spin();
    EXPECT_EQ(e->lookupTableProblem()->text(), QStringLiteral("This table could not be read: the file can't be opened."));

    // Five rows added to the three already there make the eight that size 2 needs.
    std::ofstream(broken, std::ios::app) << "1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    chosenFile = QString::fromStdString(broken);
    e->chooseLookupTableButton()->click();
    // lut() gives null while there is no usable table, so it is asked again until the reading
    // thread has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return luts.lut(broken) != nullptr; }, 30000))
        << "mended, the table is read again and used";
    spin();
    EXPECT_FALSE(e->rowShown(e->lookupTableProblemRow()));
}

TEST_F(PicturesPage, ThePartPickedOnScreenBecomesTheCrop) {
    streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, "Side");
    StreamSection* e = editor(0);
    ASSERT_TRUE(e);
    e->chooseAreaButton()->click();
    ASSERT_TRUE(AreaPicker::current());
    AreaPickerView* view = AreaPicker::current()->view();
    // It covers the source display's 1920 × 1080 pixels: fewer points on a scaled desktop.
    EXPECT_EQ(view->size(), ScreenMap().logical(manager.display(3)->bounds).size()) << "the picker covers the source display";
    // The drag is measured against the view's own size, so ending at its middle gives 0.5 both
    // ways at whatever scale the desktop has.
    const QPointF middle(view->width() / 2.0, view->height() / 2.0);
    // On a release, the buttons still held no longer include the one let go, hence NoButton there.
    auto send = [view](QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, {0, 0});
    send(QEvent::MouseMove, middle);
    send(QEvent::MouseButtonRelease, middle);
    spin();
    EXPECT_EQ(config(0).crop, (UnitRect{0, 0, 0.5, 0.5}));
    // The right edge is shown as the part cut away: 1 - 0.5 = 50%.
    EXPECT_EQ(e->cropValue(1)->text(), QStringLiteral("50%"));
    EXPECT_TRUE(e->showAllButton()->isVisible());

    // Cancelling leaves the crop as it was.
    e->chooseAreaButton()->click();
    ASSERT_TRUE(AreaPicker::current());
    QTest::keyClick(AreaPicker::current()->view(), Qt::Key_Escape);
    spin();
    EXPECT_EQ(config(0).crop, (UnitRect{0, 0, 0.5, 0.5}));
}

TEST_F(PicturesPage, ShowingStartsAndStopsAndARefusalShowsItsText) {
    streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, "Side");
    StreamSection* e = editor(0);
    ASSERT_TRUE(e);
    e->showingSwitch()->click();
    spin();
    EXPECT_TRUE(streams.running().count(config(0).id));
    EXPECT_TRUE(e->showingSwitch()->isChecked());
    e->showingSwitch()->click();
    spin();
    EXPECT_TRUE(streams.running().empty());

    // Without the permission: the notice row, a refused start and the picture's failure text.
    grants->setGranted(os::Grant::screenRecording, false);
    // The simulated grant changes silently; permissions must read it again before the page and the
    // controller act on it.
    permissions.refresh();
    spin();
    EXPECT_TRUE(page->permissionRow()->isVisible());
    e->showingSwitch()->click();
    spin();
    EXPECT_TRUE(streams.running().empty());
    // The click had checked the switch by itself, so the editor has to set it back when the start
    // is refused.
    EXPECT_FALSE(e->showingSwitch()->isChecked());
    EXPECT_TRUE(e->failureRow()->isVisible());
    EXPECT_EQ(e->failureText()->text(), QStringLiteral("This needs the screen-capture permission."));
    grants->setGranted(os::Grant::screenRecording, true);
    permissions.refresh();
    spin();
    EXPECT_FALSE(page->permissionRow()->isVisible());
}

TEST_F(PicturesPage, DeletingAsksFirst) {
    streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, "Side");
    StreamSection* e = editor(0);
    ASSERT_TRUE(e);
    // Running, so that deleting is also seen to stop the picture.
    streams.start(config(0).id);
    QString asked;
    bool answer = false;
    // Captures by reference, so changing answer below changes what the second click is told. The
    // first click is answered with no and must leave the picture in place.
    setDeletionConfirmer([&](const QString& question) {
        asked = question;
        return answer;
    });
    e->deleteButton()->click();
    EXPECT_EQ(asked, QStringLiteral("Delete this picture?"));
    EXPECT_EQ(streams.configs().size(), 1u);
    answer = true;
    e->deleteButton()->click();
    EXPECT_TRUE(streams.configs().empty());
    EXPECT_TRUE(streams.running().empty());
    spin();
    EXPECT_TRUE(page->editors().empty());
}

TEST_F(PicturesPage, ChangesKeepTheEditorsAndAHiddenPageCatchesUpOnceShown) {
    streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, "Side");
    // Becomes null if the editor is destroyed, so a page that rebuilt its editors would fail the
    // comparison below even if the new one landed at the old address.
    QPointer<StreamSection> e = editor(0);
    ASSERT_TRUE(e);
    // The target list is filled again only when its entries change: an open list stays open.
    int emptied = 0;
    QObject::connect(e->targetPicker()->model(), &QAbstractItemModel::rowsRemoved, [&] { ++emptied; });
    e->frameRatePicker()->setFocus();
    StreamConfig changed = config(0);
    changed.framesPerSecond = 60;
    streams.update(changed);
    // Nothing about the displays has changed, so this refresh must not touch the target list.
    manager.refresh();
    spin();
    EXPECT_EQ(editor(0), e.data());
    EXPECT_EQ(e->frameRatePicker()->currentText(), QStringLiteral("60"));
    EXPECT_EQ(emptied, 0);
    EXPECT_TRUE(e->frameRatePicker()->hasFocus());

    // Hidden, the page does nothing; shown, it catches up once.
    page->hide();
    spin();
    changed.framesPerSecond = 15;
    streams.update(changed);
    // Three different changes wait for the hidden page: a frame rate, a display's name and a new
    // picture. Until it is shown it keeps one editor, the old rate of 60 and an untouched target
    // list.
    manager.updateProfile(*manager.display(3), [](DisplayProfile& p) { p.name = "Side Monitor"; });
    streams.add(StreamConfig::DisplaySource{manager.display(1)->key}, "Main");
    spin();
    EXPECT_EQ(page->editors().size(), 1u);
    EXPECT_EQ(e->frameRatePicker()->currentText(), QStringLiteral("60"));
    EXPECT_EQ(emptied, 0);

    page->show();
    spin();
    ASSERT_EQ(page->editors().size(), 2u);
    EXPECT_EQ(page->editors()[0], e.data());
    EXPECT_EQ(e->frameRatePicker()->currentText(), QStringLiteral("15"));
    // The list shows the name from the display's profile, so the rename reaches it; findText gives
    // -1 when no entry matches.
    EXPECT_GE(e->targetPicker()->findText(QStringLiteral("All of Side Monitor")), 0);
}

TEST_F(PicturesPage, Screenshot) {
    const char* path = std::getenv("VISTREL_SCREENSHOT");
    // The whole path is searched, folders included. The names used by the window tests, such as
    // picture-window.png, lack the s and do not match.
    if (!path || !QString::fromLocal8Bit(path).contains(QStringLiteral("pictures"))) GTEST_SKIP();
    StreamConfig c = streams.add(StreamConfig::DisplaySource{manager.display(3)->key}, name(3));
    // A display target, so the rows that belong to one are in the image as well.
    c.target = StreamConfig::DisplayTarget{manager.display(2)->key};
    c.crop = {0, 0, 0.5, 0.5};
    c.filters.saturation = 1.4;
    // A table with a row missing, so the editor shows what it says then.
    QTemporaryDir dir;
    const std::string table = dir.filePath(QStringLiteral("warm film.cube")).toStdString();
    std::ofstream(table) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n";
    c.filters.lutPath = table;
    streams.update(c);
    // Asks for the table and waits for it here, so its problem text is ready before the page is
    // drawn to the file.
    luts.lut(table);
    luts.waitForLoads();
    streams.add(StreamConfig::WindowSource{"firefox", ""}, "Firefox ESR");
    spin();
    // As tall as the page asks to be, so both editors are in the image in full; the spin after it
    // lets the layout settle before the grab.
    page->resize(620, page->sizeHint().height());
    spin();
    EXPECT_TRUE(page->grab().save(QString::fromLocal8Bit(path)));
}
