// The raw RandR plumbing against a real Xorg dummy server, checked with `xrandr --query`.

#include <gtest/gtest.h>

#include <cmath>

#include "os/x11/connection.hpp"
#include "os/x11/gamma.hpp"
#include "os/x11/randr.hpp"
#include "os/x11/randr_screen.hpp"
#include "os/x11/x11_displays.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/os/x11/xorg_suite.hpp"
#include "tests/support/qt_application.hpp"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>

using namespace vistrel;
using namespace vistrel::os::x11;
using vistrel::test::XorgDummy;

namespace {

class RandrTest : public test::XorgSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XorgSuite::SetUp());
        ASSERT_TRUE(server.connectOutputs(4));
        connection = Connection::open(server.displayName().c_str());
        ASSERT_TRUE(connection);
    }

    std::uint32_t outputId(const std::string& name) {
        auto snap = readSnapshot(*connection, false);
        const RandrOutput* o = snap ? snap->output(name) : nullptr;
        return o ? o->id : 0;
    }

    std::uint32_t modeId(const std::string& output, std::uint32_t width, std::uint32_t height) {
        auto snap = readSnapshot(*connection, false);
        const RandrOutput* o = snap->output(output);
        for (auto id : o->modes) {
            const RandrMode* m = snap->mode(id);
            if (m && m->width == width && m->height == height) return id;
        }
        return 0;
    }

    OutputPlacement place(const std::string& output, std::uint32_t w, std::uint32_t h, int x, int y) {
        return OutputPlacement{true, modeId(output, w, h), x, y, 1};
    }

    std::shared_ptr<Connection> connection;
};

TEST_F(RandrTest, SnapshotListsSixteenOutputsWithOneCrtcEach) {
    auto snap = readSnapshot(*connection, true, true);
    ASSERT_TRUE(snap);
    ASSERT_EQ(snap->outputs.size(), 16u);
    EXPECT_EQ(snap->crtcs.size(), 16u);
    EXPECT_EQ(snap->outputs[0].name, "DUMMY0");
    EXPECT_EQ(snap->outputs[15].name, "DUMMY15");
    EXPECT_EQ(snap->primary, snap->outputs[0].id);
    EXPECT_NE(snap->outputs[0].crtc, 0u);
    EXPECT_EQ(snap->outputs[1].crtc, 0u);
    EXPECT_TRUE(snap->outputs[3].connected);
    EXPECT_FALSE(snap->outputs[4].connected);
    const RandrCrtc* crtc = snap->crtc(snap->outputs[0].crtc);
    ASSERT_TRUE(crtc);
    EXPECT_EQ(crtc->width, 1920u);
    EXPECT_EQ(crtc->height, 1080u);
    EXPECT_EQ(crtc->rotations, 1u); // the dummy driver cannot rotate
    EXPECT_EQ(GammaRamps(connection).size(crtc->id), 256);
    const RandrMode* mode = snap->mode(crtc->mode);
    ASSERT_TRUE(mode);
    EXPECT_NEAR(mode->refreshRate(), 60.0, 0.01);
    EXPECT_TRUE(snap->outputs[0].edid.empty());
}

TEST(RandrMath, RefreshRateFollowsInterlaceAndDoubleScan) {
    RandrMode mode;
    mode.dotClock = 148500000;
    mode.hTotal = 2200;
    mode.vTotal = 1125;
    EXPECT_NEAR(mode.refreshRate(), 60.0, 1e-9);
    mode.flags = 0x10; // interlace
    EXPECT_NEAR(mode.refreshRate(), 120.0, 1e-9);
    mode.flags = 0x20; // double scan
    EXPECT_NEAR(mode.refreshRate(), 30.0, 1e-9);
    mode.hTotal = 0;
    EXPECT_EQ(mode.refreshRate(), 0.0);
}

TEST(RandrMath, RotationDegreesMapToRandrCounterClockwise) {
    EXPECT_EQ(randrRotation(0), 1);
    EXPECT_EQ(randrRotation(90), 8);  // RR_Rotate_270
    EXPECT_EQ(randrRotation(180), 4);
    EXPECT_EQ(randrRotation(270), 2); // RR_Rotate_90
    EXPECT_EQ(randrRotation(45), 0);
    for (int d : {0, 90, 180, 270}) EXPECT_EQ(degreesFromRandr(randrRotation(d)), d);
}

TEST_F(RandrTest, EdidPropertyIsWrittenAndReadBack) {
    const auto id = outputId("DUMMY1");
    test::EdidSpec spec;
    spec.name = "Office";
    const auto edid = test::makeEdid(spec);
    ASSERT_TRUE(writeEdid(*connection, id, edid));
    EXPECT_EQ(readEdid(*connection, id), edid);
    auto snap = readSnapshot(*connection);
    EXPECT_EQ(snap->output("DUMMY1")->edid, edid);
    EXPECT_TRUE(snap->output("DUMMY2")->edid.empty());
    // xrandr sees the same property.
    const auto props = server.xrandr({"--props"});
    EXPECT_NE(props.out.find("00ffffffffffff00"), std::string::npos) << props.status << props.out;
}

TEST_F(RandrTest, LayoutEnablesMovesAndShrinksTheScreen) {
    Layout layout;
    layout.outputs[outputId("DUMMY1")] = place("DUMMY1", 1280, 1024, 1920, 0);
    layout.outputs[outputId("DUMMY2")] = place("DUMMY2", 1024, 768, 0, 1080);
    std::string why;
    ASSERT_EQ(applyLayout(*connection, layout, &why), ApplyResult::applied) << why;
    auto d1 = server.output("DUMMY1");
    auto d2 = server.output("DUMMY2");
    ASSERT_TRUE(d1 && d2);
    EXPECT_TRUE(d1->on);
    EXPECT_EQ(d1->x, 1920);
    EXPECT_EQ(d1->width, 1280);
    EXPECT_EQ(d2->y, 1080);
    EXPECT_EQ(d2->width, 1024);
    EXPECT_NE(server.xrandr({"--query"}).out.find("current 3200 x 1848"), std::string::npos);

    // The same layout again changes nothing.
    EXPECT_EQ(applyLayout(*connection, layout, &why), ApplyResult::unchanged);

    // Switching DUMMY1 and DUMMY2 off shrinks the screen back to DUMMY0.
    Layout off;
    off.outputs[outputId("DUMMY1")].enabled = false;
    off.outputs[outputId("DUMMY2")].enabled = false;
    ASSERT_EQ(applyLayout(*connection, off, &why), ApplyResult::applied) << why;
    EXPECT_FALSE(server.output("DUMMY1")->on);
    EXPECT_FALSE(server.output("DUMMY2")->on);
    EXPECT_NE(server.xrandr({"--query"}).out.find("current 1920 x 1080"), std::string::npos);
}

TEST_F(RandrTest, AModeChangeReadsTheScreenOnceAndKeepsTheMonitorsEdid) {
    // Every read of the screen is a round trip per output and per CRTC (16 each here): a
    // change works from the screen as the program knows it, and the read after it asks
    // again only for what a mode change can alter, not for every monitor's EDID.
    test::coreApplication("test_os_x11");
    auto screen = std::make_shared<RandrScreen>(connection);
    X11Configuration configuration(screen);
    const std::uint32_t id = outputId("DUMMY0");
    const std::uint32_t small = modeId("DUMMY0", 1024, 768);
    ASSERT_NE(small, 0u);
    ASSERT_TRUE(screen->snapshot());
    Display* d = connection->display();

    const unsigned long beforeChange = NextRequest(d);
    auto transaction = configuration.begin();
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(transaction->setMode(id, small));
    ASSERT_TRUE(transaction->complete(os::ConfigScope::session));
    const unsigned long change = NextRequest(d) - beforeChange;
    ASSERT_EQ(server.output("DUMMY0")->currentMode, "1024x768");

    // The change's own notices arrive; the screen is read again with them.
    connection->sync();
    connection->dispatch();
    const unsigned long beforeRead = NextRequest(d);
    const RandrSnapshot* after = screen->snapshot();
    const unsigned long reread = NextRequest(d) - beforeRead;
    ASSERT_TRUE(after);
    EXPECT_EQ(after->crtc(after->output(id)->crtc)->mode, small);

    EXPECT_LE(change, 12u) << "requests for the change";
    EXPECT_LE(reread, 2u * 16u + 8u) << "requests for the read after it";
}

TEST_F(RandrTest, PrimaryMovesWithTheLayout) {
    Layout layout;
    layout.outputs[outputId("DUMMY1")] = place("DUMMY1", 1280, 1024, 1920, 0);
    layout.primary = outputId("DUMMY1");
    ASSERT_EQ(applyLayout(*connection, layout), ApplyResult::applied);
    EXPECT_TRUE(server.output("DUMMY1")->primary);
    EXPECT_FALSE(server.output("DUMMY0")->primary);
}

TEST_F(RandrTest, RefusedLayoutsChangeNothing) {
    const std::string before = server.xrandr({"--query"}).out;
    struct Case {
        const char* what;
        Layout layout;
    };
    std::vector<Case> cases;
    {
        Layout l;
        l.outputs[outputId("DUMMY0")].enabled = false;
        cases.push_back({"every output off", l});
    }
    {
        Layout l;
        auto p = place("DUMMY0", 1920, 1080, 0, 0);
        p.rotation = randrRotation(90);
        l.outputs[outputId("DUMMY0")] = p;
        cases.push_back({"rotation the CRTC lacks", l});
    }
    {
        Layout l;
        l.outputs[outputId("DUMMY5")] = place("DUMMY0", 1920, 1080, 1920, 0);
        cases.push_back({"mode the output lacks", l});
    }
    {
        Layout l;
        l.outputs[outputId("DUMMY1")] = place("DUMMY1", 1280, 1024, 40000, 0);
        cases.push_back({"screen larger than allowed", l});
    }
    {
        Layout l;
        l.outputs[outputId("DUMMY1")] = place("DUMMY1", 1280, 1024, 1920, 0);
        l.primary = outputId("DUMMY2");
        cases.push_back({"main output off", l});
    }
    {
        Layout l;
        l.outputs[424242] = OutputPlacement{};
        cases.push_back({"unknown output", l});
    }
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(applyLayout(*connection, c.layout, &why), ApplyResult::refused) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(server.xrandr({"--query"}).out, before) << c.what;
    }
}

TEST_F(RandrTest, MirroredOutputsShareOriginAndMode) {
    Layout layout;
    layout.outputs[outputId("DUMMY1")] = place("DUMMY1", 1920, 1080, 0, 0);
    ASSERT_EQ(applyLayout(*connection, layout), ApplyResult::applied);
    auto d0 = server.output("DUMMY0");
    auto d1 = server.output("DUMMY1");
    EXPECT_EQ(d1->x, d0->x);
    EXPECT_EQ(d1->y, d0->y);
    EXPECT_EQ(d1->currentMode, "1920x1080");
    EXPECT_NE(server.xrandr({"--query"}).out.find("current 1920 x 1080"), std::string::npos);
}

TEST_F(RandrTest, GammaIsWrittenAndRestoredFromTheOriginal) {
    auto snap = readSnapshot(*connection, false);
    const std::uint32_t crtc = snap->output("DUMMY0")->crtc;
    GammaRamps gamma(connection);
    ASSERT_EQ(gamma.size(crtc), 256);
    auto original = gamma.read(crtc);
    ASSERT_TRUE(original);
    Ramp dim = identityRamp(256);
    for (auto* channel : {&dim.red, &dim.green, &dim.blue})
        for (auto& v : *channel) v = std::uint16_t(v / 2);
    ASSERT_TRUE(gamma.write(crtc, dim));
    EXPECT_EQ(gamma.read(crtc), dim);
    EXPECT_NE(server.xrandr({"--verbose"}).out.find("Brightness: 0.5"), std::string::npos);
    // The original stays the first ramp read, not the one written.
    ASSERT_TRUE(gamma.restore(crtc));
    EXPECT_EQ(gamma.read(crtc), original);
    // A ramp of the wrong size is refused.
    EXPECT_FALSE(gamma.write(crtc, identityRamp(255)));
    EXPECT_FALSE(gamma.restore(snap->output("DUMMY3")->crtc));
}

TEST(RandrMath, BuiltInPanelsByConnectorName) {
    for (const char* name : {"eDP-1", "eDP1", "LVDS-1", "LVDS1", "DSI-1", "edp-2"}) EXPECT_TRUE(isBuiltInConnector(name)) << name;
    for (const char* name : {"DP-1", "HDMI-A-1", "DUMMY0", "VGA-1", "", "eD"}) EXPECT_FALSE(isBuiltInConnector(name)) << name;
}

TEST(RampSamples, ClampAndRound) {
    EXPECT_EQ(toSample(-1), 0);
    EXPECT_EQ(toSample(0.5), 32768);
    EXPECT_EQ(toSample(2), 65535);
    EXPECT_EQ(toSample(std::nan("")), 0);
    auto id = identityRamp(3);
    EXPECT_EQ(id.red, (std::vector<std::uint16_t>{0, 32768, 65535}));
}

} // namespace
