// The layout guard on a real X server, with xrandr as the other program: a saved layout
// comes back after xrandr moves a display or changes its mode, restores stop after three
// in a streak, and a manual arrangement is reverted.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>

#include "core/common/log.hpp"
#include "core/layout/display_layout.hpp"
#include "core/store/database.hpp"
#include "core/store/display_store.hpp"
#include "os/x11/connection.hpp"
#include "os/x11/randr.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/common/preferences.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/os/x11/monitors.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/os/x11/services_suite.hpp"
#include "tests/os/x11/xorg_suite.hpp"
#include "tests/support/manual_timer.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;
using vistrel::test::waitFor;
using vistrel::test::XorgDummy;

namespace {

class X11LayoutTest : public test::X11ServicesSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startServer("layout", test::namedMonitors(0x4000, 700, "Desk")));
        // DUMMY1 right of DUMMY0, 100 points lower; DUMMY2 above DUMMY0.
        ASSERT_EQ(server.xrandr({"--output", "DUMMY0", "--primary", "--output", "DUMMY1", "--mode", "1280x1024", "--pos",
                                 "1920x1124", "--output", "DUMMY2", "--mode", "1024x768", "--pos", "0x0", "--output",
                                 "DUMMY0", "--pos", "0x768"})
                      .status,
                  0);
    }

    // The services over the server. `manualRefresh`: the registry's refresh runs only when
    // the test fires it, so a test can let the other program act before the guard looks.
    void boot(bool manualRefresh = false) {
        std::unique_ptr<RefreshTimer> t;
        if (manualRefresh) {
            auto manual = std::make_unique<test::ManualTimer>();
            timer = manual.get();
            t = std::move(manual);
        }
        ASSERT_NO_FATAL_FAILURE(startRegistry(std::move(t), store));
        modes = std::make_unique<ModeController>(*manager, *safety);
        modes->start();
        settings = std::make_unique<SettingsViewModel>(std::nullopt);
        settings->loadIfNeeded();
        gamma = std::make_unique<GammaController>(*manager, backend);
        overlay = std::make_unique<DimOverlay>(*manager);
        brightness = std::make_unique<BrightnessController>(*manager, *gamma, *overlay, *settings, *safety);
        configuration = std::make_unique<ConfigurationController>(*manager, *safety, *brightness);
        settings->edit([](AppSettings& s) { s.displaysProtection.enabled = true; });
        guard = std::make_unique<LayoutGuard>(*manager, *modes, *configuration, *safety, *settings);
        guard->start();
        ASSERT_EQ(manager->displays().size(), 3u);
        guard->saveCurrent();
        ASSERT_TRUE(guard->savedForCurrentDisplays());
    }

    void TearDown() override {
        guard.reset();
        configuration.reset();
        brightness.reset();
        overlay.reset();
        gamma.reset();
        settings.reset();
        modes.reset();
        X11ServicesSuite::TearDown();
    }

    // Where xrandr sees an output (root-window coordinates).
    std::pair<int, int> position(const std::string& output) const {
        auto o = server.output(output);
        return o ? std::pair{o->x, o->y} : std::pair{-1, -1};
    }

    std::unique_ptr<ModeController> modes;
    std::unique_ptr<SettingsViewModel> settings;
    std::unique_ptr<GammaController> gamma;
    std::unique_ptr<DimOverlay> overlay;
    std::unique_ptr<BrightnessController> brightness;
    std::unique_ptr<ConfigurationController> configuration;
    std::unique_ptr<LayoutGuard> guard;
    test::ManualTimer* timer = nullptr;
    AppDatabase db = AppDatabase::inMemory();
    DisplayStore store{db.dbQueue()};
};

TEST_F(X11LayoutTest, XrandrMovesADisplayAndTheGuardPutsItBack) {
    boot();
    ASSERT_EQ(position("DUMMY1"), (std::pair{1920, 1124}));
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--pos", "1920x0"}).status, 0);
    EXPECT_TRUE(waitFor([&] { return position("DUMMY1") == std::pair{1920, 1124}; }, 30000))
        << "DUMMY1 at " << position("DUMMY1").first << "," << position("DUMMY1").second;
    EXPECT_TRUE(server.output("DUMMY0")->primary);

    // A mode and a place at once, as a display tool would.
    ASSERT_EQ(server.xrandr({"--output", "DUMMY2", "--mode", "800x600", "--pos", "1920x0"}).status, 0);
    EXPECT_TRUE(waitFor([&] { return server.output("DUMMY2")->currentMode == "1024x768"; }, 30000));
    EXPECT_TRUE(waitFor([&] { return position("DUMMY2") == std::pair{0, 0}; }, 30000));
    EXPECT_EQ(position("DUMMY0"), (std::pair{0, 768}));
    EXPECT_EQ(position("DUMMY1"), (std::pair{1920, 1124}));
}

TEST_F(X11LayoutTest, XrandrMakingAnotherDisplayPrimaryIsUndone) {
    boot();
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--primary"}).status, 0);
    EXPECT_TRUE(waitFor([&] { return server.output("DUMMY0")->primary; }, 30000));
    EXPECT_FALSE(server.output("DUMMY1")->primary);
}

TEST_F(X11LayoutTest, GivesUpWhenXrandrKeepsUndoingIt) {
    boot(true);
    const auto logBefore = log::Store::shared().lastSequence();
    // xrandr moves DUMMY1 again each time before the guard saw its restore take hold.
    auto otherProgramThenRefresh = [&](int y) {
        ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--pos", "1920x" + std::to_string(y)}).status, 0);
        waitFor([] { return false; }, 300); // the server's change notices reach the backend
        ASSERT_TRUE(timer->isPending());
        timer->fire();
    };
    for (int i = 0; i < 3; ++i) {
        otherProgramThenRefresh(i * 10);
        EXPECT_EQ(position("DUMMY1"), (std::pair{1920, 1124})) << i;
    }
    otherProgramThenRefresh(40);
    EXPECT_TRUE(guard->gaveUp());
    EXPECT_EQ(position("DUMMY1"), (std::pair{1920, 40}));
    std::size_t lines = 0;
    for (const auto& e : log::Store::shared().since(logBefore))
        if (e.message == "layout protection stopped: the system keeps changing it") ++lines;
    EXPECT_EQ(lines, 1u);

    // The user keeps the arrangement xrandr made: it is the one protected from now on.
    guard->saveCurrent();
    EXPECT_FALSE(guard->gaveUp());
    otherProgramThenRefresh(1124);
    EXPECT_EQ(position("DUMMY1"), (std::pair{1920, 40}));
}

TEST_F(X11LayoutTest, AModeChangeWithResolutionOffKeepsProtectionGoing) {
    boot(true);
    settings->edit([](AppSettings& s) { s.displaysProtection.resolution = false; });
    const auto logBefore = log::Store::shared().lastSequence();
    // Runs the check of xrandr's change, then those of what the guard did about it.
    auto settle = [&] {
        ASSERT_TRUE(waitFor([&] { return timer->isPending(); }, 30000)) << "xrandr's change reaches the registry";
        timer->fire();
        for (int i = 0; i < 8 && waitFor([&] { return timer->isPending(); }, 1500); ++i) timer->fire();
    };
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--mode", "1024x768"}).status, 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(server.output("DUMMY1")->currentMode, "1024x768") << "resolution is not protected";
    EXPECT_EQ(position("DUMMY1"), (std::pair{1920, 1124})) << "still where the layout puts it beside DUMMY0";
    EXPECT_FALSE(guard->gaveUp());
    EXPECT_EQ(guard->attempts().count(), 0);

    // Positions are still put back, again and again.
    for (int y : {0, 50}) {
        ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--pos", "1920x" + std::to_string(y)}).status, 0);
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(position("DUMMY1"), (std::pair{1920, 1124})) << y;
    }
    EXPECT_FALSE(guard->gaveUp());
    for (const auto& e : log::Store::shared().since(logBefore))
        EXPECT_NE(e.message, "layout protection stopped: the system keeps changing it");
}

TEST_F(X11LayoutTest, ManualArrangementRevertedAndRestoreNow) {
    boot();
    const auto d1 = ids["DUMMY1"];
    guard->arrange({{d1, {1920, 0}}});
    EXPECT_EQ(position("DUMMY1"), (std::pair{1920, 768}));
    ASSERT_TRUE(safety->hasPendingRevert());
    safety->resolvePending(false);
    EXPECT_EQ(position("DUMMY1"), (std::pair{1920, 1124}));

    // Protection off: another program's change stays until "Put It Back Now".
    settings->edit([](AppSettings& s) { s.displaysProtection.enabled = false; });
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--mode", "800x600"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return manager->display(d1)->bounds.width == 800; }, 30000));
    EXPECT_EQ(server.output("DUMMY1")->currentMode, "800x600");
    guard->restoreNow();
    EXPECT_EQ(server.output("DUMMY1")->currentMode, "1280x1024");
}

TEST_F(X11LayoutTest, ALayoutTheServerRefusesAnswersWhy) {
    boot();
    settings->edit([](AppSettings& s) { s.displaysProtection.enabled = false; });
    // The saved layout has DUMMY1 forty heights of DUMMY0 below its top: more rows than the
    // server's largest screen.
    DisplayLayout saved = *guard->savedForCurrentDisplays();
    const std::string moved = manager->display(ids["DUMMY1"])->key;
    for (auto& item : saved.items)
        if (item.key == moved && item.anchor) item.anchor->offset = 40.0;
    store.save(saved, saved.signature(), DisplayStore::Table::layout);
    guard = std::make_unique<LayoutGuard>(*manager, *modes, *configuration, *safety, *settings);
    guard->start();
    ASSERT_EQ(guard->savedForCurrentDisplays(), saved);

    const auto why = guard->restoreNow();
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("larger than the server allows"), std::string::npos) << *why;
    EXPECT_EQ(position("DUMMY1"), (std::pair{1920, 1124})) << "nothing half done";

    // Taken back: no answer.
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--pos", "1920x0"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->bounds.y == -768; }, 30000));
    guard->saveCurrent();
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--pos", "1920x1124"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return manager->display(ids["DUMMY1"])->bounds.y == 356; }, 30000));
    EXPECT_EQ(guard->restoreNow(), std::nullopt);
    EXPECT_EQ(position("DUMMY1"), (std::pair{1920, 0}));
}

} // namespace
