/*
 * Runs the stream controller against a simulated machine, capture and windows, then tests the LUT
 * cache by itself. The controller holds the list of picture configs; start() opens a session that
 * checks the permission, finds the source, captures it and passes frames to a window made by the
 * factory. A session ends on stop, failure, a closed window or a lost display, and failure() keeps
 * a text for the pictures that failed. Frames arrive while the event loop turns, so tests wait on
 * frame counts instead of reading results straight after start().
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/pictures/stream_geometry.hpp"
#include "core/store/database.hpp"
#include "os/permissions/sim_privacy_grants.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/sim_capture.hpp"
#include "services/displays/display_features.hpp"
#include "services/permissions/permissions.hpp"
#include "services/pictures/lut_cache.hpp"
#include "services/pictures/pointer_hider.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/pictures/stream_session.hpp"
#include "tests/services/pictures/fake_safety.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/refusing_database.hpp"

using namespace vistrel;
using test::waitFor;

namespace {

// The default rig: display 1 (built-in, 1440 × 900 points at (0, 0)), display 2 (2560 × 1440
// at (1440, −540)), display 3 (1920 × 1080 at (−1920, 0)).
struct Pictures : ::testing::Test {
    // The grants are given before Permissions gets them, and the window factory is set before any
    // picture can start, so the pictures here open headless windows.
    void SetUp() override {
        test::coreApplication("test_services_pictures");
        manager.start();
        grants->setGranted(os::Grant::screenRecording, true);
        grants->setGranted(os::Grant::accessibility, true);
        permissions.setGrants(grants);
        streams.setWindowFactory([this](const StreamConfig& c) {
            auto w = std::make_unique<HeadlessPictureWindow>(c);
            // The caller owns the window; the raw pointer lets a test look at windows it did not
            // ask for by picture.
            windows.push_back(w.get());
            return w;
        });
        streams.start();
    }

    // Dereferences the display without a check, so it must be connected.
    std::string key(std::uint32_t id) { return manager.display(id)->key; }

    // The edit goes through update(), which silently ignores values it refuses. The returned
    // config would then hold an edit that the controller does not have.
    StreamConfig addDisplayPicture(std::uint32_t source, std::function<void(StreamConfig&)> edit = {}) {
        StreamConfig c = streams.add(StreamConfig::DisplaySource{key(source)}, "Picture");
        if (edit) {
            edit(c);
            streams.update(c);
        }
        return c;
    }

    // The cast holds because both factories in this fixture make headless windows. The session
    // must exist, and after a restart the window has to be fetched again, since the session is a
    // new one.
    HeadlessPictureWindow& windowOf(const Uuid& id) {
        return static_cast<HeadlessPictureWindow&>(streams.session(id)->window());
    }

    // The count runs from the start of the session, so a caller that wants new frames passes
    // framesShown() plus the number. The session is looked up on each try because it may end or be
    // replaced while waiting.
    bool framesFlow(const Uuid& id, std::uint64_t count = 2) {
        return waitFor([&] { return streams.session(id) && streams.session(id)->framesShown() >= count; });
    }

    AppDatabase db = AppDatabase::inMemory();
    DisplayStore store{db.dbQueue()};
    std::shared_ptr<os::sim::Machine> machine = os::sim::Machine::create(os::sim::defaultRig());
    std::shared_ptr<os::Backend> backend = machine->backend();
    os::sim::SimScreenCapture& capture = static_cast<os::sim::SimScreenCapture&>(*backend->capture);
    DisplayManager manager{std::make_shared<DisplayFeatures>(backend), store};
    std::shared_ptr<os::sim::SimPrivacyGrants> grants = std::make_shared<os::sim::SimPrivacyGrants>();
    Permissions permissions;
    PointerHider hider{manager, backend->pointer};
    test::FakeSafety safety;
    LutCache luts;
    // Takes pointers and references to the members above it, so it must stay below them: it is
    // then built after them and destroyed before them.
    StreamController streams{{manager, &permissions, &safety, backend->capture, &hider, {}, &luts}};
    std::vector<HeadlessPictureWindow*> windows;

    // Windows that draw the filters themselves, as a GL window does.
    void useWindowsThatDrawTheFilters() {
        // Affects windows made from now on, so a test calls this before it starts a picture.
        streams.setWindowFactory([this](const StreamConfig& c) {
            auto w = std::make_unique<HeadlessPictureWindow>(c);
            w->setDrawsFilters(true);
            windows.push_back(w.get());
            return w;
        });
    }
};

// The order matters: when no title matches, the first window that qualifies is taken, which is 13.
// Window 14 is reached by its title alone.
const std::vector<os::CaptureWindow> kEditorWindows = {
    {11, "editor", "Menu", {0, 0, 300, 30}, 24, false},       // above the normal layer
    {12, "editor", "Palette", {0, 0, 60, 400}, 0, false},     // 60 points wide: too narrow
    {13, "editor", "notes.txt", {100, 100, 800, 600}, 0, false},
    {14, "editor", "todo.txt", {200, 100, 640, 480}, 0, false},
};

} // namespace

TEST_F(Pictures, ARunningPictureShowsTheSourcesFramesAtTheCaptureSize) {
    const StreamConfig c = addDisplayPicture(2);
    streams.start(c.id);
    EXPECT_EQ(streams.running(), std::set<Uuid>{c.id});
    ASSERT_TRUE(framesFlow(c.id, 3));
    const HeadlessPictureWindow& w = windowOf(c.id);
    EXPECT_TRUE(w.isShowing());
    // A 16:9 source in the corner window, 480 × 270 points at scale 1.
    EXPECT_EQ(w.frame(), StreamGeometry::floatingFrame(HeadlessPictureWindow::mainVisibleArea, 16.0 / 9));
    EXPECT_EQ(streams.session(c.id)->sourcePixels(), (Size{2560, 1440}));
    // The capture runs at the size of the window, not of the source: 2560 × 1440 pixels are
    // delivered as 480 × 270.
    EXPECT_EQ(streams.session(c.id)->captured(), (Size{480, 270}));
    const Image& f = *w.lastFrame();
    ASSERT_EQ(f.width, 480);
    ASSERT_EQ(f.height, 270);
    // The simulated source paints a colour in each quarter. The samples lie 10 pixels from the
    // edges, far from the borders between the quarters.
    EXPECT_EQ(f.at(10, 10), rgb(255, 0, 0));
    EXPECT_EQ(f.at(470, 10), rgb(0, 255, 0));
    EXPECT_EQ(f.at(10, 260), rgb(0, 0, 255));
    // The grey quadrant counts frames: two frames shown differ there.
    const std::uint8_t first = redOf(f.at(470, 260));
    // Waits for one frame more than shown so far; the last frame is then fetched anew, as the
    // value read before belongs to an older one.
    ASSERT_TRUE(framesFlow(c.id, streams.session(c.id)->framesShown() + 1));
    EXPECT_NE(redOf(windowOf(c.id).lastFrame()->at(470, 260)), first);
    EXPECT_GE(safety.panicUpdates, 1);
}

TEST_F(Pictures, ASecondFloatingPictureStepsAsideOfTheFirst) {
    const Rect corner = StreamGeometry::floatingFrame(HeadlessPictureWindow::mainVisibleArea, 16.0 / 9);
    const double step = StreamGeometry::kCascadeStep;
    const StreamConfig a = addDisplayPicture(2);
    const StreamConfig b = addDisplayPicture(3);
    streams.start(a.id);
    streams.start(b.id);
    EXPECT_EQ(windowOf(a.id).frame(), corner);
    // The step goes left and up by the same distance and leaves the size alone.
    EXPECT_EQ(windowOf(b.id).frame(), (Rect{corner.x - step, corner.y - step, corner.width, corner.height}));
    // The second stays where it went when the displays change.
    manager.scheduleRefresh(std::chrono::milliseconds(0));
    // The refresh runs in the event loop, so nothing has been placed again yet when this count is
    // read.
    const int placed = windowOf(b.id).placements();
    ASSERT_TRUE(waitFor([&] { return windowOf(b.id).placements() > placed; }));
    EXPECT_EQ(windowOf(b.id).frame().x, corner.x - step);

    // With the first gone, the corner is free again.
    streams.stop(a.id);
    const StreamConfig c = addDisplayPicture(1);
    streams.start(c.id);
    // Display 1 is 1440 × 900, a ratio of 1.6 instead of 16:9, so the frame has another shape and
    // only its right edge is compared with the corner.
    EXPECT_EQ(windowOf(c.id).frame().maxX(), corner.maxX());
}

TEST_F(Pictures, FiltersAreDrawnIntoEveryFrameAndChangeInPlace) {
    const StreamConfig c = addDisplayPicture(3, [](StreamConfig& c) { c.filters.invert = true; });
    streams.start(c.id);
    ASSERT_TRUE(framesFlow(c.id));
    StreamSession* session = streams.session(c.id);
    // Pixel (5, 5) lies in the red quarter, so (255, 0, 0) must arrive as (0, 255, 255).
    EXPECT_EQ(windowOf(c.id).lastFrame()->at(5, 5), rgb(0, 255, 255)) << "red inverted";

    StreamConfig grey = streams.configs().back();
    grey.filters.invert = false;
    grey.filters.monochrome = true;
    grey.crop = {0, 0, 0.5, 0.5};
    const int opened = capture.opened();
    streams.update(grey);
    EXPECT_EQ(streams.session(c.id), session) << "filters and crop change in place";
    // Counted after the update, so that the frame examined next was shown with the new filters and
    // crop.
    const std::uint64_t shown = session->framesShown();
    ASSERT_TRUE(framesFlow(c.id, shown + 2));
    EXPECT_EQ(windowOf(c.id).lastFrame()->at(5, 5), rgb(54, 54, 54)) << "red as grey";
    // Half the crop needs twice the pixels: more than a quarter more, so the capture restarted.
    EXPECT_EQ(capture.opened(), opened + 1);
    // The cropped part has to fill the 480 × 270 window, so the source is captured at 480 / 0.5 =
    // 960 by 270 / 0.5 = 540.
    EXPECT_EQ(session->captured(), (Size{960, 540}));
}

// A window that draws the filters itself (the GL road) gets the chain, also on changes in
// place, and frames as captured; when it stops (its GL failed), the capture thread draws
// the filters again.
TEST_F(Pictures, AWindowThatDrawsTheFiltersGetsTheChainAndUnfilteredFrames) {
    useWindowsThatDrawTheFilters();
    const StreamConfig c = addDisplayPicture(3, [](StreamConfig& c) { c.filters.invert = true; });
    streams.start(c.id);
    ASSERT_TRUE(framesFlow(c.id));
    StreamSession* session = streams.session(c.id);
    HeadlessPictureWindow& w = windowOf(c.id);
    // The frame stays red although invert is on: the filter arrives as a step in the window's
    // chain instead.
    EXPECT_EQ(w.lastFrame()->at(5, 5), rgb(255, 0, 0)) << "red as captured";
    ASSERT_EQ(w.filters().size(), 1u);
    EXPECT_EQ(w.filters()[0].kind, FilterStep::Kind::invert);

    StreamConfig grey = streams.configs().back();
    grey.filters.invert = false;
    grey.filters.monochrome = true;
    streams.update(grey);
    ASSERT_EQ(streams.session(c.id), session);
    // The chain is replaced, not added to: the invert step is gone and one colour step is left.
    ASSERT_EQ(w.filters().size(), 1u);
    EXPECT_EQ(w.filters()[0].kind, FilterStep::Kind::colorControls);
    ASSERT_TRUE(framesFlow(c.id, session->framesShown() + 2));
    // Monochrome does not touch the captured pixels either, as the window is still the one that
    // draws.
    EXPECT_EQ(w.lastFrame()->at(5, 5), rgb(255, 0, 0));

    w.setDrawsFilters(false);
    // A frame captured before the change may still come through in red, so the test waits for the
    // colour and not for a frame count.
    EXPECT_TRUE(waitFor([&] { return w.lastFrame()->at(5, 5) == rgb(54, 54, 54); })) << "red as grey, drawn on the capture thread";
}

// The table is read off the main thread; the running picture takes it once it is there.
TEST_F(Pictures, ARunningPictureTakesItsTableWhenTheReadingEnds) {
    useWindowsThatDrawTheFilters();
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("swap.cube")).toStdString();
    // Red varies fastest in a .cube file, so the second row is the result for pure red, here blue:
    // the table swaps red and blue. The stream is a temporary, closed at the end of this
    // statement, so the file is complete before the picture starts.
    std::ofstream(path) << "LUT_3D_SIZE 2\n0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1\n1 1 0\n1 1 1\n";
    const StreamConfig c = addDisplayPicture(3, [&](StreamConfig& c) { c.filters.lutPath = path; });
    streams.start(c.id);
    ASSERT_TRUE(framesFlow(c.id));
    HeadlessPictureWindow& w = windowOf(c.id);
    // After this the table must be in the running window's chain with no update() and no restart
    // from the test.
    luts.waitForLoads();
    ASSERT_EQ(w.filters().size(), 1u);
    EXPECT_EQ(w.filters()[0].kind, FilterStep::Kind::lookupTable);
    EXPECT_EQ(w.filters()[0].lut, luts.lut(path));
}

TEST_F(Pictures, UpdatesRestartOnlyForSourceTargetRatePointerOrRange) {
    const StreamConfig c = addDisplayPicture(2);
    streams.start(c.id);
    ASSERT_TRUE(framesFlow(c.id, 1));
    struct Case {
        const char* what;
        std::function<void(StreamConfig&)> edit;
        bool restarts;
    };
    const std::vector<Case> cases = {
        {"name", [](StreamConfig& c) { c.name = "Other"; }, false},
        {"rotation and flips", [](StreamConfig& c) { c.rotation = 90; c.flipVertical = true; }, false},
        {"click-through and pointer hiding", [](StreamConfig& c) { c.clickThrough = true; c.hidesPointerOnTarget = true; }, false},
        {"frame rate", [](StreamConfig& c) { c.framesPerSecond = 60; }, true},
        {"pointer capture", [](StreamConfig& c) { c.showsCursor = false; }, true},
        {"range", [](StreamConfig& c) { c.hdr = true; }, true},
        {"target", [&](StreamConfig& c) { c.target = StreamConfig::DisplayTarget{key(3)}; }, true},
        {"source", [&](StreamConfig& c) { c.source = StreamConfig::DisplaySource{key(1)}; }, true},
    };
    // The cases run one after another on the same picture, and each edit starts from the stored
    // config, so earlier edits stay in force. Just the field named in the case differs from what
    // is running.
    for (const auto& k : cases) {
        StreamSession* before = streams.session(c.id);
        StreamConfig edited = streams.configs().back();
        k.edit(edited);
        streams.update(edited);
        // Another session object means a restart; the same one means the change was made in place.
        EXPECT_EQ(streams.session(c.id) != before, k.restarts) << k.what;
        EXPECT_EQ(streams.configs().back(), edited) << k.what;
        EXPECT_TRUE(streams.running().count(c.id)) << k.what;
    }

    // Refused edits change nothing, not even the list.
    const StreamConfig kept = streams.configs().back();
    StreamSession* session = streams.session(c.id);
    // One bad field at a time: a name of white space, a crop one hundredth wide, a rotation that
    // is no quarter turn and a rate of 25. The list and the running session must both stay as they
    // were.
    for (auto edit : std::vector<std::function<void(StreamConfig&)>>{
             [](StreamConfig& c) { c.name = " \n"; }, [](StreamConfig& c) { c.crop = {0, 0, 0.01, 1}; },
             [](StreamConfig& c) { c.rotation = 45; }, [](StreamConfig& c) { c.framesPerSecond = 25; }}) {
        StreamConfig bad = kept;
        edit(bad);
        streams.update(bad);
        EXPECT_EQ(streams.configs().back(), kept);
        EXPECT_EQ(streams.session(c.id), session);
    }
    StreamConfig stranger = kept;
    // The config is valid apart from its id, which is not in the list.
    stranger.id = Uuid::fromRandomBytes({1});
    streams.update(stranger);
    EXPECT_EQ(streams.configs().size(), 1u) << "an update never adds a picture";
}

TEST_F(Pictures, WindowSourcesPickTheTitledOrFirstOrdinaryWindowAndRestartOnATitleChange) {
    capture.setWindows(kEditorWindows);
    StreamConfig c = streams.add(StreamConfig::WindowSource{"editor", "todo.txt"}, "Editor");
    streams.start(c.id);
    ASSERT_TRUE(framesFlow(c.id, 1));
    // The last capture request tells which window was picked: 14 by its title, although 13 comes
    // first in the list.
    EXPECT_EQ(capture.requests().back().window, 14u);
    EXPECT_EQ(streams.session(c.id)->sourcePixels(), (Size{640, 480}));

    // An empty title and one that matches nothing both lead to window 13. The second round
    // therefore picks the same window again and still restarts, because the titles are compared
    // and not the windows found.
    for (const char* title : {"", "gone.txt"}) {
        StreamSession* before = streams.session(c.id);
        c = streams.configs().back();
        c.source = StreamConfig::WindowSource{"editor", title};
        streams.update(c);
        EXPECT_NE(streams.session(c.id), before) << "a title change restarts";
        ASSERT_TRUE(framesFlow(c.id, 1));
        EXPECT_EQ(capture.requests().back().window, 13u) << "the first qualifying window, for title '" << title << "'";
    }
}

TEST_F(Pictures, EveryFailureEndsThePictureWithItsText) {
    // make adds the picture while everything works, then before breaks one condition, so the
    // failure comes from start() and not from adding.
    struct Case {
        const char* what;
        std::function<StreamConfig()> make;
        std::function<void()> before;
        QString text;
    };
    const std::vector<Case> cases = {
        {"permission missing", [&] { return addDisplayPicture(2); },
         [&] { grants->setGranted(os::Grant::screenRecording, false); permissions.refresh(); },
         StreamTexts::permissionMissing()},
        {"source display not connected",
         [&] { return streams.add(StreamConfig::DisplaySource{"no-such-display"}, "Gone"); }, {},
         StreamTexts::displayMissing()},
        {"no qualifying window",
         [&] { return streams.add(StreamConfig::WindowSource{"editor", ""}, "Narrow"); },
         [&] { capture.setWindows({kEditorWindows[0], kEditorWindows[1]}); }, StreamTexts::windowMissing()},
        {"window list unreadable",
         [&] { return streams.add(StreamConfig::WindowSource{"editor", ""}, "Editor"); },
         [&] { capture.setWindows(kEditorWindows); capture.setListingFails(true); }, StreamTexts::cannotCapture()},
        {"capture refused", [&] { return addDisplayPicture(2); }, [&] { capture.setOpeningFails(true); },
         StreamTexts::cannotCapture()},
    };
    for (const auto& k : cases) {
        // Undoes what the previous case broke, so that one failure cannot stand in for the next.
        // The window list is not reset, as the cases that use it set their own.
        grants->setGranted(os::Grant::screenRecording, true);
        permissions.refresh();
        capture.setListingFails(false);
        capture.setOpeningFails(false);
        const StreamConfig c = k.make();
        if (k.before) k.before();
        streams.start(c.id);
        // Some failures show up only after start() has returned, hence the wait. Looking up this
        // picture's id keeps texts of earlier cases out of it.
        ASSERT_TRUE(waitFor([&] { return streams.failure().count(c.id); })) << k.what;
        EXPECT_EQ(streams.failure().at(c.id), k.text) << k.what;
        EXPECT_FALSE(streams.running().count(c.id)) << k.what;
        EXPECT_FALSE(streams.session(c.id)) << k.what;
    }
}

TEST_F(Pictures, AStoredRateThatCannotPaceACaptureEndsThePicture) {
    // Stored pictures are not checked when read: a rate of 0 or −30 reaches the capture.
    for (int rate : {0, -30, 25}) {
        // Adding 100 turns the rates 0, -30 and 25 into the bytes 100, 70 and 125: three different
        // ids, none negative.
        StreamConfig c = StreamConfig::makeNew(Uuid::fromRandomBytes({static_cast<std::uint8_t>(rate + 100)}), "Stored",
                                               StreamConfig::DisplaySource{key(2)});
        c.framesPerSecond = rate;
        // Saved straight to the store, past the checks of update(), which refuses a rate of 25.
        store.save(c, c.key(), DisplayStore::Table::stream);
    }
    // A second controller is needed because the one in the fixture loaded its table in SetUp,
    // before these rows existed.
    StreamController fresh{{manager, &permissions, {}, backend->capture, nullptr, {}}};
    fresh.start();
    ASSERT_EQ(fresh.configs().size(), 3u);
    for (const auto& c : fresh.configs()) {
        fresh.start(c.id);
        ASSERT_TRUE(waitFor([&] { return fresh.failure().count(c.id); })) << c.framesPerSecond;
        // The same text for all three: 25 is positive, yet it is turned down like 0 and -30.
        EXPECT_EQ(fresh.failure().at(c.id), StreamTexts::cannotCapture());
    }
    EXPECT_TRUE(fresh.running().empty());
}

TEST_F(Pictures, AClosedSourceWindowEndsThePictureAndClosingThePictureWindowSetsNoText) {
    capture.setWindows(kEditorWindows);
    const StreamConfig a = streams.add(StreamConfig::WindowSource{"editor", "notes.txt"}, "A");
    const StreamConfig b = addDisplayPicture(2);
    streams.start(a.id);
    streams.start(b.id);
    ASSERT_TRUE(framesFlow(a.id, 1));
    // The source disappears while frames are flowing, so the end comes from the capture and not
    // from start().
    capture.closeWindow(13);
    ASSERT_TRUE(waitFor([&] { return streams.failure().count(a.id); }));
    EXPECT_EQ(streams.failure().at(a.id), StreamTexts::sourceGone());

    ASSERT_TRUE(framesFlow(b.id, 1));
    // Closing the window is the user's own wish: the picture stops within the call and leaves no
    // failure text.
    windowOf(b.id).userClose();
    EXPECT_FALSE(streams.running().count(b.id));
    EXPECT_FALSE(streams.failure().count(b.id));
    EXPECT_TRUE(streams.running().empty());
}

TEST_F(Pictures, CaptureRunsOnlyWhileTheWindowShows) {
    const StreamConfig c = addDisplayPicture(2);
    streams.start(c.id);
    ASSERT_TRUE(framesFlow(c.id, 1));
    StreamSession* session = streams.session(c.id);
    windowOf(c.id).setShowing(false);
    // Hiding stops the capture within the call, while the session itself lives on and is used
    // again below.
    EXPECT_FALSE(session->isCapturing());
    const std::uint64_t read = capture.framesRead();
    QCoreApplication::processEvents();
    // The condition is never met, so this simply lets the event loop run for 150 ms, time in which
    // a capture still running would read frames.
    waitFor([] { return false; }, 150);
    EXPECT_EQ(capture.framesRead(), read) << "a hidden picture costs no capture";
    windowOf(c.id).setShowing(true);
    ASSERT_TRUE(framesFlow(c.id, session->framesShown() + 1));
    // One opening at the start and one when the window showed again.
    EXPECT_EQ(capture.opened(), 2);
}

TEST_F(Pictures, UnpluggingADisplayStopsThePicturesThatNeedItWithoutAText) {
    const StreamConfig shows2 = addDisplayPicture(2);
    // Source on display 1, target on display 2: unplugging 2 takes away the place it is shown, not
    // what it shows.
    const StreamConfig on2 = addDisplayPicture(1, [&](StreamConfig& c) { c.target = StreamConfig::DisplayTarget{key(2)}; });
    const StreamConfig other = addDisplayPicture(3);
    for (const auto& c : {shows2, on2, other}) streams.start(c.id);
    ASSERT_TRUE(framesFlow(other.id, 1));
    EXPECT_EQ(windowOf(on2.id).frame(), manager.display(2)->bounds) << "a display target covers its display";
    // Noted before the unplugging, to see that the remaining window is placed again although its
    // own display did not change.
    const int placed = windowOf(other.id).placements();

    machine->unplug(2);
    manager.scheduleRefresh(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitFor([&] { return streams.running().size() == 1; }));
    EXPECT_EQ(streams.running(), std::set<Uuid>{other.id});
    // Losing a display counts as an ordinary stop, so neither of the two pictures leaves a text.
    EXPECT_TRUE(streams.failure().empty());
    EXPECT_GT(windowOf(other.id).placements(), placed) << "the others are placed again";
}

TEST_F(Pictures, APictureFollowsItsDisplayIntoAnotherMode) {
    const StreamConfig c = addDisplayPicture(1);
    streams.start(c.id);
    ASSERT_TRUE(framesFlow(c.id));
    const Size before = streams.session(c.id)->sourcePixels();

    ASSERT_TRUE(machine->setModeExternally(1, 2));
    manager.scheduleRefresh(std::chrono::milliseconds(0));
    // The session is tested for null on each try, since following the new mode may put another one
    // in its place.
    ASSERT_TRUE(waitFor([&] { return streams.session(c.id) && streams.session(c.id)->sourcePixels() != before; }))
        << "measured again";
    EXPECT_EQ(streams.session(c.id)->sourcePixels(), capture.displayPixels(1));
    // Read after the new size is in force, so the frames waited for were shown after the change.
    const std::uint64_t shown = streams.session(c.id)->framesShown();
    EXPECT_TRUE(waitFor([&] { return streams.session(c.id)->framesShown() > shown; })) << "and goes on";
    EXPECT_EQ(streams.running(), std::set<Uuid>{c.id});
    EXPECT_TRUE(streams.failure().empty());
}

TEST_F(Pictures, AStoppedPictureNeverOutlivesItsController) {
    // A session holds the capture (on X11 its own server connection): once the controller
    // is gone, nothing of a stopped picture may still hold it.
    bool released = false;
    // The deleter frees nothing, as the backend still owns the capture; it only records that the
    // last holder of this pointer has let go.
    std::shared_ptr<os::ScreenCapture> counted(backend->capture.get(), [&](os::ScreenCapture*) { released = true; });
    {
        // The pointer is moved in so that the test keeps no copy. One left here would hold the
        // capture and released would stay false.
        StreamController local{{manager, &permissions, &safety, std::move(counted), nullptr, {}, &luts}};
        local.start();
        const StreamConfig c = local.add(StreamConfig::DisplaySource{key(3)}, "Local");
        local.start(c.id);
        ASSERT_TRUE(waitFor([&] { return local.session(c.id) && local.session(c.id)->framesShown() > 0; }));
        local.stop(c.id); // no turn of the event loop after this
    }
    EXPECT_TRUE(released);
}

TEST_F(Pictures, PanicStopsEveryPictureAndShowsThePointer) {
    // Shows display 3 on display 1 and hides the pointer there, so stopping has to undo the hiding
    // as well.
    const StreamConfig a = addDisplayPicture(3, [&](StreamConfig& c) {
        c.target = StreamConfig::DisplayTarget{key(1)};
        c.hidesPointerOnTarget = true;
    });
    const StreamConfig b = addDisplayPicture(2);
    const StreamConfig d = addDisplayPicture(1);
    for (const auto& c : {a, b, d}) streams.start(c.id);
    // The pointer rests on display 1 (the rig puts it at (100, 100)).
    EXPECT_EQ(hider.displays(), std::set<std::uint32_t>{1});
    EXPECT_TRUE(machine->pointerHidden());
    // Starting the pictures asked for updates too, so the count is cleared to see those of
    // stopAll() alone.
    safety.panicUpdates = 0;
    streams.stopAll();
    EXPECT_TRUE(streams.running().empty());
    // One update for each of the three pictures stopped.
    EXPECT_EQ(safety.panicUpdates, 3);
    EXPECT_FALSE(machine->pointerHidden());
    EXPECT_FALSE(hider.isFollowing());
    for (auto* w : windows) EXPECT_TRUE(w->closed());
}

TEST_F(Pictures, PointerHidingFollowsThePointerAndAlternatesHidesAndShows) {
    const auto hides = [&] { return machine->pointerHides(); };
    machine->setPointer(Point{-1000, 500}); // on display 3
    // The pointer is on display 3, outside the set: following begins, but nothing is hidden yet.
    hider.hide({1, 2});
    EXPECT_TRUE(hider.isFollowing());
    EXPECT_FALSE(machine->pointerHidden());
    machine->setPointer(Point{100, 100}); // display 1
    hider.update();
    EXPECT_TRUE(machine->pointerHidden());
    machine->setPointer(Point{2000, 100}); // display 2: still hidden, no second hide
    hider.update();
    EXPECT_TRUE(machine->pointerHidden());
    EXPECT_EQ(hides(), 1);
    hider.hide({1, 2}); // the same set: nothing happens
    EXPECT_EQ(hides(), 1);
    // Leaving the set shows the pointer once. Coming back below is then a second hide, which
    // brings the count to 2.
    machine->setPointer(Point{-1000, 500});
    hider.update();
    EXPECT_FALSE(machine->pointerHidden());
    machine->setPointer(Point{2000, 100});
    hider.update();
    EXPECT_EQ(hides(), 2);
    hider.hide({});
    EXPECT_FALSE(machine->pointerHidden()) << "an empty set shows the pointer";
    EXPECT_FALSE(hider.isFollowing());
}

TEST_F(Pictures, StartLoadsOnceInNameOrderAndRemoveForgetsThePicture) {
    int n = 0;
    for (const char* name : {"b", "A", "c"}) {
        // The ids rise 1, 2, 3 in the order b, A, c, so loading by id or by order of saving would
        // not give the names in the order expected below.
        StreamConfig c = StreamConfig::makeNew(Uuid::fromRandomBytes({static_cast<std::uint8_t>(++n)}), name,
                                               StreamConfig::DisplaySource{key(2)});
        store.save(c, c.key(), DisplayStore::Table::stream);
    }
    // A row that cannot be read; it must neither appear in the list nor keep the others from
    // loading.
    store.saveText(R"({"fps":30})", "6F1C3B5E-0000-4000-8000-000000000002", DisplayStore::Table::stream);
    StreamController fresh{{manager, &permissions, {}, backend->capture, nullptr, {}}};
    fresh.start();
    // A second start must not load the rows again, or the list of names would double.
    fresh.start();
    std::vector<std::string> names;
    for (const auto& c : fresh.configs()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
    fresh.add(StreamConfig::DisplaySource{key(1)}, "0 first by name");
    EXPECT_EQ(fresh.configs().back().name, "0 first by name") << "added last, not sorted";

    const Uuid id = fresh.configs().front().id;
    fresh.start(id);
    // Removed while running, so it must be stopped as well as forgotten.
    fresh.remove(id);
    EXPECT_FALSE(fresh.running().count(id));
    EXPECT_EQ(fresh.configs().size(), 3u);
    // Three stored, one added and one removed leave three; the unreadable row is not among those
    // loaded.
    EXPECT_EQ(store.load<StreamConfig>(DisplayStore::Table::stream).size(), 3u);
}

// Every write of a picture the database refuses is reported through the registry, which
// answers it on the road that made the change and shows it over the pages.
TEST_F(Pictures, EveryRefusedWriteIsReported) {
    // Added before the database starts to refuse, so there is a stored row for the update and the
    // removal to fail on.
    const StreamConfig kept = addDisplayPicture(2);
    test::refuseWrites(db, DisplayStore::tableName(DisplayStore::Table::stream));
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"add", [&] { streams.add(StreamConfig::DisplaySource{key(3)}, "Another"); }},
        {"update", [&] {
             StreamConfig renamed = kept;
             renamed.name = "Renamed";
             streams.update(renamed);
         }},
        {"remove", [&] { streams.remove(kept.id); }},
        {"the picture action", [&] { streams.toggleWindowPicture(key(1), "Built-in"); }},
    };
    for (const auto& [name, write] : writes) {
        const auto before = manager.refusedWrites();
        write();
        // The count must rise for each change by itself, since saveFailed() alone could still be
        // true from the change before.
        EXPECT_GT(manager.refusedWrites(), before) << name;
        EXPECT_TRUE(manager.saveFailed()) << name;
    }
    // Neither the refused addition nor the refused removal reached the table: the one row from
    // before is still there.
    EXPECT_EQ(store.load<StreamConfig>(DisplayStore::Table::stream).size(), 1u) << "what the database had stays";
}

TEST_F(Pictures, ThePictureWindowActionTogglesTheDisplaysFirstFloatingPicture) {
    // Shows display 2 but covers display 3. With a display as its target it is no floating
    // picture, so the action passes over it.
    const StreamConfig covering = addDisplayPicture(2, [&](StreamConfig& c) { c.target = StreamConfig::DisplayTarget{key(3)}; });
    streams.toggleWindowPicture(key(2), "Studio");
    ASSERT_EQ(streams.configs().size(), 2u) << "a floating picture of the display was added";
    const StreamConfig added = streams.configs().back();
    EXPECT_EQ(added.name, "Studio");
    EXPECT_EQ(streams.running(), std::set<Uuid>{added.id});
    // The second call stops the picture but leaves it in the list, so the third starts it again
    // instead of adding another.
    streams.toggleWindowPicture(key(2), "Studio");
    EXPECT_TRUE(streams.running().empty());
    streams.toggleWindowPicture(key(2), "Studio");
    EXPECT_EQ(streams.configs().size(), 2u) << "the same picture again";
    EXPECT_EQ(streams.running(), std::set<Uuid>{added.id});
    EXPECT_FALSE(streams.running().count(covering.id));
}

TEST_F(Pictures, ThePictureWindowActionStopsTheRunningPictureBeforeStartingAStoredOne) {
    // Both are floating pictures of display 2, and this one comes first in the list. Looking at
    // the first alone would start it beside the running one.
    const StreamConfig older = addDisplayPicture(2);
    const StreamConfig newer = addDisplayPicture(2);
    streams.start(newer.id);
    streams.toggleWindowPicture(key(2), "Studio");
    EXPECT_TRUE(streams.running().empty()) << "the running picture stops; the older one does not start";
    streams.toggleWindowPicture(key(2), "Studio");
    EXPECT_EQ(streams.running(), std::set<Uuid>{older.id}) << "with none running, the first stored one starts";
    EXPECT_EQ(streams.configs().size(), 2u);
}

TEST(LutCacheFiles, ReadsRegularFilesOnceOffTheMainThreadAndRemembersFailuresUntilTheFileChanges) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string good = folder + "/good.cube", bad = folder + "/bad.cube", fifo = folder + "/pipe.cube",
                      big = folder + "/big.cube";
    std::ofstream(good) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    std::ofstream(bad) << "LUT_3D_SIZE 2\n0 0 0\n";
    // A named pipe with no writer: opening it to read would block, so it has to be recognised
    // before it is opened.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream out(big);
        out << "LUT_3D_SIZE 2\n";
        // The filler alone is as long as the cap, so the header line takes the file over it. The
        // inner block closes the stream, which puts all of it on disk before the cache looks.
        out << std::string(static_cast<std::size_t>(LutCache::kMaxBytes), '#');
    }
    using State = LutCache::Status::State;
    using Kind = LutFailure::Kind;
    test::coreApplication("test_services_pictures");
    LutCache cache;
    std::vector<QString> finished;
    QObject::connect(&cache, &LutCache::finished, [&](const QString& path) { finished.push_back(path); });
    // Asking for the status is what starts the reading; the table is not there until the load has
    // finished.
    EXPECT_EQ(cache.status(good).state, State::loading) << "read off the main thread";
    EXPECT_FALSE(cache.lut(good));
    cache.waitForLoads();
    // One signal with the path as it was asked for, delivered by the time waitForLoads() returns.
    EXPECT_EQ(finished, std::vector<QString>{QString::fromStdString(good)});
    EXPECT_TRUE(cache.lut(good));
    EXPECT_EQ(cache.lut(good), cache.lut(good));
    struct Case {
        const char* what;
        std::string path;
        Kind kind;
    };
    for (const Case& c : {Case{"a FIFO is never opened (it would wait for a writer)", fifo, Kind::unreadable},
                          Case{"over the size cap", big, Kind::tooLarge}, Case{"a folder", folder, Kind::unreadable},
                          Case{"missing", folder + "/missing.cube", Kind::unreadable}}) {
        // These fail on the first call, with no load to wait for, which is why the read count
        // below is still 1.
        const auto status = cache.status(c.path);
        EXPECT_EQ(status.state, State::failed) << c.what << ": known at once, nothing to read";
        EXPECT_EQ(status.failure.kind, c.kind) << c.what;
    }
    EXPECT_EQ(cache.reads(), 1) << "only the good file was read";

    EXPECT_FALSE(cache.lut(bad));
    cache.waitForLoads();
    // Asking again for a file that failed and has not changed returns nothing and starts no new
    // read.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(cache.lut(bad));
    const auto status = cache.status(bad);
    EXPECT_EQ(status.state, State::failed);
    EXPECT_EQ(status.failure.kind, Kind::refused);
    EXPECT_EQ(status.failure.refusal.kind, CubeLUT::Refusal::Kind::wrongRowCount);
    // Size 2 needs 2 × 2 × 2 = 8 rows, and the file has one.
    EXPECT_EQ(describe(status.failure), "1 rows where size 2 needs 8");
    EXPECT_EQ(cache.reads(), 2) << "a broken file is read once while it stays the same";
    // Seven rows are added to the one already there, which makes the eight. The change to the file
    // is what lets the cache drop the remembered failure.
    std::ofstream(bad, std::ios::app) << "1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    // This call starts the new read; the table is fetched after the wait.
    cache.lut(bad);
    cache.waitForLoads();
    EXPECT_TRUE(cache.lut(bad)) << "mended, it is read again";
    // One read for the good file, one for the broken one and one after it was mended.
    EXPECT_EQ(cache.reads(), 3);
}
