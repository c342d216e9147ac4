// Hot keys with the program's own services on a real X server (the Xorg dummy driver): the
// status item starts the manager, a combination recorded on the Shortcuts page and pressed
// with xdotool acts on the display under the pointer, and a combination another X client
// grabbed first is listed as failed with the row's warning.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_services.hpp"
#include "core/common/log.hpp"
#include "os/backend.hpp"
#include "os/x11/connection.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "os/x11/x11_global_keys.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/automation/automation_router.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/hotkeys/hot_key_manager.hpp"
#include "services/safety/display_safety.hpp"
#include "tests/os/x11/monitors.hpp"
#include "tests/os/x11/xorg_suite.hpp"
#include "tests/app/hot_keys_start.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"
#include "ui/hotkeys/hot_key_recorder.hpp"
#include "ui/hotkeys/shortcuts_page.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel {
namespace {

class HotKeysOnX11 : public test::XorgSuite {
protected:
    static void SetUpTestSuite() {
        // The services open the database in the data folder: a throw-away one.
        test::useThrowAwayXdgFolders();
        XorgSuite::SetUpTestSuite();
    }
    void SetUp() override {
        test::widgetApplication("test_app_x11");
        log::Store::shared().setMirrorToStderr(false);
        char pattern[] = "/tmp/vistrel-x11-hotkeys-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        folder = pattern;
        ASSERT_NO_FATAL_FAILURE(XorgSuite::SetUp());
        ASSERT_TRUE(server.connectOutputs(2));
        const auto published = test::publishMonitors(server, 2, test::namedMonitors(0x4000, 700, "Screen"));
        ASSERT_TRUE(published);
        ids = *published;
        ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"}).status, 0);

        auto backend = os::x11::makeBackend(os::BusLink::system(), server.displayName().c_str());
        ASSERT_TRUE(backend);
        ASSERT_TRUE(backend->keys);
        services = std::make_unique<AppServices>(
            backend, nullptr, AppServices::Places{folder + "/preferences.conf", folder + "/token", folder, "/usr/bin/vistrel"});
        shell = test::startWithHotKeys(*services, presenter);
        ASSERT_EQ(services->displays().displays().size(), 2u);
        page = std::make_unique<DisplayShortcutsSections>(&services->hotKeys(), shell.hotKeys->actions());
    }
    void TearDown() override {
        page.reset();
        shell = {};
        if (services) services->safety().resolvePending(true);
        services.reset();
        std::filesystem::remove_all(folder);
    }

    bool xdotool(std::vector<std::string> words) {
        words.insert(words.begin(), "xdotool");
        return server.run(words).status == 0;
    }
    bool inverted(const std::string& output) {
        return services->displays().profile(*services->displays().display(ids[output])).picture.invert;
    }
    // Moves the pointer to the middle of an output.
    bool pointAt(const std::string& output) {
        const auto display = services->displays().display(ids[output]);
        if (!display) return false;
        const Rect& b = display->bounds;
        return xdotool({"mousemove", std::to_string(int(b.x + b.width / 2)), std::to_string(int(b.y + b.height / 2))});
    }

    std::string folder;
    std::map<std::string, DisplayId> ids;
    std::unique_ptr<AppServices> services;
    WindowPresenter presenter;
    test::StartedShell shell;
    std::unique_ptr<DisplayShortcutsSections> page;
};

TEST_F(HotKeysOnX11, ARecordedCombinationPressedWithXdotoolActsOnTheDisplayUnderThePointer) {
    HotKeyRecorderRow* row = page->row(QStringLiteral("invertColors"));
    ASSERT_NE(row, nullptr);
    row->record(HotKey{34, 0x1800}); // Control-Option-I: Control-Alt-I here
    ASSERT_TRUE(services->hotKeys().failed().empty());
    EXPECT_TRUE(row->warning().isEmpty());

    // The suite's profiles outlive a test: each press flips what was there.
    const bool was0 = inverted("DUMMY0");
    const bool was1 = inverted("DUMMY1");
    ASSERT_TRUE(pointAt("DUMMY1"));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+i"}));
    ASSERT_TRUE(test::waitFor([&] { return inverted("DUMMY1") != was1; }));
    EXPECT_EQ(inverted("DUMMY0"), was0);

    ASSERT_TRUE(pointAt("DUMMY0"));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+i"}));
    ASSERT_TRUE(test::waitFor([&] { return inverted("DUMMY0") != was0; }));
    EXPECT_NE(inverted("DUMMY1"), was1);
}

// DUMMY1 shows the picture of DUMMY0, the main display. "Stop mirroring" said of the main
// display ends that mirror: by command (display=main, or its name) and by the "Mirror or
// Stop Mirroring" hot key, which acts on the display under the pointer, and the pointer
// always finds the main display of the pair.
TEST_F(HotKeysOnX11, StoppingTheMirrorFromTheMainDisplayOfThePairEndsIt) {
    auto& manager = services->displays();
    ASSERT_EQ(server.xrandr({"--output", "DUMMY0", "--primary"}).status, 0);
    ASSERT_TRUE(test::waitFor([&] { return manager.display(ids["DUMMY0"])->isMain; }));
    auto mirrored = [&] { return manager.display(ids["DUMMY1"])->mirrorOf == std::optional<DisplayId>(ids["DUMMY0"]); };
    auto mirror = [&] {
        ASSERT_TRUE(services->configuration().setMirror(*manager.display(ids["DUMMY1"]), *manager.display(ids["DUMMY0"])));
        if (services->safety().hasPendingRevert()) services->safety().resolvePending(true);
        ASSERT_TRUE(test::waitFor(mirrored));
    };
    // Kept when it asks (a change kept once before is kept without asking).
    auto ended = [&] {
        EXPECT_TRUE(test::waitFor([&] {
            if (services->safety().hasPendingRevert()) services->safety().resolvePending(true);
            return !manager.display(ids["DUMMY1"])->mirrorOf;
        }));
    };
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"set", "display=main", "mirror=off"},
          std::vector<std::string>{"set", "name=" + manager.display(ids["DUMMY0"])->systemName, "mirror=off"}}) {
        ASSERT_NO_FATAL_FAILURE(mirror());
        const auto reply = services->router().run(DisplayCommand::fromArguments(words));
        EXPECT_TRUE(reply.ok) << reply.text;
        ASSERT_NO_FATAL_FAILURE(ended());
    }

    HotKeyRecorderRow* row = page->row(QStringLiteral("toggleMirror"));
    ASSERT_NE(row, nullptr);
    row->record(HotKey{46, 0x1800}); // Control-Option-M: Control-Alt-M here
    ASSERT_TRUE(services->hotKeys().failed().empty());
    ASSERT_NO_FATAL_FAILURE(mirror());
    ASSERT_TRUE(pointAt("DUMMY0"));
    ASSERT_EQ(manager.displayUnderPointer()->id, ids["DUMMY0"]);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+m"}));
    ASSERT_NO_FATAL_FAILURE(ended());
}

TEST_F(HotKeysOnX11, ACombinationAnotherClientGrabbedFirstIsListedAsFailedWithTheWarning) {
    auto otherConnection = os::x11::Connection::open(server.displayName().c_str());
    ASSERT_TRUE(otherConnection);
    os::x11::X11GlobalKeys other(otherConnection);
    ASSERT_TRUE(other.registerHotKey(3, {'i', os::modifiers::control | os::modifiers::alt}, [](os::HotKeyId) {}));

    const bool was = inverted("DUMMY1");
    HotKeyRecorderRow* row = page->row(QStringLiteral("invertColors"));
    row->record(HotKey{34, 0x1800});
    EXPECT_EQ(services->hotKeys().failed().count(QStringLiteral("invertColors")), 1u);
    EXPECT_EQ(row->warning(),
              QStringLiteral("Another app already uses this shortcut, so it does nothing here. Choose a different one."));

    // The press goes to the other client: nothing is inverted.
    ASSERT_TRUE(pointAt("DUMMY1"));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+i"}));
    test::waitFor([] { return false; }, 400);
    EXPECT_EQ(inverted("DUMMY1"), was);
}

// The dummy driver's outputs cannot turn: the Shortcuts page offers no rotation, nor does
// the manager grab one, while the rest of the Arrangement section stays.
TEST_F(HotKeysOnX11, NoRotationIsOfferedWhereNoOutputCanTurn) {
    for (const DisplayInfo& display : services->displays().displays())
        ASSERT_FALSE(services->displays().features()->canRotate(display.id)) << display.systemName;
    for (const char* key : {"rotate0", "rotate90", "rotate180", "rotate270"}) {
        EXPECT_EQ(page->row(QString::fromLatin1(key)), nullptr) << key;
        EXPECT_FALSE(services->hotKeys().keys().contains(QString::fromLatin1(key))) << key;
    }
    EXPECT_NE(page->row(QStringLiteral("makeMain")), nullptr);
}

} // namespace
} // namespace vistrel
