// The x11 backend's display interfaces against a real Xorg dummy server. After every
// operation the layout the backend reports is compared with `xrandr --query`.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <map>

#include "core/model/display_identity.hpp"
#include "core/model/edid.hpp"
#include "os/x11/randr.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "tests/os/x11/monitors.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/os/x11/xorg_suite.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;
using vistrel::test::waitFor;
using vistrel::test::XorgDummy;

namespace {

// Drives the backend through transactions and queries and holds the results against a second
// witness, the xrandr program talking to the same server. SetUp starts from a fixed layout: DUMMY0
// is main at 1920x1080 and DUMMY1 stands to its right at 1280x1024, while DUMMY2 and DUMMY3 are
// connected but off. The helper apply begins a transaction, completes it and lets events settle,
// after which expectMatchesXrandr compares both views. Changes made by other programs reach the
// backend as events, so tests that make them wait with waitFor before they look.
class X11BackendTest : public test::XorgSuite {
protected:
    void SetUp() override {
        test::coreApplication("test_os_x11");
        ASSERT_NO_FATAL_FAILURE(XorgSuite::SetUp());
        ASSERT_TRUE(server.connectOutputs(4));
        // Monitors for DUMMY0-2; DUMMY3 has no EDID and is named after its connector.
        const auto published = test::publishMonitors(server, 4, [](int i) -> std::optional<test::EdidSpec> {
            if (i == 3) return std::nullopt;
            test::EdidSpec spec;
            // Each value carries the output's index, so a mix-up between monitors shows: DUMMY1
            // gets product 0x1001, serial 1001 and SN1.
            spec.product = std::uint16_t(0x1000 + i);
            spec.serial = 1000u + unsigned(i);
            spec.name = "Vistrel " + std::to_string(i);
            spec.serialText = "SN" + std::to_string(i);
            return spec;
        });
        ASSERT_TRUE(published);
        ids = *published;
        // Done before the backend is made, so that it starts out with this layout instead of
        // learning it from events.
        ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"}).status, 0);
        backend = os::x11::makeBackend(os::BusLink::system(), server.displayName().c_str());
        ASSERT_TRUE(backend);
        settle();
    }

    // Handles events that are already there, in five rounds of at most 10 ms. It does not wait for
    // a particular change, so anything done by another program needs waitFor.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // The layout the backend reports equals what xrandr shows: the same outputs on, the
    // main display is the primary output, and every origin is the root position less the
    // main display's root position.
    void expectMatchesXrandr() {
        const auto outputs = server.query();
        std::map<std::string, test::XrandrOutput> byName;
        for (const auto& o : outputs) byName[o.name] = o;
        const auto online = backend->displays->online();
        const auto main = backend->displays->mainDisplay();
        // A failed ASSERT ends only this helper; the calling test carries on.
        ASSERT_TRUE(main);
        auto mainFacts = backend->displays->facts(*main);
        const auto& mainRow = byName[mainFacts->connector];
        EXPECT_TRUE(mainRow.primary) << mainFacts->connector << " is main but not primary";
        std::size_t on = 0;
        for (const auto& o : outputs) {
            if (!o.on) continue;
            ++on;
            // Uses count first because operator[] would add an entry for an unknown output.
            auto id = ids.count(o.name) ? ids[o.name] : 0u;
            ASSERT_NE(std::find(online.begin(), online.end(), id), online.end()) << o.name << " on but not online";
            auto f = backend->displays->facts(id);
            ASSERT_TRUE(f);
            EXPECT_TRUE(f->enabled);
            // With DUMMY1 at root (0, 200) and the main display at root (1280, 0), the bounds must
            // start at (-1280, 200).
            EXPECT_EQ(f->bounds, (Rect{double(o.x - mainRow.x), double(o.y - mainRow.y), double(o.width), double(o.height)}))
                << o.name;
        }
        // The loop finds outputs that are on but not reported; the equal counts rule out the
        // opposite, a display reported online that xrandr shows as off.
        EXPECT_EQ(on, online.size());
    }

    // False means that no transaction could be begun or that complete refused it. Answers of the
    // single calls inside changes are not looked at here, so a test that cares has to check them
    // itself.
    bool apply(const std::function<void(os::ConfigTransaction&)>& changes) {
        auto t = backend->configuration->begin();
        if (!t) return false;
        changes(*t);
        const bool ok = t->complete(os::ConfigScope::permanent);
        settle();
        return ok;
    }

    // Takes the first mode of that size, whatever its refresh rate, and answers 0 when there is
    // none.
    std::int64_t modeNumber(const std::string& output, int width, int height) {
        for (const auto& m : backend->modes->publicModes(ids[output]))
            if (m.width == width && m.height == height) return m.number;
        return 0;
    }

    std::shared_ptr<os::Backend> backend;
    // Display ids by connector name, filled in SetUp. A misspelt name used with operator[] yields
    // 0 instead of an error.
    std::map<std::string, DisplayId> ids;
};

TEST_F(X11BackendTest, ListsOnlineDisplaysWithIdentityAndKeysFromTheEdid) {
    EXPECT_EQ(backend->name, "x11");
    EXPECT_EQ(backend->displays->online(), (std::vector<DisplayId>{ids["DUMMY0"], ids["DUMMY1"]}));
    const auto connected = backend->displays->connected();
    EXPECT_NE(std::find(connected.begin(), connected.end(), ids["DUMMY2"]), connected.end());
    EXPECT_EQ(backend->displays->mainDisplay(), ids["DUMMY0"]);
    expectMatchesXrandr();

    auto d1 = backend->displays->facts(ids["DUMMY1"]);
    ASSERT_TRUE(d1);
    EXPECT_EQ(d1->connector, "DUMMY1");
    EXPECT_EQ(d1->name, "Vistrel 1");
    EXPECT_EQ(d1->bounds, (Rect{1920, 0, 1280, 1024}));
    EXPECT_FALSE(d1->builtIn);
    EXPECT_FALSE(d1->canRotate);
    EXPECT_EQ(d1->rotation, 0);
    EXPECT_FALSE(d1->mirrorOf);
    ASSERT_TRUE(d1->sizeMillimeters);
    EXPECT_EQ(*d1->sizeMillimeters, (Size{600, 340}));
    // The EDID travels parsed with its bytes.
    ASSERT_TRUE(d1->parsedEdid);
    EXPECT_EQ(d1->parsedEdid, EDID::parse(std::span<const std::uint8_t>(d1->edid)));
    EXPECT_EQ(d1->parsedEdid->name, "Vistrel 1");
    // SetUp sets no year, so this is the one publishMonitors writes for a spec left at its
    // default.
    EXPECT_EQ(d1->parsedEdid->year, 2022);
    // Product and serials come from the EDID bytes; the location is simply the connector passed
    // in.
    auto identity = identityFromEDID(d1->edid, d1->connector);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->product, 0x1001u);
    EXPECT_EQ(identity->serial, 1001u);
    EXPECT_EQ(identity->alphanumericSerial, "SN1");
    EXPECT_EQ(identity->location, "DUMMY1");

    // Switched off but connected: facts without bounds.
    auto d2 = backend->displays->facts(ids["DUMMY2"]);
    ASSERT_TRUE(d2);
    EXPECT_FALSE(d2->enabled);
    EXPECT_TRUE(d2->bounds.isEmpty());

    // No EDID: the connector names the display.
    auto d3 = backend->displays->facts(ids["DUMMY3"]);
    ASSERT_TRUE(d3);
    EXPECT_EQ(d3->name, "DUMMY3");
    EXPECT_TRUE(d3->edid.empty());
    EXPECT_FALSE(d3->parsedEdid);

    // The information dictionary has the place only: the EDID is not parsed again into it.
    EXPECT_EQ(backend->displays->info(ids["DUMMY1"]), (nlohmann::json{{"IODisplayLocation", "DUMMY1"}}));
    // An id that no display has gives an empty dictionary and no facts, not an error.
    EXPECT_TRUE(backend->displays->info(4242).empty());
    EXPECT_FALSE(backend->displays->facts(4242));
}

TEST_F(X11BackendTest, CoordinatesStartAtTheMainDisplay) {
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--primary"}).status, 0);
    // The change came from another program, so the backend learns of it only while events are
    // being handled.
    ASSERT_TRUE(waitFor([&] { return backend->displays->mainDisplay() == ids["DUMMY1"]; }));
    EXPECT_EQ(backend->displays->facts(ids["DUMMY1"])->bounds, (Rect{0, 0, 1280, 1024}));
    // Root positions have not moved, only the point they are measured from: 0 less DUMMY1's 1920
    // gives -1920.
    EXPECT_EQ(backend->displays->facts(ids["DUMMY0"])->bounds, (Rect{-1920, 0, 1920, 1080}));
    expectMatchesXrandr();
}

TEST_F(X11BackendTest, ArrangeMovesDisplaysWhereAsked) {
    // DUMMY1 to the left of the main display, lower down: root coordinates shift so the
    // smallest origin is 0, the program's stay relative to the main display.
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setOrigin(ids["DUMMY1"], {-1280, 200})); }));
    EXPECT_EQ(backend->displays->facts(ids["DUMMY1"])->bounds, (Rect{-1280, 200, 1280, 1024}));
    EXPECT_EQ(backend->displays->facts(ids["DUMMY0"])->bounds, (Rect{0, 0, 1920, 1080}));
    auto d1 = server.output("DUMMY1");
    auto d0 = server.output("DUMMY0");
    // The smallest x asked for is -1280 and the smallest y is 0, so everything shifts by (1280,
    // 0): DUMMY1 lands at (0, 200) and the main display at (1280, 0).
    EXPECT_EQ(d1->x, 0);
    EXPECT_EQ(d1->y, 200);
    EXPECT_EQ(d0->x, 1280);
    EXPECT_EQ(d0->y, 0);
    // The screen must just enclose both: 1280 + 1920 = 3200 wide, and 200 + 1024 = 1224 high
    // because DUMMY1 reaches lower than the main display's 1080.
    EXPECT_NE(server.xrandr({"--query"}).out.find("current 3200 x 1224"), std::string::npos);
    expectMatchesXrandr();
}

TEST_F(X11BackendTest, MainDisplayFollowsTheOriginOrTheExplicitChoice) {
    // Moving origins so that DUMMY1 sits at (0, 0) makes it the main display.
    ASSERT_TRUE(apply([&](auto& t) {
        // Both origins belong in one transaction: the main display is judged from the finished
        // layout, and moving DUMMY1 alone would leave two displays at (0, 0).
        t.setOrigin(ids["DUMMY1"], {0, 0});
        t.setOrigin(ids["DUMMY0"], {-1920, 0});
    }));
    EXPECT_EQ(backend->displays->mainDisplay(), ids["DUMMY1"]);
    EXPECT_TRUE(server.output("DUMMY1")->primary);
    EXPECT_EQ(backend->displays->facts(ids["DUMMY0"])->bounds, (Rect{-1920, 0, 1920, 1080}));
    expectMatchesXrandr();

    // Moving them back puts everything where it was.
    ASSERT_TRUE(apply([&](auto& t) {
        t.setOrigin(ids["DUMMY1"], {1920, 0});
        t.setOrigin(ids["DUMMY0"], {0, 0});
    }));
    EXPECT_EQ(backend->displays->mainDisplay(), ids["DUMMY0"]);
    EXPECT_TRUE(server.output("DUMMY0")->primary);
    EXPECT_EQ(server.output("DUMMY1")->x, 1920);
    expectMatchesXrandr();

    // setMain alone changes the primary output; the picture stays where it is.
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMain(ids["DUMMY1"])); }));
    EXPECT_TRUE(server.output("DUMMY1")->primary);
    EXPECT_EQ(server.output("DUMMY1")->x, 1920);
    // DUMMY1 stays at root x 1920 but is now the reference, so DUMMY0 is reported at -1920 without
    // having moved.
    EXPECT_EQ(backend->displays->facts(ids["DUMMY0"])->bounds.origin(), (Point{-1920, 0}));
    expectMatchesXrandr();
}

TEST_F(X11BackendTest, MirrorAndUnmirror) {
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMirror(ids["DUMMY1"], ids["DUMMY0"])); }));
    auto d1 = server.output("DUMMY1");
    EXPECT_EQ(d1->x, 0);
    EXPECT_EQ(d1->y, 0);
    // A mirror takes over its source's mode as well as its place; DUMMY1 was at 1280x1024 before.
    EXPECT_EQ(d1->currentMode, "1920x1080");
    auto f1 = backend->displays->facts(ids["DUMMY1"]);
    EXPECT_EQ(f1->mirrorOf, ids["DUMMY0"]);
    EXPECT_EQ(f1->bounds, (Rect{0, 0, 1920, 1080}));
    // The relation goes one way: a source does not name its mirror.
    EXPECT_FALSE(backend->displays->facts(ids["DUMMY0"])->mirrorOf);
    expectMatchesXrandr();

    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMirror(ids["DUMMY1"], std::nullopt)); }));
    f1 = backend->displays->facts(ids["DUMMY1"]);
    EXPECT_FALSE(f1->mirrorOf);
    // Ending the mirror puts the display beside its former source again, at the 1920 where that
    // one ends, so the two pictures no longer overlap.
    EXPECT_EQ(f1->bounds.origin(), (Point{1920, 0}));
    EXPECT_EQ(server.output("DUMMY1")->x, 1920);
    expectMatchesXrandr();

    // Mirroring a display onto itself or onto an unknown one is not recorded.
    auto t = backend->configuration->begin();
    // Refusal shows at once in the answer of the call; this transaction is never completed.
    EXPECT_FALSE(t->setMirror(ids["DUMMY1"], ids["DUMMY1"]));
    EXPECT_FALSE(t->setMirror(ids["DUMMY1"], 4242));
}

TEST_F(X11BackendTest, AMirrorMovesWithItsSource) {
    // DUMMY2 is off until now, so mirroring also has to switch it on.
    ASSERT_TRUE(apply([&](auto& t) { t.setMirror(ids["DUMMY2"], ids["DUMMY0"]); }));
    ASSERT_EQ(backend->displays->facts(ids["DUMMY2"])->mirrorOf, ids["DUMMY0"]);
    // DUMMY1 becomes main the way the configuration service does it: every display that
    // mirrors nothing gets a new origin, mirrors are left out.
    ASSERT_TRUE(apply([&](auto& t) {
        t.setOrigin(ids["DUMMY1"], {0, 0});
        t.setOrigin(ids["DUMMY0"], {-1920, 0});
        t.setMain(ids["DUMMY1"]);
    }));
    EXPECT_EQ(backend->displays->mainDisplay(), ids["DUMMY1"]);
    auto mirror = backend->displays->facts(ids["DUMMY2"]);
    EXPECT_EQ(mirror->mirrorOf, ids["DUMMY0"]);
    // No origin was given for DUMMY2; it has to take the one its source got, or it would stop
    // being a mirror.
    EXPECT_EQ(mirror->bounds, (Rect{-1920, 0, 1920, 1080}));
    EXPECT_EQ(server.output("DUMMY2")->x, server.output("DUMMY0")->x);
    expectMatchesXrandr();
}

TEST_F(X11BackendTest, SwitchOffAndBackOnAtTheOldPlace) {
    // The offset of 56 and, in the next step, a mode other than the starting one make the
    // remembered place and mode differ from anything a default would choose.
    ASSERT_TRUE(apply([&](auto& t) { t.setOrigin(ids["DUMMY1"], {1920, 56}); }));
    ASSERT_TRUE(apply([&](auto& t) { t.setMode(ids["DUMMY1"], modeNumber("DUMMY1", 1024, 768)); }));
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setEnabled(ids["DUMMY1"], false)); }));
    EXPECT_FALSE(server.output("DUMMY1")->on);
    EXPECT_EQ(backend->displays->online(), (std::vector<DisplayId>{ids["DUMMY0"]}));
    EXPECT_FALSE(backend->displays->facts(ids["DUMMY1"])->enabled);
    // A display that is off has no current mode, though it remains connected and keeps its facts.
    EXPECT_FALSE(backend->modes->currentMode(ids["DUMMY1"]));
    // The screen shrinks to what is left: it was 1920 + 1024 = 2944 wide while DUMMY1 was on.
    EXPECT_NE(server.xrandr({"--query"}).out.find("current 1920 x 1080"), std::string::npos);
    expectMatchesXrandr();

    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setEnabled(ids["DUMMY1"], true)); }));
    auto d1 = server.output("DUMMY1");
    EXPECT_TRUE(d1->on);
    // Only setEnabled was called, so position and mode come from what the backend kept when the
    // display went off.
    EXPECT_EQ(d1->x, 1920);
    EXPECT_EQ(d1->y, 56);
    EXPECT_EQ(d1->currentMode, "1024x768");
    expectMatchesXrandr();

    // A display never switched on before goes to the right of the others, at its preferred
    // mode or its first one.
    ASSERT_TRUE(apply([&](auto& t) { t.setEnabled(ids["DUMMY2"], true); }));
    auto d2 = server.output("DUMMY2");
    EXPECT_TRUE(d2->on);
    // The right edge of the displays already on is 1920 + 1024 = 2944. The new one is aligned to
    // the top, not to DUMMY1's 56.
    EXPECT_EQ(d2->x, 1920 + 1024);
    EXPECT_EQ(d2->y, 0);
    expectMatchesXrandr();
}

// DUMMY0 (main), DUMMY1 right of it with DUMMY2 showing its picture, DUMMY3 right of them:
// switching DUMMY1 off leaves DUMMY2 where it stood, so DUMMY3 stays where it is too.
TEST_F(X11BackendTest, SwitchingOffAMirrorsSourceLeavesTheMirrorInItsPlace) {
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--mode", "1920x1080", "--pos", "1920x0", "--output", "DUMMY2",
                             "--mode", "1920x1080", "--same-as", "DUMMY1", "--output", "DUMMY3", "--mode", "1280x1024",
                             "--pos", "3840x0"})
                  .status,
              0);
    // The layout was made by xrandr, with no setMirror call, so the backend has to recognise the
    // mirror from the layout itself. All four displays must be known before the transaction
    // starts.
    ASSERT_TRUE(waitFor([&] {
        settle();
        const auto f = backend->displays->facts(ids["DUMMY2"]);
        return f && f->mirrorOf == ids["DUMMY1"] && backend->displays->online().size() == 4u;
    }));
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setEnabled(ids["DUMMY1"], false)); }));
    EXPECT_FALSE(server.output("DUMMY1")->on);
    const auto d2 = server.output("DUMMY2");
    const auto d3 = server.output("DUMMY3");
    ASSERT_TRUE(d2 && d2->on && d3 && d3->on);
    EXPECT_EQ(std::make_pair(d2->x, d2->y), std::make_pair(1920, 0));
    EXPECT_EQ(std::make_pair(d3->x, d3->y), std::make_pair(3840, 0));
    EXPECT_TRUE(server.output("DUMMY0")->primary);
    // With its source off, DUMMY2 is a display in its own right.
    EXPECT_FALSE(backend->displays->facts(ids["DUMMY2"])->mirrorOf);
    expectMatchesXrandr();
}

TEST_F(X11BackendTest, SwitchingEveryDisplayOffIsRefused) {
    // The whole text is kept, so the later comparison would show any change to any output, not
    // only to the two being switched.
    const std::string before = server.xrandr({"--query"}).out;
    EXPECT_FALSE(apply([&](auto& t) {
        t.setEnabled(ids["DUMMY0"], false);
        t.setEnabled(ids["DUMMY1"], false);
    }));
    EXPECT_EQ(server.xrandr({"--query"}).out, before);
    expectMatchesXrandr();
    // The main display may go off while another stays: the other becomes main.
    ASSERT_TRUE(apply([&](auto& t) { t.setEnabled(ids["DUMMY0"], false); }));
    EXPECT_EQ(backend->displays->mainDisplay(), ids["DUMMY1"]);
    EXPECT_TRUE(server.output("DUMMY1")->primary);
    // The remaining display moves from root x 1920 to 0, since the smallest origin on the screen
    // is kept at 0.
    EXPECT_EQ(server.output("DUMMY1")->x, 0);
    expectMatchesXrandr();
}

TEST_F(X11BackendTest, ModesAndModeChange) {
    const auto modes = backend->modes->publicModes(ids["DUMMY1"]);
    // The server may offer modes of its own besides those the tests define, hence a lower bound
    // and not an exact count.
    ASSERT_GE(modes.size(), XorgDummy::modeNames().size());
    for (const auto& m : modes) {
        // Without scaling, a mode's size in points equals its size in pixels.
        EXPECT_EQ(m.width, m.pixelWidth);
        EXPECT_FALSE(m.isHiDPI);
        EXPECT_EQ(m.bitsPerSample, 8);
        // Wide limits that still catch a rate worked out in the wrong unit or from the wrong
        // totals.
        EXPECT_GT(m.refreshRate, 20);
        EXPECT_LT(m.refreshRate, 200);
    }
    // 1920x1080 from its modeline: 148.5 MHz / (2200 x 1125) = 60 Hz.
    const auto full = std::find_if(modes.begin(), modes.end(), [](auto& m) { return m.width == 1920 && m.height == 1080; });
    ASSERT_NE(full, modes.end());
    EXPECT_NEAR(full->refreshRate, 60.0, 0.01);
    EXPECT_FALSE(backend->modes->hasRichModes());
    EXPECT_FALSE(backend->modes->richModes(ids["DUMMY1"]));
    // The preferred mode of DUMMY0 is the native one.
    const auto mains = backend->modes->publicModes(ids["DUMMY0"]);
    ASSERT_FALSE(mains.empty());
    EXPECT_TRUE(mains.front().isNative);
    EXPECT_EQ(std::count_if(mains.begin(), mains.end(), [](auto& m) { return m.isNative; }), 1);

    const auto target = modeNumber("DUMMY1", 800, 600);
    // Without this check a missing mode would reach setMode as 0 and fail there with a less
    // telling message.
    ASSERT_NE(target, 0);
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMode(ids["DUMMY1"], target)); }));
    EXPECT_EQ(backend->modes->currentMode(ids["DUMMY1"]), target);
    EXPECT_EQ(server.output("DUMMY1")->currentMode, "800x600");
    // A mode change keeps the origin and alters only the size.
    EXPECT_EQ(backend->displays->facts(ids["DUMMY1"])->bounds, (Rect{1920, 0, 800, 600}));
    expectMatchesXrandr();

    auto t = backend->configuration->begin();
    EXPECT_FALSE(t->setMode(ids["DUMMY1"], 999999)); // not one of its modes
    // The number is valid for DUMMY1, so the unknown display alone causes this refusal.
    EXPECT_FALSE(t->setMode(4242, target));
}

TEST_F(X11BackendTest, RotationIsUnavailableOnTheDummyDriver) {
    auto t = backend->configuration->begin();
    // The driver offers no turned picture, so 90 is refused for this output, while 45 is not a
    // quarter turn and no output could take it.
    EXPECT_FALSE(t->setRotation(ids["DUMMY0"], 90));
    EXPECT_FALSE(t->setRotation(ids["DUMMY0"], 45));
    // Asking for the rotation already in force is accepted even here. The refused calls before it
    // leave nothing behind that would make complete fail.
    EXPECT_TRUE(t->setRotation(ids["DUMMY0"], 0));
    EXPECT_TRUE(t->complete(os::ConfigScope::session));
    EXPECT_EQ(server.output("DUMMY0")->rotation, "normal");
}

TEST_F(X11BackendTest, GammaWriteAndRestore) {
    const auto id = ids["DUMMY1"];
    ASSERT_EQ(backend->gamma->rampSize(id), 256u);
    auto original = backend->gamma->ramp(id);
    ASSERT_TRUE(original);
    os::GammaRamp half = *original;
    // Each entry is halved by integer division, so a full 65535 becomes 32767.
    for (auto* channel : {&half.red, &half.green, &half.blue})
        for (auto& v : *channel) v = std::uint16_t(v / 2);
    ASSERT_TRUE(backend->gamma->setRamp(id, half));
    EXPECT_EQ(backend->gamma->ramp(id), half);
    // xrandr works its brightness figure out from the ramp, which makes it an independent check
    // that the values reached the server. The text is only a beginning, so 0.50 matches too.
    EXPECT_NE(server.xrandr({"--verbose"}).out.find("Brightness: 0.5"), std::string::npos);
    os::GammaRamp shortRamp{{1, 2}, {1, 2}, {1, 2}};
    // A ramp must have exactly as many entries as rampSize tells; two instead of 256 are refused.
    EXPECT_FALSE(backend->gamma->setRamp(id, shortRamp));
    backend->gamma->restoreAll();
    // Restoring brings back the ramp found before the write, not a computed neutral one.
    EXPECT_EQ(backend->gamma->ramp(id), original);
    EXPECT_EQ(server.xrandr({"--verbose"}).out.find("Brightness: 0.5"), std::string::npos);
    // A display that is off has no ramp.
    EXPECT_FALSE(backend->gamma->rampSize(ids["DUMMY2"]));
    EXPECT_FALSE(backend->gamma->restore(ids["DUMMY2"]));
}

TEST_F(X11BackendTest, NoticesArriveFromTheEventLoopForOwnAndOtherChanges) {
    // Declared before the subscription, so it is destroyed after it and the callback cannot write
    // into a vector that is gone.
    std::vector<os::DisplayNotice> notices;
    auto subscription = backend->displays->observe([&](const os::DisplayNotice& n) { notices.push_back(n); });
    ASSERT_TRUE(subscription);

    auto t = backend->configuration->begin();
    t->setOrigin(ids["DUMMY1"], {1920, 100});
    ASSERT_TRUE(t->complete(os::ConfigScope::permanent));
    EXPECT_TRUE(notices.empty()); // never from inside the operation
    ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
    EXPECT_EQ(notices.front().display, ids["DUMMY1"]);
    // Flags are a bit set and one notice may carry several, so the test masks the bit and does not
    // compare for equality.
    EXPECT_TRUE(notices.front().flags & os::change::moved);

    // Another program switches a display on.
    notices.clear();
    ASSERT_EQ(server.xrandr({"--output", "DUMMY2", "--mode", "800x600", "--pos", "0x1080"}).status, 0);
    // Looks for a notice about DUMMY2 anywhere in the list, since one change may bring notices
    // about other displays first.
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(notices.begin(), notices.end(), [&](auto& n) { return n.display == ids["DUMMY2"]; });
    }));
    auto it = std::find_if(notices.begin(), notices.end(), [&](auto& n) { return n.display == ids["DUMMY2"]; });
    EXPECT_TRUE(it->flags & os::change::enabled);
    expectMatchesXrandr();

    // After the subscription ends nothing more arrives.
    subscription.reset();
    notices.clear();
    ASSERT_EQ(server.xrandr({"--output", "DUMMY2", "--off"}).status, 0);
    // That nothing comes cannot be waited for, so events are handled for 300 ms, time in which a
    // notice would have arrived.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(notices.empty());
}

TEST_F(X11BackendTest, PointerInProgramCoordinates) {
    ASSERT_EQ(server.xrandr({"--output", "DUMMY1", "--primary"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return backend->displays->mainDisplay() == ids["DUMMY1"]; }));
    ASSERT_EQ(server.run({"xdotool", "mousemove", "100", "200"}).status, 0);
    auto at = backend->pointer->location();
    ASSERT_TRUE(at);
    // The pointer is at root (100, 200) and the main display starts at root (1920, 0), so x
    // becomes -1820: left of the main display, on DUMMY0.
    EXPECT_EQ(*at, (Point{100 - 1920, 200}));
}

TEST_F(X11BackendTest, ScreenSaverTellsScreensSleepAndWake) {
    ASSERT_TRUE(backend->events);
    std::vector<os::SystemEvent> events;
    auto subscription = backend->events->observe([&](os::SystemEvent e) { events.push_back(e); });
    ASSERT_TRUE(subscription); // the screen saver extension is always there on Xorg
    ASSERT_EQ(server.run({"xset", "s", "activate"}).status, 0);
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events.front(), os::SystemEvent::screensDidSleep);
    ASSERT_EQ(server.run({"xset", "s", "reset"}).status, 0);
    // Accepts more than two events, because only the order of the first two matters.
    ASSERT_TRUE(waitFor([&] { return events.size() >= 2; }));
    EXPECT_EQ(events[1], os::SystemEvent::screensDidWake);
}

TEST_F(X11BackendTest, NoBuiltInPanelMeansNoBacklightForAnyDisplay) {
    // The backlight interface exists even without a panel, so callers have to ask canChange for
    // each display and not judge by the pointer.
    ASSERT_TRUE(backend->backlight);
    for (auto id : backend->displays->online()) {
        EXPECT_FALSE(backend->backlight->canChange(id));
        EXPECT_FALSE(backend->backlight->brightness(id));
        EXPECT_FALSE(backend->backlight->setBrightness(id, 0.5));
    }
}

// Uses no fixture, as it needs no running server. A display name nobody serves must end in false
// and a null backend, so a caller can test for X11 without handling an error.
TEST(X11Availability, NoServerMeansNoBackend) {
    EXPECT_FALSE(os::x11::available(":4242"));
    EXPECT_FALSE(os::x11::makeBackend(os::BusLink::system(), ":4242"));
}

} // namespace
