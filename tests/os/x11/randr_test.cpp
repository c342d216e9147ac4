// The raw RandR plumbing against a real Xorg dummy server, checked with `xrandr --query`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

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

// Exercises the calls that read and change RandR state on one X connection and compares their
// outcome with what the xrandr program reports from the same server. The fixture connects four
// outputs, of which DUMMY0 alone is lit, and its helpers turn output names and sizes into the ids
// a Layout is made of. Tests then hand the Layout to applyLayout and look at the server again.
// Where RandrScreen takes part, the tests also count requests on the connection, so the order of
// sync, dispatch and snapshot is part of what they check. The tests outside the fixture are plain
// arithmetic and name matching and need no server.
class RandrTest : public test::XorgSuite {
protected:
    void SetUp() override {
        // A failed ASSERT inside a called function returns from that function alone; the wrapper
        // also ends this set-up when the base class could not start.
        ASSERT_NO_FATAL_FAILURE(XorgSuite::SetUp());
        ASSERT_TRUE(server.connectOutputs(4));
        connection = Connection::open(server.displayName().c_str());
        ASSERT_TRUE(connection);
    }

    // Reads the screen afresh and returns 0 when the read fails or the name is unknown. X gives no
    // object the id 0, so that result cannot be mistaken for an output.
    std::uint32_t outputId(const std::string& name) {
        auto snap = readSnapshot(*connection, false);
        const RandrOutput* o = snap ? snap->output(name) : nullptr;
        return o ? o->id : 0;
    }

    // The output must exist in the snapshot. The first mode of the wanted size wins, so two modes
    // that differ in refresh rate alone are not told apart; 0 means the output has no such size.
    std::uint32_t modeId(const std::string& output, std::uint32_t width, std::uint32_t height) {
        auto snap = readSnapshot(*connection, false);
        const RandrOutput* o = snap->output(output);
        // An output lists mode ids; the sizes stand in the snapshot's own mode table, hence the
        // second lookup.
        for (auto id : o->modes) {
            const RandrMode* m = snap->mode(id);
            if (m && m->width == width && m->height == height) return id;
        }
        return 0;
    }

    // The trailing 1 is the unrotated value, the same that randrRotation(0) gives. A size the
    // output lacks goes in as mode 0.
    OutputPlacement place(const std::string& output, std::uint32_t w, std::uint32_t h, int x, int y) {
        return OutputPlacement{true, modeId(output, w, h), x, y, 1};
    }

    // Leaves the notices of the outputs the fixture connected behind, and Xlib's first
    // handling of a screen notice (a few requests of its own, once per connection).
    void settle(RandrScreen& screen) {
        // Going to 1600x900 and back makes the server send notices while the screen ends as it
        // was.
        ASSERT_EQ(server.xrandr({"--output", "DUMMY0", "--mode", "1600x900"}).status, 0);
        ASSERT_EQ(server.xrandr({"--output", "DUMMY0", "--mode", "1920x1080"}).status, 0);
        // sync() comes first so that the notices are in before dispatch() handles them; the
        // snapshot then takes the read a stale screen needs, and counts taken later start from a
        // current picture.
        connection->sync();
        connection->dispatch();
        ASSERT_TRUE(screen.snapshot());
    }

    // Shared because GammaRamps and RandrScreen are built from the same pointer and work on this
    // one connection.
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
    // A crtc of 0 means the output is off. DUMMY1 is connected yet has none, so being connected
    // and being lit are separate facts.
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
    // The snapshot was asked for EDIDs, but none has been published on this output yet.
    EXPECT_TRUE(snap->outputs[0].edid.empty());
}

TEST(RandrMath, RefreshRateFollowsInterlaceAndDoubleScan) {
    RandrMode mode;
    mode.dotClock = 148500000;
    mode.hTotal = 2200;
    mode.vTotal = 1125;
    // 148500000 / (2200 * 1125) = 60. Interlace halves the lines per refresh and so doubles the
    // rate to 120; double scan doubles the lines and gives 30.
    EXPECT_NEAR(mode.refreshRate(), 60.0, 1e-9);
    mode.flags = 0x10; // interlace
    EXPECT_NEAR(mode.refreshRate(), 120.0, 1e-9);
    mode.flags = 0x20; // double scan
    EXPECT_NEAR(mode.refreshRate(), 30.0, 1e-9);
    // A zero total would be a division by zero; the rate is then exactly 0.
    mode.hTotal = 0;
    EXPECT_EQ(mode.refreshRate(), 0.0);
}

// The program counts degrees clockwise and RandR counter-clockwise, so 90 becomes RandR's 270, bit
// 8, and 270 becomes bit 2. An angle that is no quarter turn gives 0, which has no rotation bit
// set.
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
    // The neighbour stays empty, which shows that the property went to the one output named.
    EXPECT_TRUE(snap->output("DUMMY2")->edid.empty());
    // xrandr sees the same property.
    const auto props = server.xrandr({"--props"});
    // These are the eight bytes an EDID block begins with, in the hexadecimal form xrandr prints.
    EXPECT_NE(props.out.find("00ffffffffffff00"), std::string::npos) << props.status << props.out;
}

TEST_F(RandrTest, LayoutEnablesMovesAndShrinksTheScreen) {
    Layout layout;
    // DUMMY0 is left out of the layout and keeps its place. The screen must then hold all three:
    // 1920 + 1280 = 3200 wide and 1080 + 768 = 1848 high.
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
    // operator[] adds a default placement, of which the test sets nothing but the switch. Leaving
    // the output out would keep it lit.
    off.outputs[outputId("DUMMY1")].enabled = false;
    off.outputs[outputId("DUMMY2")].enabled = false;
    ASSERT_EQ(applyLayout(*connection, off, &why), ApplyResult::applied) << why;
    EXPECT_FALSE(server.output("DUMMY1")->on);
    EXPECT_FALSE(server.output("DUMMY2")->on);
    EXPECT_NE(server.xrandr({"--query"}).out.find("current 1920 x 1080"), std::string::npos);
}

// What a change can alter, in one line per object, so that two pictures compare readably.
std::string changeable(const RandrSnapshot& snap) {
    // The size in millimetres is part of the picture, so a change that predicts the pixels
    // correctly but the physical size wrongly still shows up. Mode lists, connection states and
    // EDIDs are left out.
    std::string text = fmt::format("screen {}x{} {}x{}mm primary {}\n", snap.width, snap.height, snap.widthMillimeters,
                                   snap.heightMillimeters, snap.primary);
    // The server lists the primary output's CRTC first; the order means nothing else.
    auto crtcs = snap.crtcs;
    std::sort(crtcs.begin(), crtcs.end(), [](const RandrCrtc& a, const RandrCrtc& b) { return a.id < b.id; });
    for (const auto& c : crtcs) {
        auto outputs = c.outputs;
        std::sort(outputs.begin(), outputs.end());
        text += fmt::format("crtc {} mode {} at {},{} {}x{} rotation {} outputs {}\n", c.id, c.mode, c.x, c.y, c.width,
                            c.height, c.rotation, fmt::join(outputs, ","));
    }
    for (const auto& o : snap.outputs) text += fmt::format("output {} crtc {}\n", o.name, o.crtc);
    return text;
}

TEST_F(RandrTest, AModeChangeIsToldByItsOwnNoticesAndTheScreenIsNotReadAgain) {
    // Every read of the screen is a round trip per output and per CRTC (16 each here): a
    // change works from the screen as the program knows it, and its own notices are taken
    // as what the change did. A change made by another client is read, but without asking
    // again for every monitor's EDID.
    test::coreApplication("test_os_x11");
    auto screen = std::make_shared<RandrScreen>(connection);
    X11Configuration configuration(screen);
    // The ids are looked up before counting starts, since each lookup reads a whole snapshot over
    // the same connection.
    const std::uint32_t id = outputId("DUMMY0");
    const std::uint32_t small = modeId("DUMMY0", 1024, 768);
    ASSERT_NE(small, 0u);
    settle(*screen);
    Display* d = connection->display();

    // NextRequest is the serial number the next request will carry, so the difference of two
    // readings is the number of requests sent between them.
    const unsigned long beforeChange = NextRequest(d);
    auto transaction = configuration.begin();
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(transaction->setMode(id, small));
    ASSERT_TRUE(transaction->complete(os::ConfigScope::session));
    const unsigned long forChange = NextRequest(d) - beforeChange;
    ASSERT_EQ(server.output("DUMMY0")->currentMode, "1024x768");

    // The change's own notices arrive and are published; nothing is read for them.
    std::vector<os::DisplayNotice> notices;
    // Subscribing after the change is early enough: its notices are not dispatched until below.
    // Those of settle() have been handled already and do not reach the list.
    auto subscription = screen->observe([&](const os::DisplayNotice& n) { notices.push_back(n); });
    connection->sync();
    // Taken after sync(), which sends a request of its own that must not count as part of a read.
    const unsigned long beforeRead = NextRequest(d);
    connection->dispatch();
    const RandrSnapshot* after = screen->snapshot();
    const unsigned long reread = NextRequest(d) - beforeRead;
    ASSERT_TRUE(after);
    EXPECT_EQ(after->crtc(after->output(id)->crtc)->mode, small);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].display, id);
    EXPECT_TRUE(notices[0].flags & os::change::setMode);
    // The comparison reads the server, so it has to stay behind the line that computes reread.
    EXPECT_EQ(changeable(*after), changeable(*readSnapshot(*connection, false)));

    // Grab, the CRTC, the screen size, ungrab: no read of the screen.
    EXPECT_LE(forChange, 8u) << "requests for the change";
    EXPECT_EQ(reread, 0u) << "requests for the read after it";

    // Another client's change is read again, EDIDs aside (the client asks the server for
    // what it knows, without making it look at the monitors again).
    ASSERT_EQ(server.xrandr({"--current", "--output", "DUMMY0", "--mode", "1920x1080"}).status, 0);
    connection->sync();
    const unsigned long beforeForeign = NextRequest(d);
    connection->dispatch();
    after = screen->snapshot();
    const unsigned long foreign = NextRequest(d) - beforeForeign;
    ASSERT_TRUE(after);
    EXPECT_EQ(after->mode(after->crtc(after->output(id)->crtc)->mode)->width, 1920u);
    // The cost of one plain read is measured rather than written down as a number, so the check
    // holds for whatever count of outputs and CRTCs the server has.
    const unsigned long beforePlain = NextRequest(d);
    ASSERT_TRUE(readSnapshot(*connection, false));
    const unsigned long plainRead = NextRequest(d) - beforePlain;
    EXPECT_EQ(foreign, plainRead) << "read again, without asking for any monitor's EDID";
}

TEST_F(RandrTest, TheScreenAsAChangeLeftItIsTheScreenAsReadAfterIt) {
    // Each change applied in turn; the picture the change hands back must be what the server
    // shows, and its notices must not make the screen stale.
    test::coreApplication("test_os_x11");
    auto screen = std::make_shared<RandrScreen>(connection);
    const auto d0 = outputId("DUMMY0");
    const auto d1 = outputId("DUMMY1");
    const auto d2 = outputId("DUMMY2");
    struct Case {
        const char* what;
        Layout layout;
    };
    // The cases build on one another. The screen goes from 1920x1080 to 3200x1080, then 2944x1080
    // (1920 + 1024), then 2944x1680 (1080 + 600), then 2944x768, and ends at 1024x768 with DUMMY0
    // alone.
    std::vector<Case> cases;
    {
        Layout l;
        l.outputs[d1] = place("DUMMY1", 1280, 1024, 1920, 0);
        cases.push_back({"an output switched on grows the screen", l});
    }
    {
        Layout l;
        l.outputs[d1] = place("DUMMY1", 1024, 768, 1920, 0);
        cases.push_back({"a smaller mode shrinks it", l});
    }
    {
        Layout l;
        l.outputs[d2] = place("DUMMY2", 800, 600, 0, 1080);
        l.primary = d2;
        cases.push_back({"another output on, made primary", l});
    }
    {
        Layout l;
        l.outputs[d0] = place("DUMMY0", 1024, 768, 0, 0);
        l.outputs[d2] = place("DUMMY2", 1024, 768, 0, 0);
        cases.push_back({"two outputs showing the same picture", l});
    }
    {
        Layout l;
        l.outputs[d1].enabled = false;
        l.outputs[d2].enabled = false;
        // DUMMY2 was made primary two cases earlier and goes off here, so the same layout has to
        // name another primary.
        l.primary = d0;
        cases.push_back({"outputs switched off", l});
    }
    settle(*screen);
    Display* d = connection->display();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RandrSnapshot* before = screen->snapshot();
        ASSERT_TRUE(before);
        // A copy, so that applyLayout works from the picture before the change whatever the screen
        // does with its own.
        const RandrSnapshot current = *before;
        AppliedLayout applied;
        std::string why;
        ASSERT_EQ(applyLayout(*connection, c.layout, &why, &current, &applied), ApplyResult::applied) << why;
        // The screen is given the result before the notices are dispatched; that lets it recognise
        // them as its own change and answer snapshot() without a request.
        screen->changed(applied);
        connection->sync();
        const unsigned long beforeRead = NextRequest(d);
        connection->dispatch();
        const RandrSnapshot* told = screen->snapshot();
        EXPECT_EQ(NextRequest(d), beforeRead) << "the screen was read again";
        ASSERT_TRUE(told);
        EXPECT_EQ(changeable(*told), changeable(*readSnapshot(*connection, false)));
    }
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
    // One text serves all cases: since no refused layout may alter anything, the whole xrandr
    // output must stay identical from first to last.
    const std::string before = server.xrandr({"--query"}).out;
    struct Case {
        const char* what;
        Layout layout;
    };
    std::vector<Case> cases;
    {
        Layout l;
        // DUMMY0 is the one lit output, so this layout would leave none.
        l.outputs[outputId("DUMMY0")].enabled = false;
        cases.push_back({"every output off", l});
    }
    {
        Layout l;
        auto p = place("DUMMY0", 1920, 1080, 0, 0);
        // This gives 8, while the CRTC offers rotation 1 alone.
        p.rotation = randrRotation(90);
        l.outputs[outputId("DUMMY0")] = p;
        cases.push_back({"rotation the CRTC lacks", l});
    }
    {
        Layout l;
        // The mode id is a real one, but looked up on DUMMY0; DUMMY5 is beyond the four connected
        // outputs.
        l.outputs[outputId("DUMMY5")] = place("DUMMY0", 1920, 1080, 1920, 0);
        cases.push_back({"mode the output lacks", l});
    }
    {
        Layout l;
        // The right edge would lie at 40000 + 1280 = 41280.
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
    // Mirroring has no flag of its own here: the same origin and mode make two outputs show one
    // picture, and the screen grows by nothing.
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
    // Halving a straight ramp takes its top from 65535 to 32767, which xrandr reports as
    // brightness 0.5.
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
    // DUMMY3 is connected but off, so its crtc is 0 and there is nothing to restore.
    EXPECT_FALSE(gamma.restore(snap->output("DUMMY3")->crtc));
}

TEST(RandrMath, BuiltInPanelsByConnectorName) {
    // The prefix counts with or without a hyphen and in either case. The names below include an
    // empty one and one shorter than a prefix.
    for (const char* name : {"eDP-1", "eDP1", "LVDS-1", "LVDS1", "DSI-1", "edp-2"}) EXPECT_TRUE(isBuiltInConnector(name)) << name;
    for (const char* name : {"DP-1", "HDMI-A-1", "DUMMY0", "VGA-1", "", "eD"}) EXPECT_FALSE(isBuiltInConnector(name)) << name;
}

TEST(RampSamples, ClampAndRound) {
    EXPECT_EQ(toSample(-1), 0);
    // 0.5 * 65535 = 32767.5, which rounds up. Values outside 0 to 1 are clamped, and NaN, for
    // which every ordering comparison is false, comes out as 0.
    EXPECT_EQ(toSample(0.5), 32768);
    EXPECT_EQ(toSample(2), 65535);
    EXPECT_EQ(toSample(std::nan("")), 0);
    auto id = identityRamp(3);
    // Three entries stand for 0, 0.5 and 1, so the middle one meets the same rounding.
    EXPECT_EQ(id.red, (std::vector<std::uint16_t>{0, 32768, 65535}));
}

} // namespace
