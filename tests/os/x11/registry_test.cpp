// The display registry running on the x11 backend: what DisplayManager lists for a real X
// server, and that a change made by another program reaches it through the notices.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/common/log.hpp"
#include "os/x11/connection.hpp"
#include "os/x11/randr.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;
using vistrel::test::waitFor;
using vistrel::test::XorgDummy;

namespace {

TEST(X11Registry, DisplayManagerListsTheOutputsWithKeysFromTheirEdid) {
    test::coreApplication("test_os_x11");
    log::Store::shared().setMirrorToStderr(false);
    XorgDummy server;
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(server.connectOutputs(3));
    {
        auto raw = os::x11::Connection::open(server.displayName().c_str());
        ASSERT_TRUE(raw);
        auto snap = os::x11::readSnapshot(*raw, false, true);
        // DUMMY0 and DUMMY1 report the same vendor, product and serial 0: their keys escalate.
        for (const char* output : {"DUMMY0", "DUMMY1", "DUMMY2"}) {
            test::EdidSpec spec;
            spec.product = 0x2040;
            spec.serial = std::string(output) == "DUMMY2" ? 77u : 0u;
            spec.name = std::string("Desk ") + output[5];
            spec.serialText = std::string("SER") + output[5];
            ASSERT_TRUE(os::x11::writeEdid(*raw, snap->output(output)->id, test::makeEdid(spec)));
        }
    }
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"}).status, 0);

    auto backend = os::x11::makeBackend(os::BusLink::system(), server.displayName().c_str());
    ASSERT_TRUE(backend);
    DisplayManager manager(std::make_shared<DisplayFeatures>(backend), std::nullopt);
    const auto since = log::Store::shared().lastSequence();
    manager.start();

    const auto& list = manager.displays();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].systemName, "Desk 0");
    EXPECT_EQ(list[1].systemName, "Desk 1");
    EXPECT_TRUE(list[0].isMain);
    EXPECT_FALSE(list[1].isMain);
    EXPECT_EQ(list[0].kind, DisplayKind::external);
    EXPECT_EQ(list[0].identity.vendor, 0x5a8cu); // "VTL"
    EXPECT_EQ(list[0].identity.product, 0x2040u);
    EXPECT_EQ(list[0].identity.location, "DUMMY0");
    // Shared plain key "5a8c-2040-00000000": each takes its dated key with its serial text.
    EXPECT_EQ(list[0].key, "5a8c-2040-00000000-SER0-10-2022");
    EXPECT_EQ(list[1].key, "5a8c-2040-00000000-SER1-10-2022");
    EXPECT_EQ(list[1].bounds, (Rect{1920, 0, 1280, 1024}));
    bool logged = false;
    for (const auto& e : log::Store::shared().since(since)) logged = logged || e.message.rfind("displays: ", 0) == 0;
    EXPECT_TRUE(logged);

    // Another program switches DUMMY1 off and DUMMY2 on: the registry follows, and DUMMY0's
    // key goes back to the plain one once it is no longer shared.
    int handlerCalls = 0;
    manager.appendChangeHandler([&](bool) { ++handlerCalls; });
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--off", "--output", "DUMMY2", "--mode", "800x600", "--pos",
                             "1920x0"})
                  .status,
              0);
    ASSERT_TRUE(waitFor([&] { return handlerCalls > 0; }));
    ASSERT_EQ(manager.displays().size(), 2u);
    EXPECT_EQ(manager.displays()[0].key, "5a8c-2040-00000000");
    EXPECT_EQ(manager.displays()[1].systemName, "Desk 2");
    EXPECT_EQ(manager.displays()[1].key, "5a8c-2040-0000004d");
    EXPECT_EQ(manager.displays()[1].bounds, (Rect{1920, 0, 800, 600}));
}

} // namespace
