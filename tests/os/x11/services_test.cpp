// The display services on a real X server: the mode controller and the configuration
// controller change the dummy outputs, the safety service keeps or reverts them from keys
// pressed with xdotool, and xrandr shows each step.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include <sys/wait.h>
#include <unistd.h>

#include "core/common/log.hpp"
#include "os/x11/connection.hpp"
#include "os/process/process.hpp"
#include "os/x11/gamma.hpp"
#include "os/x11/randr.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/common/preferences.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "tests/os/x11/monitors.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/os/x11/services_suite.hpp"
#include "tests/os/x11/xorg_suite.hpp"
#include "tests/os/x11/xrandr_checks.hpp"
#include "tests/support/qt_application.hpp"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

using namespace vistrel;
using vistrel::test::expectOutputsAsBefore;
using vistrel::test::reportedBrightness;
using vistrel::test::waitFor;
using vistrel::test::XorgDummy;

namespace {

// Runs the mode, configuration, brightness and connection services together on a dummy X server
// and judges them by what xrandr reports, while the registry, which follows through notices, is
// waited for. The controllers share one DisplayManager and one DisplaySafety: a change may leave a
// revert pending there until a key press or resolvePending settles it. Later tests play a run that
// crashed by giving a controller or a gamma table the id of a dead process and leaving its record
// in a private runtime folder. A watcher or a new backend must then take that record up and put
// the screen back.
class X11ServicesTest : public test::X11ServicesSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startServer("services", test::namedMonitors(0x3000, 500, "Screen")));
        // This makes two displays side by side; DUMMY2 is connected but stays off. It comes before
        // the registry starts, so the registry begins with this arrangement.
        ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"}).status, 0);

        ASSERT_NO_FATAL_FAILURE(startRegistry());
        modes = std::make_unique<ModeController>(*manager, *safety);
        modes->start();
        // The order is that of the references: brightness needs gamma and the overlay, and
        // configuration needs brightness.
        gamma = std::make_unique<GammaController>(*manager, backend);
        overlay = std::make_unique<DimOverlay>(*manager);
        brightness = std::make_unique<BrightnessController>(*manager, *gamma, *overlay, settings, *safety);
        configuration = std::make_unique<ConfigurationController>(*manager, *safety, *brightness);
        ASSERT_EQ(manager->displays().size(), 2u);
    }

    void TearDown() override {
        // Released in reverse, since each controller refers to ones built before it. The base
        // class goes last because it destroys the manager and the safety service they all use.
        configuration.reset();
        brightness.reset();
        overlay.reset();
        gamma.reset();
        modes.reset();
        X11ServicesSuite::TearDown();
    }

    // True means that xdotool sent the keys, not that a service has handled them; callers
    // therefore wait for the effect.
    bool press(const std::string& keys) { return server.run({"xdotool", "key", keys}).status == 0; }
    // Copies the registry's entry as it stands at the call. The output must be listed at that
    // moment, so this is not for one that is switched off.
    DisplayInfo display(const std::string& output) { return *manager->display(ids[output]); }

    std::unique_ptr<ModeController> modes;
    SettingsViewModel settings{std::nullopt};
    std::unique_ptr<GammaController> gamma;
    std::unique_ptr<DimOverlay> overlay;
    std::unique_ptr<BrightnessController> brightness;
    std::unique_ptr<ConfigurationController> configuration;
};

// Points XDG_RUNTIME_DIR at a private folder of the test's for as long as it lives.
class PrivateRuntime {
public:
    // The old value is fetched in the initialiser list, before the body overwrites the variable.
    explicit PrivateRuntime(const std::string& path) : path_(path), old_(qgetenv("XDG_RUNTIME_DIR")) {
        std::filesystem::create_directories(path);
        // The XDG rules ask for a runtime folder that its owner alone can enter.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(path));
    }
    ~PrivateRuntime() {
        // A null value means the variable was not set at all, which is different from set but
        // empty; it is removed again in that case.
        if (old_.isNull()) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", old_);
    }
    const std::string& path() const { return path_; }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& item : std::filesystem::directory_iterator(path_)) found.push_back(item.path().filename().string());
        // A directory is listed in no particular order; sorting lets tests compare the result with
        // a fixed list.
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::string path_;
    QByteArray old_;
};

// The id of a process that has ended and been reaped, as a crashed run's is.
pid_t endedProcess() {
    const pid_t pid = ::fork();
    // _exit leaves without running the exit handlers or flushing the buffers that the child copied
    // from the test program.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(X11ServicesTest, ModeSwitchIsRevertedByThePanicCombination) {
    const auto list = modes->modes(ids["DUMMY1"]);
    auto small = std::find_if(list.begin(), list.end(), [](auto& m) { return m.width == 1024 && m.height == 768; });
    ASSERT_NE(small, list.end());
    ASSERT_EQ(modes->current(ids["DUMMY1"])->width, 1280);

    // The mode is on the server as soon as set() returns, but only on trial: the safety service
    // holds the way back until the change is kept or reverted.
    ASSERT_TRUE(modes->set(*small, display("DUMMY1")));
    EXPECT_EQ(server.output("DUMMY1")->currentMode, "1024x768");
    EXPECT_EQ(modes->current(ids["DUMMY1"])->width, 1024);
    ASSERT_TRUE(safety->hasPendingRevert());
    ASSERT_TRUE(safety->isPanicHotKeyRegistered());

    ASSERT_TRUE(press("ctrl+alt+super+Escape"));
    // The key press arrives through the event loop, which waitFor keeps turning.
    ASSERT_TRUE(waitFor([&] { return !safety->hasPendingRevert(); }));
    EXPECT_EQ(server.output("DUMMY1")->currentMode, "1280x1024");
    // The server is checked directly, but the registry learns of the revert from notices and may
    // lag behind.
    EXPECT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->bounds == Rect{1920, 0, 1280, 1024}; }));
}

TEST_F(X11ServicesTest, MainDisplayKeptWithReturn) {
    ASSERT_TRUE(configuration->setMain(display("DUMMY1")));
    EXPECT_TRUE(server.output("DUMMY1")->primary);
    ASSERT_TRUE(safety->hasPendingRevert());
    ASSERT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->isMain; }));
    // The registry counts positions from the main display's corner. DUMMY1 stands at 1920 on the
    // server, so with it as main DUMMY0 lies at 0 - 1920 = -1920.
    EXPECT_EQ(manager->display(ids["DUMMY0"])->bounds.origin(), (Point{-1920, 0}));

    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(waitFor([&] { return !safety->hasPendingRevert(); }));
    EXPECT_TRUE(server.output("DUMMY1")->primary);
    EXPECT_EQ(safety->keptChanges().size(), 1);
}

TEST_F(X11ServicesTest, MirroringRevertedWithEscape) {
    ASSERT_TRUE(configuration->setMirror(display("DUMMY1"), display("DUMMY0")));
    auto mirrored = server.output("DUMMY1");
    // DUMMY1 leaves its place at 1920 and its 1280x1024 mode for DUMMY0's origin and mode.
    EXPECT_EQ(mirrored->x, 0);
    EXPECT_EQ(mirrored->currentMode, "1920x1080");
    EXPECT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->mirrorOf == ids["DUMMY0"]; }));

    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(waitFor([&] { return !safety->hasPendingRevert(); }));
    EXPECT_TRUE(waitFor([&] { return !manager->display(ids["DUMMY1"])->mirrorOf; }));
    EXPECT_EQ(server.output("DUMMY1")->x, 1920);
}

TEST_F(X11ServicesTest, GoingBackAfterMirroringTheMainDisplayRestoresTheWholeArrangement) {
    // DUMMY1, at 1280x1024, is the main display; it then mirrors DUMMY0 and takes its mode.
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--primary"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->isMain; }));
    // The state to return to is taken from the server after the new main display has settled, so
    // it includes the primary mark on DUMMY1.
    const auto before = server.query();
    ASSERT_TRUE(configuration->setMirror(display("DUMMY1"), display("DUMMY0")));
    EXPECT_EQ(server.output("DUMMY1")->currentMode, "1920x1080");
    EXPECT_EQ(server.output("DUMMY1")->x, server.output("DUMMY0")->x);
    // One shows the other's picture (which one the registry calls the source is the backend's).
    ASSERT_TRUE(waitFor([&] {
        return manager->display(ids["DUMMY1"])->mirrorOf || manager->display(ids["DUMMY0"])->mirrorOf;
    }));

    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(waitFor([&] { return !safety->hasPendingRevert(); }));
    // Mode, place, main display and mirroring as they were, output by output.
    expectOutputsAsBefore(server, before);
    EXPECT_EQ(server.output("DUMMY1")->currentMode, "1280x1024");
    EXPECT_TRUE(server.output("DUMMY1")->primary);
    EXPECT_TRUE(waitFor([&] {
        const auto d = manager->display(ids["DUMMY1"]);
        // The corner is 0,0 because DUMMY1 is main again and the registry counts from it; on the
        // server it stands to the right of DUMMY0.
        return d && d->isMain && !d->mirrorOf && d->bounds == Rect{0, 0, 1280, 1024};
    }));
}

TEST_F(X11ServicesTest, GoingBackAfterANewMainDisplayPutsEveryDisplayBack) {
    // DUMMY0 is marked primary explicitly, so the state compared at the end names a primary
    // output.
    ASSERT_EQ(server.xrandr({"--output", "DUMMY0", "--primary"}).status, 0);
    const auto before = server.query();
    ASSERT_TRUE(configuration->setMain(display("DUMMY1")));
    // Waiting here makes sure the registry has taken in the new main display, so the final wait
    // for DUMMY0 cannot be met by its old state.
    ASSERT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->isMain; }));
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(waitFor([&] { return !safety->hasPendingRevert(); }));
    expectOutputsAsBefore(server, before);
    EXPECT_TRUE(waitFor([&] { return manager->display(ids["DUMMY0"])->isMain; }));
}

TEST_F(X11ServicesTest, ASmallerLeftDisplayKeepsItsNeighbourAgainstItUntilTheRevert) {
    const auto list = modes->modes(ids["DUMMY0"]);
    auto smaller = std::find_if(list.begin(), list.end(), [](auto& m) { return m.width == 1600 && m.height == 900; });
    ASSERT_NE(smaller, list.end());
    ASSERT_TRUE(modes->set(*smaller, display("DUMMY0")));
    EXPECT_EQ(server.output("DUMMY0")->currentMode, "1600x900");
    // DUMMY0 became 1920 - 1600 = 320 pixels narrower and its neighbour moved left by as much.
    EXPECT_EQ(server.output("DUMMY1")->x, 1600); // no strip that no monitor shows
    EXPECT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->bounds == Rect{1600, 0, 1280, 1024}; }));

    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(waitFor([&] { return !safety->hasPendingRevert(); }));
    EXPECT_EQ(server.output("DUMMY0")->currentMode, "1920x1080");
    EXPECT_EQ(server.output("DUMMY0")->x, 0);
    // The mode change moved two outputs, so the revert must bring back both, not just the one
    // whose mode was chosen.
    EXPECT_EQ(server.output("DUMMY1")->x, 1920);
    EXPECT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->bounds == Rect{1920, 0, 1280, 1024}; }));
}

TEST_F(X11ServicesTest, MirroringKeptAndEndedFromTheMirroringDisplayLeavesBothWhereTheyWere) {
    // DUMMY1, the main display, right of DUMMY0, comes to show DUMMY0's picture.
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--primary"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->isMain; }));
    const auto before = server.query();
    ASSERT_TRUE(configuration->setMirror(display("DUMMY1"), display("DUMMY0")));
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(waitFor([&] { return !safety->hasPendingRevert(); }));
    // The relation belongs to the display that mirrors: its page shows what it mirrors.
    ASSERT_TRUE(waitFor([&] {
        return manager->display(ids["DUMMY1"])->mirrorOf == ids["DUMMY0"] && !manager->display(ids["DUMMY0"])->mirrorOf;
    }));

    // No source means that the mirroring ends. This is a change of its own and is kept with Return
    // like the first.
    ASSERT_TRUE(configuration->setMirror(display("DUMMY1"), std::nullopt));
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(waitFor([&] { return !safety->hasPendingRevert(); }));
    expectOutputsAsBefore(server, before);
    EXPECT_TRUE(waitFor([&] {
        // DUMMY1 is main and stands right of DUMMY0, so DUMMY0's x is negative when counted from
        // it.
        return !manager->display(ids["DUMMY1"])->mirrorOf && manager->display(ids["DUMMY0"])->bounds.x < 0;
    }));
}

TEST_F(X11ServicesTest, SwitchOffAndBackOnThroughTheConnectionController) {
    SettingsViewModel settings(std::nullopt);
    std::vector<std::vector<std::string>> launches;
    // The launcher given here notes the arguments and starts nothing, so the test can see that a
    // watcher was asked for without one acting on the screen. The id passed last names the run
    // that owns the records, here this process.
    ConnectionController connection(
        *manager, *safety, settings, std::nullopt,
        [&](const std::vector<std::string>& arguments) -> std::unique_ptr<WatcherProcess> {
            launches.push_back(arguments);
            return nullptr;
        },
        ::getpid());
    connection.start();
    // DUMMY1 at a mode of its own first, so that coming back shows it is remembered.
    const auto list = modes->modes(ids["DUMMY1"]);
    auto small = std::find_if(list.begin(), list.end(), [](auto& m) { return m.width == 800 && m.height == 600; });
    ASSERT_NE(small, list.end());
    ASSERT_TRUE(modes->set(*small, display("DUMMY1")));
    // Keeps the mode without a key press, so that no revert is pending when the display is
    // switched off.
    safety->resolvePending(true);
    ASSERT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->bounds.width == 800; }));

    ASSERT_TRUE(connection.disconnect(display("DUMMY1"), false));
    EXPECT_FALSE(server.output("DUMMY1")->on);
    ASSERT_EQ(connection.disconnected().size(), 1u);
    ASSERT_FALSE(launches.empty()); // a watcher was asked for
    EXPECT_EQ(launches.back().front(), "--reconnect-displays-after");
    EXPECT_TRUE(waitFor([&] { return manager->displays().size() == 1u; }));

    // The last display stays on.
    EXPECT_TRUE(connection.refusal(display("DUMMY0")));
    EXPECT_FALSE(connection.disconnect(display("DUMMY0"), false));
    EXPECT_TRUE(server.output("DUMMY0")->on);

    ASSERT_TRUE(connection.reconnect(ids["DUMMY1"]));
    auto back = server.output("DUMMY1");
    EXPECT_TRUE(back->on);
    // Both the place and the mode chosen above return; 800x600 shows that the mode was remembered
    // rather than picked anew.
    EXPECT_EQ(back->x, 1920);
    EXPECT_EQ(back->currentMode, "800x600");
    EXPECT_TRUE(connection.disconnected().empty());
    EXPECT_TRUE(waitFor([&] { return manager->displays().size() == 2u; }));
}

// DUMMY2 at 0+540, DUMMY0 (main) at 1280+540 and DUMMY1 at 3200+0: switching the main
// display off moves its neighbours by different amounts.
void arrangeMainInTheMiddle(XorgDummy& server) {
    // One xrandr call sets all three. The edges meet: DUMMY2 ends at 0 + 1280 = 1280, where DUMMY0
    // begins, and DUMMY0 ends at 1280 + 1920 = 3200, where DUMMY1 begins.
    ASSERT_EQ(server.xrandr({"--output", "DUMMY2", "--mode", "1280x1024", "--pos", "0x540", "--output", "DUMMY0",
                             "--mode", "1920x1080", "--pos", "1280x540", "--primary", "--output", "DUMMY1", "--mode",
                             "1280x1024", "--pos", "3200x0"})
                  .status,
              0);
}

TEST_F(X11ServicesTest, TheMainDisplaySwitchedOffBetweenTwoComesBackInPlaceAndMain) {
    ASSERT_NO_FATAL_FAILURE(arrangeMainInTheMiddle(server));
    ASSERT_TRUE(waitFor([&] { return manager->displays().size() == 3u && manager->display(ids["DUMMY0"])->isMain; }));
    const auto before = server.query();
    SettingsViewModel settings(std::nullopt);
    ConnectionController connection(
        *manager, *safety, settings, std::nullopt,
        [](const std::vector<std::string>&) -> std::unique_ptr<WatcherProcess> { return nullptr; }, ::getpid());
    connection.start();

    // With true the switch-off is put up for confirmation, hence the Return below; the tests that
    // pass false go on without one.
    ASSERT_TRUE(connection.disconnect(display("DUMMY0"), true));
    ASSERT_TRUE(press("Return")); // kept
    ASSERT_TRUE(waitFor([&] { return !safety->hasPendingRevert(); }));
    ASSERT_FALSE(server.output("DUMMY0")->on);
    ASSERT_TRUE(waitFor([&] { return manager->displays().size() == 2u; }));

    ASSERT_TRUE(connection.reconnect(ids["DUMMY0"]));
    // The comparison covers every output, not just DUMMY0: the neighbours moved when it went off
    // and have to return as well.
    expectOutputsAsBefore(server, before);
    EXPECT_TRUE(waitFor([&] { return manager->displays().size() == 3u && manager->display(ids["DUMMY0"])->isMain; }));
}

TEST_F(X11ServicesTest, AfterACrashTheWatcherPutsTheMainDisplayBackWithoutOverlap) {
    ASSERT_NO_FATAL_FAILURE(arrangeMainInTheMiddle(server));
    ASSERT_TRUE(waitFor([&] { return manager->displays().size() == 3u && manager->display(ids["DUMMY0"])->isMain; }));
    const auto before = server.query();
    // Set before the controller exists, so that its places file lands in this folder and not in
    // that of the user's session.
    const PrivateRuntime runtime(folder + "/runtime");
    // The crashed run: it is gone, its places file stays.
    const pid_t gone = endedProcess();
    {
        SettingsViewModel settings(std::nullopt);
        ConnectionController connection(
            *manager, *safety, settings, std::nullopt,
            [](const std::vector<std::string>&) -> std::unique_ptr<WatcherProcess> { return nullptr; }, gone);
        connection.start();
        ASSERT_TRUE(connection.disconnect(display("DUMMY0"), false));
        const auto places = ReconnectWatcher::readPlaces(connection.placesFile().value());
        ASSERT_EQ(places.size(), 1u);
        // A copy is taken while the controller lives and moved back after its scope, so the file
        // is there whatever the controller does with its own when destroyed.
        std::filesystem::copy_file(*connection.placesFile(), runtime.path() + "/kept.json");
    }
    std::filesystem::rename(runtime.path() + "/kept.json", ReconnectWatcher::placesFilePath(gone).value());
    ASSERT_FALSE(server.output("DUMMY0")->on);

    const std::string name = server.displayName();
    // The arguments are those of a real watcher: program, flag, id of the run it guards and the
    // display to switch on. The watcher makes its backend through the function given, which points
    // it at the dummy server.
    EXPECT_EQ(ReconnectWatcher::run({"vistrel", ReconnectWatcher::kFlag, std::to_string(gone), std::to_string(ids["DUMMY0"])},
                                    [&] { return os::x11::makeBackend(os::BusLink::system(), name.c_str()); }),
              0);
    expectOutputsAsBefore(server, before);
}

// The outputs as xrandr shows them, each by name: on ones with their rectangles.
struct Shown {
    std::string name;
    // Positions are the X server's own and not counted from the main display as the registry's
    // are.
    int x, y, width, height;
    bool primary;
};

std::vector<Shown> shownOutputs(const XorgDummy& server) {
    // Outputs that are off are dropped; the rest keep the order in which the server lists them.
    std::vector<Shown> on;
    for (const auto& o : server.query())
        if (o.on) on.push_back({o.name, o.x, o.y, o.width, o.height, o.primary});
    return on;
}

// Two rectangles overlap when they do so both across and down. The comparisons are strict, so
// shared edges pass: one from 0 to 1280 and one that starts at 1280 are neighbours. Mirrors would
// count as overlapping, so callers leave them out. The check does not stop at the first failure,
// so each offending pair is named.
void expectNoneOverAnother(const std::vector<Shown>& on) {
    for (std::size_t i = 0; i < on.size(); ++i)
        for (std::size_t j = i + 1; j < on.size(); ++j) {
            const Shown& a = on[i];
            const Shown& b = on[j];
            EXPECT_FALSE(a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height)
                << a.name << " " << a.width << "x" << a.height << "+" << a.x << "+" << a.y << " is over " << b.name << " "
                << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
        }
}

// An arrangement by xrandr: "<output> <mode> <x> <y>" each, the first one primary.
void arrange(XorgDummy& server, const std::vector<std::tuple<std::string, std::string, int, int>>& outputs) {
    std::vector<std::string> args;
    for (const auto& [name, mode, x, y] : outputs) {
        args.insert(args.end(), {"--output", name, "--mode", mode, "--pos", std::to_string(x) + "x" + std::to_string(y)});
        if (args.size() == 8) args.push_back("--primary");
    }
    ASSERT_EQ(server.xrandr(args).status, 0);
}

// L0: DUMMY2 1280x1024 at 0+540, DUMMY0 (main) at 1280+540, DUMMY1 1920x1080 at 3200+0.
// L1: DUMMY0 (main) at 0+0, DUMMY1 at 1920+0, DUMMY2 1280x1024 at 300+1080 (below DUMMY0).
// L2: DUMMY2 1280x1024 at 0+28, DUMMY0 (main) at 1280+0, DUMMY1 at 640+1080 (below both).
const std::vector<std::tuple<std::string, std::string, int, int>> kL0 = {
    {"DUMMY0", "1920x1080", 1280, 540}, {"DUMMY2", "1280x1024", 0, 540}, {"DUMMY1", "1920x1080", 3200, 0}};
// DUMMY2 spans 300 to 1580 and so stands under DUMMY0 alone, whose right edge is at 1920.
const std::vector<std::tuple<std::string, std::string, int, int>> kL1 = {
    {"DUMMY0", "1920x1080", 0, 0}, {"DUMMY1", "1920x1080", 1920, 0}, {"DUMMY2", "1280x1024", 300, 1080}};
// DUMMY1 spans 640 to 2560 and lies under both others, which meet at 1280. DUMMY2 ends at 28 +
// 1024 = 1052, 28 pixels above it, while DUMMY0 reaches down to it at 1080.
const std::vector<std::tuple<std::string, std::string, int, int>> kL2 = {
    {"DUMMY0", "1920x1080", 1280, 0}, {"DUMMY2", "1280x1024", 0, 28}, {"DUMMY1", "1920x1080", 640, 1080}};

class X11SwitchingTest : public X11ServicesTest {
protected:
    // Returns once the registry lists three displays with the first one named as main; display()
    // would otherwise still copy entries of the arrangement before.
    void arrangeAndWait(const std::vector<std::tuple<std::string, std::string, int, int>>& layout) {
        ASSERT_NO_FATAL_FAILURE(arrange(server, layout));
        const std::string main = std::get<0>(layout.front());
        ASSERT_TRUE(waitFor([&] { return manager->displays().size() == 3u && manager->display(ids[main])->isMain; }));
    }
    // No watcher is started, so nothing but the test switches displays back on. The caller owns
    // the controller and can choose when it is destroyed.
    std::unique_ptr<ConnectionController> controller() {
        auto connection = std::make_unique<ConnectionController>(
            *manager, *safety, settings, std::nullopt,
            [](const std::vector<std::string>&) -> std::unique_ptr<WatcherProcess> { return nullptr; }, ::getpid());
        connection->start();
        return connection;
    }
};

TEST_F(X11SwitchingTest, SwitchingOffNeverLeavesDisplaysOverOneAnother) {
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, std::string, int, int>> layout;
        std::vector<Shown> expected; // name, x, y (sizes as they were), primary
        bool mirror = false;         // DUMMY1 shows DUMMY0's picture
    };
    // In the mirrored case DUMMY1 stands at 1280,540 over DUMMY0, with DUMMY2 at 0,540. Once
    // DUMMY0 is off nothing reaches above 540, so both move up by that much, to 1280,0 and 0,0.
    const std::vector<Case> cases = {
        {"L1: a display below the main display stays below the new main one", kL1,
         {{"DUMMY1", 0, 0, 1920, 1080, true}, {"DUMMY2", 300, 1080, 1280, 1024, false}}},
        {"L2: a display below both takes the main display's place beside the left one", kL2,
         {{"DUMMY1", 1280, 0, 1920, 1080, true}, {"DUMMY2", 0, 28, 1280, 1024, false}}},
        {"L0, DUMMY1 mirroring the main display: it takes the main display's place", kL0,
         {{"DUMMY1", 1280, 0, 1920, 1080, true}, {"DUMMY2", 0, 0, 1280, 1024, false}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(arrangeAndWait(c.layout));
        if (c.mirror) {
            // The mirror is set with xrandr and not through the configuration controller, so no
            // revert is pending when the switch-off comes.
            ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--mode", "1920x1080", "--same-as", "DUMMY0"}).status, 0);
            ASSERT_TRUE(waitFor([&] {
                const auto d = manager->display(ids["DUMMY1"]);
                return d && d->mirrorOf == ids["DUMMY0"];
            }));
        }
        const auto before = server.query();
        auto connection = controller();
        ASSERT_TRUE(connection->disconnect(display("DUMMY0"), false));
        const auto on = shownOutputs(server);
        expectNoneOverAnother(on);
        // The loop below looks up the expected displays alone; the count is what catches one too
        // many.
        ASSERT_EQ(on.size(), c.expected.size());
        for (const auto& want : c.expected) {
            SCOPED_TRACE(want.name);
            auto got = std::find_if(on.begin(), on.end(), [&](const Shown& s) { return s.name == want.name; });
            ASSERT_NE(got, on.end());
            EXPECT_EQ(got->x, want.x);
            EXPECT_EQ(got->y, want.y);
            EXPECT_EQ(got->primary, want.primary);
        }
        connection->reconnectAll();
        expectOutputsAsBefore(server, before);
        // The registry has to list all three again before the next case starts from it.
        ASSERT_TRUE(waitFor([&] { return manager->displays().size() == 3u; }));
    }
}

TEST_F(X11SwitchingTest, EverythingBackOnAfterTwoSwitchOffsPutsTheFirstArrangementBack) {
    // DUMMY2 stands 200 pixels lower than the other two, so a place rebuilt from the row alone
    // would show as a wrong y.
    const std::vector<std::tuple<std::string, std::string, int, int>> row = {
        {"DUMMY0", "1920x1080", 0, 0}, {"DUMMY1", "1920x1080", 1920, 0}, {"DUMMY2", "1280x1024", 3840, 200}};
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, std::string, int, int>> layout;
        std::vector<std::string> off; // in turn
    };
    const std::vector<Case> cases = {
        {"L0: the main display, then the left one", kL0, {"DUMMY0", "DUMMY2"}},
        {"L0: the main display, then the right one", kL0, {"DUMMY0", "DUMMY1"}},
        {"L0: the right one, then the main display", kL0, {"DUMMY1", "DUMMY0"}},
        {"a row: the middle one, then the lower right one", row, {"DUMMY1", "DUMMY2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(arrangeAndWait(c.layout));
        // The state before the first switch-off is the target. The arrangement between the two is
        // not, although the second switch-off starts from it.
        const auto before = server.query();
        auto connection = controller();
        for (const auto& name : c.off) {
            ASSERT_TRUE(connection->disconnect(display(name), false)) << name;
            // Checked after each step, since an overlap in between would be gone by the end.
            expectNoneOverAnother(shownOutputs(server));
        }
        connection->reconnectAll();
        expectOutputsAsBefore(server, before);
        // Putting the outputs back is not enough: the controller must also have dropped its
        // records of them.
        EXPECT_TRUE(connection->disconnected().empty());
        ASSERT_TRUE(waitFor([&] { return manager->displays().size() == 3u; }));
    }
}

TEST_F(X11SwitchingTest, ASwitchOffRightAfterAnotherProgramsChangeKeepsWhatTheServerSettledOn) {
    ASSERT_NO_FATAL_FAILURE(arrangeAndWait(kL0));
    auto connection = controller();
    // The program has just looked at the screen in this turn of its event loop; then another
    // program moves DUMMY1 down, and the switch-off comes before the loop turns again.
    ASSERT_FALSE(backend->displays->online().empty());
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--pos", "3200x540"}).status, 0);
    // Taken after the move, so the test asks for DUMMY1 at 3200,540 and fails if the older 3200,0
    // is what gets recorded.
    const auto before = server.query();
    ASSERT_TRUE(connection->disconnect(display("DUMMY0"), false));
    expectNoneOverAnother(shownOutputs(server));
    connection->reconnectAll();
    expectOutputsAsBefore(server, before);
}

TEST_F(X11SwitchingTest, ARecordWithAPlaceBeyondTheScreenStillBringsTheModeBack) {
    ASSERT_NO_FATAL_FAILURE(arrangeAndWait(kL0));
    const PrivateRuntime runtime(folder + "/runtime");
    const pid_t gone = endedProcess();
    {
        auto connection = controller();
        // This controller belongs to the live test process; its record is read, altered and
        // written under the dead run's id.
        ASSERT_TRUE(connection->disconnect(display("DUMMY2"), false));
        // The run that crashed recorded DUMMY2 far beyond the largest screen the server allows.
        auto places = ReconnectWatcher::readPlaces(connection->placesFile().value());
        ASSERT_EQ(places.size(), 1u);
        auto& place = places.begin()->second;
        ASSERT_FALSE(place.before.bounds.empty());
        // A reference into the map, so the edits below change the record that is written out.
        auto& far = place.before.bounds.at(ids["DUMMY2"]);
        far.x = 20000;
        far.y = 20000;
        ASSERT_TRUE(ReconnectWatcher::writePlaces(ReconnectWatcher::placesFilePath(gone).value(), places));
        // It crashed: nothing of its own is put back.
        std::filesystem::remove(connection->placesFile().value());
    }
    // Destroying the controller has not switched the display on, so what follows is the watcher's
    // work.
    ASSERT_FALSE(server.output("DUMMY2")->on);
    const std::string name = server.displayName();
    EXPECT_EQ(ReconnectWatcher::run({"vistrel", ReconnectWatcher::kFlag, std::to_string(gone), std::to_string(ids["DUMMY2"])},
                                    [&] { return os::x11::makeBackend(os::BusLink::system(), name.c_str()); }),
              0);
    const auto back = server.output("DUMMY2");
    ASSERT_TRUE(back && back->on);
    // The recorded place cannot be honoured, so the test asks for the mode and for a place that
    // covers no other display, not for a certain position.
    EXPECT_EQ(back->currentMode, "1280x1024");
    expectNoneOverAnother(shownOutputs(server));
}

// Whether every output shown touches the others through shared stretches of edge: no gap
// splits the screen. Outputs at one place (mirrors) count once.
bool joined(const std::vector<Shown>& on) {
    // No outputs count as joined; returning here also keeps the first element below valid.
    if (on.empty()) return true;
    auto touch = [](const Shown& a, const Shown& b) {
        // An edge is shared when one rectangle ends where the other begins and their ranges along
        // it overlap by at least a pixel. For DUMMY2 and DUMMY0 of L0, 0 + 1280 = 1280 and the
        // rows 540 to 1564 lie within 540 to 1620. Touching at a corner is not enough, because the
        // comparison is strict.
        const bool side = (a.x + a.width == b.x || b.x + b.width == a.x) &&
                          std::min(a.y + a.height, b.y + b.height) > std::max(a.y, b.y);
        const bool stacked = (a.y + a.height == b.y || b.y + b.height == a.y) &&
                             std::min(a.x + a.width, b.x + b.width) > std::max(a.x, b.x);
        const bool same = a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        return side || stacked || same;
    };
    // Starts at the first output and spreads to whatever touches one already reached. The order in
    // which outputs are taken does not matter; one left unreached at the end stands apart.
    std::vector<bool> reached(on.size(), false);
    std::vector<std::size_t> queue{0};
    reached[0] = true;
    while (!queue.empty()) {
        const std::size_t from = queue.back();
        queue.pop_back();
        for (std::size_t k = 0; k < on.size(); ++k)
            if (!reached[k] && touch(on[from], on[k])) {
                reached[k] = true;
                queue.push_back(k);
            }
    }
    return std::all_of(reached.begin(), reached.end(), [](bool r) { return r; });
}

std::string describe(const std::vector<Shown>& on) {
    // Gives for example "DUMMY0 1920x1080+1280+540 primary ". It serves as the failure text and
    // also as the value compared between roads, so size, place and primary mark all count there.
    std::string text;
    for (const auto& s : on)
        text += fmt::format("{} {}x{}+{}+{}{} ", s.name, s.width, s.height, s.x, s.y, s.primary ? " primary" : "");
    return text;
}

// Where `name` stands relative to `from`.
std::pair<int, int> offset(const std::vector<Shown>& on, const std::string& from, const std::string& name) {
    // The named output must be among those shown, as the result is used without a check.
    auto at = [&](const std::string& n) {
        return *std::find_if(on.begin(), on.end(), [&](const Shown& s) { return s.name == n; });
    };
    // A difference stays the same when the whole arrangement is shifted. In L0, DUMMY1 seen from
    // DUMMY2 is at 3200 - 0 and 0 - 540, that is 3200,-540.
    return {at(name).x - at(from).x, at(name).y - at(from).y};
}

// Every way a display switched off comes back: the application ("set connected=on",
// "perform reconnectall", panic and quit switch every display on; the page's button one),
// the watcher after a crash, and the next start after a crash with no watcher.
enum class Road { everything, one, watcher, nextStart };

TEST_F(X11SwitchingTest, EveryRoadPutsTheDisplaysBackTheSameWayMirrorsIncluded) {
    struct Scenario {
        const char* what;
        std::vector<std::tuple<std::string, std::string, int, int>> layout;
        bool mirror;                        // DUMMY1 shows DUMMY0's picture
        std::string off;
        std::vector<std::string> outside;   // xrandr arguments while it is off
        std::vector<std::string> stayed;    // the displays that stay where they are then
    };
    // In the third scenario DUMMY0 shrinks from 1080 to 1024 lines, so DUMMY2 is moved up to y
    // 1024 to keep touching it. The recorded arrangement no longer fits the screen, and the
    // display has to come back beside what is there now.
    const std::vector<Scenario> scenarios = {
        {"L0: the mirror", kL0, true, "DUMMY1", {}, {}},
        {"L0: the mirror's source, the main display", kL0, true, "DUMMY0", {}, {}},
        {"L1: the right display; the main one smaller, the lower one up against it", kL1, false, "DUMMY1",
         {"--output", "DUMMY0", "--mode", "1280x1024", "--output", "DUMMY2", "--pos", "300x1024"}, {"DUMMY0", "DUMMY2"}},
        {"L0: the main display; the right one smaller", kL0, false, "DUMMY0", {"--output", "DUMMY1", "--mode", "1600x900"},
         {"DUMMY2", "DUMMY1"}},
    };
    const PrivateRuntime runtime(folder + "/runtime");
    const std::string name = server.displayName();
    for (const auto& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        // The first road's result is the yardstick for the other three, and each scenario has its
        // own.
        std::optional<std::vector<Shown>> first;
        for (Road road : {Road::everything, Road::one, Road::watcher, Road::nextStart}) {
            SCOPED_TRACE(int(road));
            // Arranged anew for each road, because the changes made from outside are not undone by
            // bringing the display back.
            ASSERT_NO_FATAL_FAILURE(arrangeAndWait(sc.layout));
            if (sc.mirror) {
                ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--mode", "1920x1080", "--same-as", "DUMMY0"}).status, 0);
                ASSERT_TRUE(waitFor([&] {
                    const auto d = manager->display(ids["DUMMY1"]);
                    return d && d->mirrorOf == ids["DUMMY0"];
                }));
            }
            const auto before = server.query();
            // The two roads inside the application belong to this live process. The two after a
            // crash need an owner that is gone, or the record would still count as being in use.
            const pid_t owner = road == Road::everything || road == Road::one ? ::getpid() : endedProcess();
            auto connection = std::make_unique<ConnectionController>(
                *manager, *safety, settings, std::nullopt,
                [](const std::vector<std::string>&) -> std::unique_ptr<WatcherProcess> { return nullptr; }, owner);
            connection->start();
            ASSERT_TRUE(connection->disconnect(display(sc.off), false));
            if (!sc.outside.empty()) {
                ASSERT_EQ(server.xrandr(sc.outside).status, 0);
            }
            // Taken after the change from outside, so it shows where the displays that stayed on
            // stood just before the return.
            const auto whileOff = shownOutputs(server);

            if (road == Road::everything) {
                connection->reconnectAll();
            } else if (road == Road::one) {
                ASSERT_TRUE(connection->reconnect(ids[sc.off]));
            } else {
                // The run crashes: its places file stays, nothing is switched back on.
                const std::string file = connection->placesFile().value();
                // Copied before the controller is destroyed and moved back after, so that its own
                // tidying cannot take the record away.
                std::filesystem::copy_file(file, runtime.path() + "/kept.json");
                connection.reset();
                std::filesystem::rename(runtime.path() + "/kept.json", file);
                ASSERT_FALSE(server.output(sc.off)->on);
                if (road == Road::watcher) {
                    EXPECT_EQ(ReconnectWatcher::run({"vistrel", ReconnectWatcher::kFlag, std::to_string(owner),
                                                     std::to_string(ids[sc.off])},
                                                    [&] { return os::x11::makeBackend(os::BusLink::system(), name.c_str()); }),
                              0);
                } else {
                    auto next = os::x11::makeBackend(os::BusLink::system(), name.c_str());
                    ASSERT_TRUE(next);
                    // The places are read as an argument of this call, before the line below
                    // removes the files they come from.
                    ReconnectWatcher::switchOnAll(*next->configuration, next->displays.get(), {ids[sc.off]},
                                                  ReconnectWatcher::orphanedPlaces());
                    ReconnectWatcher::removeOrphanedPlaces();
                }
            }
            const auto after = shownOutputs(server);
            SCOPED_TRACE(describe(whileOff) + "-> " + describe(after));
            ASSERT_EQ(after.size(), 3u);
            // In the mirror scenarios DUMMY1 covers DUMMY0 on purpose, so it is left out of the
            // overlap check.
            expectNoneOverAnother([&] {
                std::vector<Shown> own; // a mirror stands over its source
                for (const auto& s : after)
                    if (!(sc.mirror && s.name == "DUMMY1")) own.push_back(s);
                return own;
            }());
            EXPECT_TRUE(joined(after));
            // With nothing changed from outside the whole arrangement must return. Otherwise the
            // old one no longer fits, and the test asks that the displays that stayed on keep
            // their distance and that the main display is main again.
            if (sc.outside.empty()) {
                expectOutputsAsBefore(server, before);
            } else {
                EXPECT_EQ(offset(after, sc.stayed[0], sc.stayed[1]), offset(whileOff, sc.stayed[0], sc.stayed[1]))
                    << "the displays that stayed on stay where they are";
                EXPECT_TRUE(server.output(std::get<0>(sc.layout.front()))->primary) << "the main display of then";
            }
            // Compared as text, so the roads must agree on size, place and primary mark of every
            // output.
            if (!first) {
                first = after;
            } else {
                EXPECT_EQ(describe(after), describe(*first)) << "the same from every road";
            }
            // The controller goes first so that files it still holds do not count. After that no
            // road may leave a record behind, or the next one would find it.
            connection.reset();
            ASSERT_TRUE(runtime.names().empty());
        }
    }
}

// A places file a crash or a hand damaged still brings the main display back main, beside
// the others and over none, and moves none of those that stayed on.
TEST_F(X11SwitchingTest, ADamagedRecordStillBringsTheMainDisplayBackMainAndOverNone) {
    struct Damage {
        const char* what;
        std::function<void(ReconnectWatcher::Place&, std::map<std::string, DisplayId>&)> apply;
    };
    // The first damage keeps the sizes and moves each recorded corner to 0,0, before and after the
    // switch-off alike. The second changes one display in one of the two arrangements, so the
    // record contradicts itself.
    const std::vector<Damage> damages = {
        {"every corner zero",
         [](ReconnectWatcher::Place& p, auto&) {
             p.origin = Point{0, 0};
             // Goes through pointers, so the loop edits both recorded arrangements in place rather
             // than copies.
             for (auto* a : {&p.before, &p.after})
                 for (auto& [id, r] : a->bounds) r.x = r.y = 0;
         }},
        {"one display of before moved", [](ReconnectWatcher::Place& p, auto& ids) { p.before.bounds.at(ids["DUMMY2"]) = Rect{1000, 500, 1280, 1024}; }},
    };
    const PrivateRuntime runtime(folder + "/runtime");
    const std::string name = server.displayName();
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        ASSERT_NO_FATAL_FAILURE(arrangeAndWait(kL0));
        const pid_t gone = endedProcess();
        {
            auto connection = std::make_unique<ConnectionController>(
                *manager, *safety, settings, std::nullopt,
                [](const std::vector<std::string>&) -> std::unique_ptr<WatcherProcess> { return nullptr; }, gone);
            connection->start();
            ASSERT_TRUE(connection->disconnect(display("DUMMY0"), false));
            auto places = ReconnectWatcher::readPlaces(connection->placesFile().value());
            ASSERT_EQ(places.count(ids["DUMMY0"]), 1u);
            damage.apply(places.at(ids["DUMMY0"]), ids);
            // The path is fetched while the controller lives. The damaged record is written after
            // it is destroyed, so nothing the controller does on its way out can alter the file.
            const std::string file = connection->placesFile().value();
            connection.reset();
            ASSERT_TRUE(ReconnectWatcher::writePlaces(file, places));
        }
        const auto whileOff = shownOutputs(server);
        EXPECT_EQ(ReconnectWatcher::run({"vistrel", ReconnectWatcher::kFlag, std::to_string(gone), std::to_string(ids["DUMMY0"])},
                                        [&] { return os::x11::makeBackend(os::BusLink::system(), name.c_str()); }),
                  0);
        const auto after = shownOutputs(server);
        SCOPED_TRACE(describe(whileOff) + "-> " + describe(after));
        ASSERT_EQ(after.size(), 3u);
        expectNoneOverAnother(after);
        EXPECT_TRUE(joined(after));
        EXPECT_TRUE(server.output("DUMMY0")->primary);
        // DUMMY2 and DUMMY1 stayed on; their distance must be the same before and after, although
        // the whole arrangement may shift to make room.
        EXPECT_EQ(offset(after, "DUMMY2", "DUMMY1"), offset(whileOff, "DUMMY2", "DUMMY1"));
        ASSERT_TRUE(runtime.names().empty());
    }
}

// The screen's size in millimetres follows its size in pixels at the density it has, however
// often it changes.
TEST_F(X11SwitchingTest, TheScreenKeepsItsDensityThroughSwitchingOffAndOn) {
    ASSERT_NO_FATAL_FAILURE(arrangeAndWait(kL0));
    // L0 is 3200 + 1920 = 5120 wide and 540 + 1080 = 1620 high. At 25.4 mm to the inch, 5120 *
    // 25.4 / 1355 and 1620 * 25.4 / 429 both come to about 96 dots per inch.
    ASSERT_EQ(server.xrandr({"--fb", "5120x1620", "--fbmm", "1355x429"}).status, 0);
    auto density = [&] {
        // A new connection for each measurement: Xlib takes the screen's size from the
        // connection's set-up, so one kept open could go on showing an old size.
        Display* d = XOpenDisplay(server.displayName().c_str());
        EXPECT_TRUE(d);
        // Zeros make the checks that use them fail instead of using a null display.
        if (!d) return std::pair<double, double>{0, 0};
        const int s = DefaultScreen(d);
        const std::pair<double, double> dpi{DisplayWidth(d, s) * 25.4 / DisplayWidthMM(d, s),
                                            DisplayHeight(d, s) * 25.4 / DisplayHeightMM(d, s)};
        XCloseDisplay(d);
        return dpi;
    };
    ASSERT_NEAR(density().first, 96, 0.5);
    ASSERT_NEAR(density().second, 96, 0.5);
    auto connection = controller();
    // The size in millimetres is a whole number and is rounded at each change. Several rounds
    // would show an error that adds up, while the tolerance of 1 leaves room for a single
    // rounding.
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        // Back to back, as a command and its undo come: the program takes in no notice between.
        ASSERT_TRUE(connection->disconnect(display("DUMMY1"), false));
        ASSERT_TRUE(connection->reconnect(ids["DUMMY1"]));
        const auto list = modes->modes(ids["DUMMY2"]);
        // Even rounds choose 1024 and odd ones 1280, so each round is a real change of mode.
        auto small = std::find_if(list.begin(), list.end(), [&](auto& m) { return m.width == (cycle % 2 ? 1280 : 1024); });
        ASSERT_NE(small, list.end());
        ASSERT_TRUE(modes->set(*small, display("DUMMY2")));
        safety->resolvePending(true);
        const auto [x, y] = density();
        EXPECT_NEAR(x, 96, 1);
        EXPECT_NEAR(y, 96, 1);
    }
    ASSERT_TRUE(server.xrandr({"--output", "DUMMY2", "--mode", "1280x1024"}).status == 0) << "the server still takes a resize";
}

TEST_F(X11ServicesTest, GammaDimmingShowsInTheRampAndQuitPutsTheOriginalBack) {
    ASSERT_FALSE(backend->backlight->canChange(ids["DUMMY0"])) << "the dummy outputs have no backlight";
    // The fixture builds these services without starting them; each test starts the ones it needs.
    gamma->start();
    brightness->start();
    // A bare server runs no compositing manager: overlays would be solid black.
    ASSERT_TRUE(backend->compositing);
    EXPECT_FALSE(backend->compositing->translucentWindows());
    EXPECT_FALSE(brightness->overlayAvailable());
    // With neither a backlight nor an overlay to use, the colour table is what remains.
    EXPECT_EQ(brightness->method(display("DUMMY0")), BrightnessMethod::gamma);
    // -1 stands for no brightness reported and is far enough from 1.0 to fail this check.
    EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 1.0, 0.01);

    brightness->set(0.5, display("DUMMY0"));
    EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 0.575, 0.01);
    EXPECT_NEAR(reportedBrightness(server, "DUMMY1").value_or(-1), 1.0, 0.01) << "the other output is untouched";
    // The service goes on reporting the level that was set, not the factor seen on the server.
    EXPECT_NEAR(brightness->current(display("DUMMY0")), 0.5, 0.001);
    const auto size = backend->gamma->rampSize(ids["DUMMY0"]);
    ASSERT_TRUE(size);
    EXPECT_EQ(gamma->written().at(ids["DUMMY0"]).red.size(), *size) << "at the size the CRTC reports";

    gamma->restoreOriginals(); // what quitting does
    EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 1.0, 0.01);

    // Panic drops it too.
    brightness->set(0.2, display("DUMMY1"));
    EXPECT_LT(reportedBrightness(server, "DUMMY1").value_or(-1), 0.5);
    brightness->resetSoftware();
    gamma->resetAll();
    EXPECT_NEAR(reportedBrightness(server, "DUMMY1").value_or(-1), 1.0, 0.01);
}

// A run that wrote a darker table to `output` and was killed before it could put the
// display's own table back: its record is named after `writer`, by default a process that
// has ended and been reaped.
void crashWithADarkTable(const XorgDummy& server, DisplayId output, std::optional<pid_t> writer = std::nullopt) {
    const pid_t gone = writer ? *writer : endedProcess();
    // A connection of its own, closed when the function returns, as that of a killed program would
    // be.
    auto connection = os::x11::Connection::open(server.displayName().c_str());
    ASSERT_TRUE(connection);
    const auto snapshot = os::x11::readSnapshot(*connection, false);
    ASSERT_TRUE(snapshot && snapshot->output(output));
    const std::uint32_t crtc = snapshot->output(output)->crtc;
    // Given the id of the writer, so the record it leaves carries that id and not the test's.
    os::x11::GammaRamps crashed(connection, gone);
    const int size = crashed.size(crtc);
    ASSERT_GT(size, 0);
    // A quarter of the straight ramp, which xrandr reports as a brightness of about 0.25. The
    // table's size comes from the CRTC, since a ramp of another size is refused.
    os::x11::Ramp dark = os::x11::identityRamp(std::size_t(size));
    for (auto* channel : {&dark.red, &dark.green, &dark.blue})
        for (auto& v : *channel) v = std::uint16_t(v / 4);
    ASSERT_TRUE(crashed.write(crtc, dark));
    // The tests need the record as much as the dark table: it is what tells a later run which
    // table to put back.
    ASSERT_TRUE(crashed.recordPath() && std::filesystem::exists(*crashed.recordPath()));
}

TEST_F(X11ServicesTest, AColourTableLeftByACrashIsPutBackAndNeverTakenForTheDisplaysOwn) {
    const PrivateRuntime runtime(folder + "/runtime");
    const std::string name = server.displayName();

    // The watcher of the crashed run puts the display's own table back.
    ASSERT_NO_FATAL_FAILURE(crashWithADarkTable(server, ids["DUMMY0"]));
    EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 0.25, 0.02) << "the server keeps the table";
    EXPECT_EQ(ReconnectWatcher::run({"vistrel", ReconnectWatcher::kFlag, "-1", ""},
                                    [&] { return os::x11::makeBackend(os::BusLink::system(), name.c_str()); }),
              0);
    EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 1.0, 0.01);
    EXPECT_TRUE(runtime.names().empty()) << "the record is taken up";

    // No watcher ran: the next start puts it back before anything reads it, and dims from
    // the display's own table; quitting leaves the own table.
    ASSERT_NO_FATAL_FAILURE(crashWithADarkTable(server, ids["DUMMY0"]));
    {
        auto next = os::x11::makeBackend(os::BusLink::system(), name.c_str());
        ASSERT_TRUE(next);
        // No controller has been created on the new backend yet, so making the backend is what put
        // the table back.
        EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 1.0, 0.01);
        GammaController nextGamma(*manager, next);
        // This sets the factor itself and bypasses the brightness service, so 0.5 shows as 0.5 and
        // not as 0.575. Had the dark table been taken for the display's own, the result would be
        // about 0.5 * 0.25 = 0.125.
        nextGamma.setDimming(ids["DUMMY0"], 0.5);
        nextGamma.apply(ids["DUMMY0"]);
        EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 0.5, 0.02);
        nextGamma.restoreOriginals();
        EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 1.0, 0.01);
    }
    EXPECT_TRUE(runtime.names().empty());
}

// A dimmed display switched off and on keeps the X server's CRTC with our table on it: the
// table written when it comes back is composed over the display's own table, however often.
TEST_F(X11ServicesTest, ADimmedDisplaySwitchedOffAndOnIsDimmedFromItsOwnTableEveryTime) {
    gamma->start();
    overlay->start();
    brightness->start();
    ConnectionController connection(
        *manager, *safety, settings, std::nullopt,
        [](const std::vector<std::string>&) -> std::unique_ptr<WatcherProcess> { return nullptr; }, ::getpid());
    connection.start();
    const DisplayId id = ids["DUMMY1"];
    brightness->set(0.5, display("DUMMY1"));
    brightness->flushSaves(); // remembered, so it is dimmed again when it comes back
    ASSERT_NEAR(reportedBrightness(server, "DUMMY1").value_or(-1), 0.575, 0.01);

    // Composing over the table left from the round before would give about 0.575 * 0.575 = 0.33
    // after one round and less after each further one, so a repeated 0.575 shows that the
    // display's own table is the base.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(connection.disconnect(display("DUMMY1"), false));
        ASSERT_TRUE(waitFor([&] { return manager->displays().size() == 1u; }));
        // The delayed re-application forgets the display that went off.
        ASSERT_TRUE(waitFor([&] { return !gamma->written().count(id); }));
        EXPECT_TRUE(gamma->tablesOnScreen()) << "its CRTC still shows our table";
        ASSERT_TRUE(connection.reconnect(id));
        // Both conditions are needed: the registry lists the display again before it follows that
        // the table has been written.
        ASSERT_TRUE(waitFor([&] { return manager->displays().size() == 2u && gamma->written().count(id); }));
        EXPECT_NEAR(reportedBrightness(server, "DUMMY1").value_or(-1), 0.575, 0.01);
        EXPECT_NEAR(brightness->current(display("DUMMY1")), 0.5, 0.001);
    }
    brightness->set(0.8, display("DUMMY1"));
    EXPECT_NEAR(reportedBrightness(server, "DUMMY1").value_or(-1), 0.83, 0.01);

    // Switched off once more and quit while it is off: its CRTC gets its own table back;
    // later changes write nothing (the record is the end-to-end test's).
    ASSERT_TRUE(connection.disconnect(display("DUMMY1"), false));
    ASSERT_TRUE(waitFor([&] { return !gamma->written().count(id); }));
    // The display is off and no longer in written(), yet its CRTC still carries our table;
    // finish() has to reach that one too.
    gamma->finish();
    EXPECT_FALSE(gamma->tablesOnScreen());
    ASSERT_TRUE(connection.reconnect(id));
    ASSERT_TRUE(waitFor([&] { return manager->displays().size() == 2u; }));
    // The remembered level is not applied on this return, because the gamma controller has
    // finished.
    EXPECT_NEAR(reportedBrightness(server, "DUMMY1").value_or(-1), 1.0, 0.01);
    brightness->set(0.3, display("DUMMY0"));
    EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 1.0, 0.01) << "finished: nothing is written";
}

// Whether a record's writer still keeps it: a zombie and a live process that is not this
// program are no writers, so their records are taken up.
TEST_F(X11ServicesTest, ARecordWhoseWriterIsNoRunningCopyOfTheProgramIsTakenUp) {
    const PrivateRuntime runtime(folder + "/runtime");
    const std::string name = server.displayName();

    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    // The child ends at once and the parent does not wait for it yet, so its id stays taken by a
    // zombie.
    if (zombie == 0) ::_exit(0);
    // running() and exists() differ for a zombie: its id still exists, but nothing runs under it.
    // The record must be judged by the first.
    ASSERT_TRUE(waitFor([&] { return !os::process::running(zombie); }));
    ASSERT_TRUE(os::process::exists(zombie)) << "not reaped yet";
    ASSERT_NO_FATAL_FAILURE(crashWithADarkTable(server, ids["DUMMY0"], zombie));
    ASSERT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 0.25, 0.02);
    EXPECT_EQ(ReconnectWatcher::run({"vistrel", ReconnectWatcher::kFlag, std::to_string(zombie), ""},
                                    [&] { return os::x11::makeBackend(os::BusLink::system(), name.c_str()); }),
              0);
    EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 1.0, 0.01);
    EXPECT_TRUE(runtime.names().empty());
    ::waitpid(zombie, nullptr, 0);

    // The id taken by another program since.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Between fork and exec the child is still a copy of this test program. Waiting until the link
    // names sleep makes sure the id belongs to another program. The error argument turns a failed
    // read into an empty path, so the wait goes on instead of throwing.
    ASSERT_TRUE(waitFor([&] {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/" + std::to_string(other) + "/exe", error).filename() == "sleep";
    }));
    ASSERT_NO_FATAL_FAILURE(crashWithADarkTable(server, ids["DUMMY1"], other));
    ASSERT_NEAR(reportedBrightness(server, "DUMMY1").value_or(-1), 0.25, 0.02);
    {
        auto next = os::x11::makeBackend(os::BusLink::system(), name.c_str());
        ASSERT_TRUE(next);
        // Taken up although the process is alive: its id alone does not make it the writer.
        EXPECT_NEAR(reportedBrightness(server, "DUMMY1").value_or(-1), 1.0, 0.01);
        EXPECT_TRUE(runtime.names().empty());
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

// Records no run of ours wrote are set aside once, with a line in the log, before any
// question to the server; a record of another X display is left for it.
TEST_F(X11ServicesTest, UnreadableRecordsAreMovedAsideOnceAndOtherDisplaysRecordsStay) {
    const std::string dir = folder + "/runtime";
    const PrivateRuntime runtime(dir);
    const std::string name = server.displayName();
    auto record = [&](int pid) { return dir + "/com.qelvora.vistrel.gamma-" + std::to_string(pid) + ".json"; };
    auto write = [](const std::string& path, const std::string& text, std::filesystem::perms mode) {
        std::ofstream(path) << text;
        std::filesystem::permissions(path, mode);
    };
    const auto own = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    // Dead ids: above the largest the kernel gives (4,194,304).
    write(record(999999901), "{\"display\":", own);
    // The text is the same well-formed record as in the symlink case, so the extra write
    // permission for others is what gets it set aside.
    write(record(999999902), R"({"display":")" + name + R"(","crtcs":[]})", own | std::filesystem::perms::others_write);
    write(dir + "/target.txt", R"({"display":")" + name + R"(","crtcs":[]})", own);
    // The target itself is a plain file with the right permissions; the link in the record's place
    // is the reason for refusal. The list below shows that the link is renamed and its target
    // stays.
    std::filesystem::create_symlink(dir + "/target.txt", record(999999903));
    // 200,000 CRTCs, each of one sample: refused by the count, not one by one.
    std::string many = R"({"display":")" + name + R"(","crtcs":[)";
    for (int crtc = 1; crtc <= 200000; ++crtc)
        many += fmt::format(R"({}{{"crtc":{},"red":"0000","green":"0000","blue":"0000"}})", crtc > 1 ? "," : "", crtc);
    write(record(999999904), many + "]}", own);
    // Well formed and with the right permissions, but it names another display, so this backend
    // must neither use nor rename it.
    write(record(999999905), R"({"display":":987","crtcs":[]})", own);

    // Counts the log lines written after the given sequence number, so each backend start can be
    // judged by itself.
    auto setAside = [](std::uint64_t after) {
        const auto said = log::Store::shared().since(after);
        return std::count_if(said.begin(), said.end(),
                             [](const log::Entry& e) { return e.message.find("set aside") != std::string::npos; });
    };
    auto before = log::Store::shared().lastSequence();
    {
        auto next = os::x11::makeBackend(os::BusLink::system(), name.c_str());
        ASSERT_TRUE(next);
    }
    // In sorted order, as names() returns them. Four of the five records gain the suffix, which
    // matches the four log lines expected below.
    const std::vector<std::string> aside{"com.qelvora.vistrel.gamma-999999901.json.unreadable",
                                         "com.qelvora.vistrel.gamma-999999902.json.unreadable",
                                         "com.qelvora.vistrel.gamma-999999903.json.unreadable",
                                         "com.qelvora.vistrel.gamma-999999904.json.unreadable",
                                         "com.qelvora.vistrel.gamma-999999905.json",
                                         "target.txt"};
    EXPECT_EQ(runtime.names(), aside);
    EXPECT_EQ(setAside(before), 4);
    before = log::Store::shared().lastSequence();
    {
        auto again = os::x11::makeBackend(os::BusLink::system(), name.c_str());
        ASSERT_TRUE(again);
    }
    // The suffix takes a file out of the search for records, so the second start finds nothing to
    // set aside and logs nothing.
    EXPECT_EQ(runtime.names(), aside) << "read once";
    EXPECT_EQ(setAside(before), 0);
}

// A compositing manager as the X server sees one: a client that owns _NET_WM_CM_S0. It
// quits as a real one may, its window going with its connection.
class FakeCompositor {
public:
    explicit FakeCompositor(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        if (!display_) return;
        // The window is not shown; it exists because a selection needs a window as its owner.
        const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, XInternAtom(display_, "_NET_WM_CM_S0", False), window, CurrentTime);
        // Waits until the server has handled the requests, so the selection is owned by the time
        // the constructor returns.
        XSync(display_, False);
    }
    ~FakeCompositor() {
        // Closing the connection destroys the window, and the selection loses its owner with it;
        // no explicit release is needed.
        if (display_) XCloseDisplay(display_);
    }
    // False when the server could not be reached; the constructor then did nothing.
    bool running() const { return display_ != nullptr; }

private:
    Display* display_;
};

TEST_F(X11ServicesTest, OverlayDimmingMovesToTheColourTableWhileNoCompositorRunsAndBack) {
    gamma->start();
    overlay->start();
    brightness->start();
    const DisplayId id = ids["DUMMY0"];
    // The method is set in the display's profile before a compositor runs; it takes effect once
    // overlays become available.
    manager->updateProfile(display("DUMMY0"), [](DisplayProfile& p) { p.brightnessMethod = BrightnessMethod::overlay; });
    auto compositor = std::make_unique<FakeCompositor>(server.displayName());
    ASSERT_TRUE(compositor->running());
    ASSERT_TRUE(waitFor([&] { return brightness->overlayAvailable(); }));
    brightness->set(0.5, display("DUMMY0"));
    ASSERT_EQ(brightness->method(display("DUMMY0")), BrightnessMethod::overlay);
    ASSERT_EQ(overlay->levels().count(id), 1u);
    // Kept so that the overlay can be compared with itself after the detour over the colour table.
    const double level = overlay->levels().at(id);
    EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 1.0, 0.01) << "an overlay dims, not the table";

    // The compositing manager quits: an overlay no longer dims, the colour table takes over.
    compositor.reset();
    // The loss of the selection reaches the service through the event loop, so it has to be waited
    // for.
    ASSERT_TRUE(waitFor([&] { return !brightness->overlayAvailable(); }));
    EXPECT_TRUE(overlay->levels().empty());
    EXPECT_EQ(brightness->method(display("DUMMY0")), BrightnessMethod::gamma);
    // The same level of 0.5 now shows as 0.15 + 0.85 * 0.5 = 0.575 in the table, while the
    // reported level does not move.
    EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 0.575, 0.01);
    EXPECT_NEAR(brightness->current(display("DUMMY0")), 0.5, 0.001);

    // It comes back: the overlay dims again and the table is neutral.
    compositor = std::make_unique<FakeCompositor>(server.displayName());
    ASSERT_TRUE(waitFor([&] { return brightness->overlayAvailable(); }));
    EXPECT_EQ(brightness->method(display("DUMMY0")), BrightnessMethod::overlay);
    ASSERT_EQ(overlay->levels().count(id), 1u);
    EXPECT_NEAR(overlay->levels().at(id), level, 0.001);
    // The table must be neutral again, or the display would be dimmed twice, once by the overlay
    // and once by the ramp.
    EXPECT_NEAR(reportedBrightness(server, "DUMMY0").value_or(-1), 1.0, 0.01);
    EXPECT_NEAR(brightness->current(display("DUMMY0")), 0.5, 0.001);
    // The compositor is gone, and the services have noticed, before the fixture takes them down.
    compositor.reset();
    ASSERT_TRUE(waitFor([&] { return !brightness->overlayAvailable(); }));
}

} // namespace
