// The composition root: one instance of each service, handed what it uses, and the
// bootstrap that starts them with the display-change pipeline in its order.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "app/app_services.hpp"
#include "os/backend.hpp"
#include "os/keys/sim_global_keys.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/pictures/virtual_screen_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/textsize/text_size_matcher.hpp"
#include "tests/support/qt_application.hpp"
#include "tests/support/widget_application.hpp"

namespace vistrel {
namespace {

class AppServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useThrowAwayXdgFolders();
        test::widgetApplication("test_app");
    }
    AppServices::Places places() const {
        const std::string root = dir.path().toStdString();
        return {root + "/preferences.conf", root + "/http-token", root + "/autostart", "/usr/bin/vistrel"};
    }
    QTemporaryDir dir;
    std::shared_ptr<os::sim::Machine> machine = os::sim::Machine::create(os::sim::defaultRig());
};

TEST_F(AppServicesTest, EachServiceReadsWhatTheRootHandedIt) {
    AppServices services(machine->backend(), nullptr, places());
    // The registry reads the backend it was handed.
    EXPECT_EQ(&services.features().backend(), services.backend().get());
    EXPECT_EQ(services.preferences().filePath(), dir.path() + QStringLiteral("/preferences.conf"));
}

TEST_F(AppServicesTest, TheBootstrapRunsOnceWithThePipelineInItsOrder) {
    AppServices services(machine->backend(), nullptr, places());
    EXPECT_FALSE(services.isStarted());
    services.start(/*shiftHeld=*/true);
    EXPECT_TRUE(services.isStarted());
    EXPECT_TRUE(services.settings().isLoaded());
    EXPECT_EQ(services.displays().displays().size(), 3u);
    // Shift held: safe mode, and no launch marker is set.
    EXPECT_TRUE(services.safety().isSafeMode());
    EXPECT_FALSE(services.preferences().contains(DisplaySafety::kLaunchMarkerKey));
    // Nothing applied at launch: the panic key stays unregistered.
    EXPECT_FALSE(services.somethingApplied());
    EXPECT_FALSE(services.safety().isPanicHotKeyRegistered());

    // The registry runs exactly the pipeline's handlers, in the pipeline's order.
    std::vector<std::string> pipeline;
    for (const auto& stage : services.displayChangePipeline()) pipeline.push_back(stage.name);
    EXPECT_EQ(services.displays().changeHandlerNames(), pipeline);
    EXPECT_EQ(pipeline.front(), "vistrel::ModeController");
    EXPECT_EQ(pipeline.back(), "vistrel::TextSizeMatcher");

    services.start(); // returns at once: nothing joins the registry twice
    EXPECT_EQ(services.displays().changeHandlerCount(), pipeline.size());
}

// The brightness controller and extended brightness call each other; the root joins both ways.
TEST_F(AppServicesTest, BrightnessAndExtendedBrightnessReachEachOther) {
    AppServices services(machine->backend(), nullptr, places());
    services.start();
    const DisplayInfo panel = *services.displays().display(1);
    services.xdr().setEnabled(true, panel);
    services.brightness().set(1.5, panel);
    EXPECT_DOUBLE_EQ(services.brightness().value(panel), 1.5) << "extended brightness allows the range above 1";
    EXPECT_DOUBLE_EQ(services.xdr().sliders().at(1), 1.5) << "the value reached extended brightness";

    // Heat ends the boost, and the remembered value above 1 falls back to 1.
    machine->setThermalState(os::ThermalState::serious);
    machine->flushNotices();
    services.xdr().checkLimits();
    EXPECT_TRUE(services.xdr().sliders().empty());
    EXPECT_DOUBLE_EQ(services.brightness().value(panel), 1.0);
}

// A picture service tells the safety service what it applied: a virtual screen arms the panic key.
TEST_F(AppServicesTest, AVirtualScreenArmsThePanicKeyWhileConnected) {
    auto backend = machine->backend();
    auto keys = std::make_shared<os::sim::SimGlobalKeys>();
    backend->keys = keys;
    AppServices services(backend, nullptr, places());
    services.start();
    ASSERT_FALSE(keys->isRegistered(os::kPanicHotKeyId));

    VirtualScreen screen;
    screen.id = *Uuid::parse("6F1C3B5E-0000-4000-8000-000000000001");
    screen.name = "Screen 1";
    screen.pixelWidth = 1920;
    screen.pixelHeight = 1080;
    ASSERT_TRUE(services.virtualScreens().add(screen));
    ASSERT_EQ(services.virtualScreens().connected().size(), 1u);
    EXPECT_TRUE(keys->isRegistered(os::kPanicHotKeyId));

    services.virtualScreens().disconnectAll();
    EXPECT_FALSE(keys->isRegistered(os::kPanicHotKeyId));
}

} // namespace
} // namespace vistrel
