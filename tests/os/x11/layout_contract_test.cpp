// The layout contract: the same arrangement cases against the simulated machine and against
// a real X server (the dummy driver), through the os/ interfaces only, so the simulation
// cannot drift from what the real backend does. Two displays: A (1920x1080, main, at the
// origin) and B (1280x1024) right of it.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "os/backend.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "os/bus/bus_link.hpp"
#include "os/x11/x11_backend.hpp"
#include "tests/os/x11/xorg_dummy.hpp"
#include "tests/support/qt_application.hpp"

using namespace vistrel;

namespace {

// Holds one set of arrangement cases and runs each on two backends, so both must give the same
// positions, sizes and main display. SetUp() picks a World by the test parameter, and the World
// supplies the backend and the ids of A and B. A case changes the layout through apply(), which
// completes one transaction and settles the backend, and then reads the outcome from the display
// facts. Both Worlds have to start from the same arrangement, since the expected coordinates are
// fixed numbers: the simulation takes it from this text, the X server from an xrandr call.
constexpr const char* kRig = R"({
  "main": 1,
  "displays": [
    {"id": 1, "connector": "DP-1", "origin": [0, 0], "mode": 1,
     "modes": [{"number": 1, "width": 1920, "height": 1080, "refreshRate": 60, "native": true},
               {"number": 2, "width": 1600, "height": 900, "refreshRate": 60},
               {"number": 3, "width": 1280, "height": 1024, "refreshRate": 60},
               {"number": 4, "width": 1024, "height": 768, "refreshRate": 60}]},
    {"id": 2, "connector": "DP-2", "origin": [1920, 0], "mode": 13, "canRotate": true,
     "modes": [{"number": 11, "width": 1920, "height": 1080, "refreshRate": 60, "native": true},
               {"number": 12, "width": 1600, "height": 900, "refreshRate": 60},
               {"number": 13, "width": 1280, "height": 1024, "refreshRate": 60},
               {"number": 14, "width": 1024, "height": 768, "refreshRate": 60}]}
  ]
})";

// One backend with displays A and B set up as above.
struct World {
    // Virtual because the fixture destroys either kind through a pointer to World.
    virtual ~World() = default;
    // Lets the backend catch up after a change, so that the facts read next are current.
    virtual void settle() {}
    std::shared_ptr<os::Backend> backend;
    // 0 stands for not found; the fixture refuses to run a case with it.
    DisplayId a = 0;
    DisplayId b = 0;
};

// Builds a new machine for each case, so nothing carries over from the one before. The ids are
// those written in the rig.
struct SimWorld : World {
    SimWorld() {
        machine = os::sim::Machine::create(os::sim::parseRig(kRig, "contract.json"));
        backend = machine->backend();
        a = 1;
        b = 2;
    }
    void settle() override { machine->flushNotices(); }
    std::shared_ptr<os::sim::Machine> machine;
};

// Sets up the shared X server for one case. A constructor cannot return a failure, so the reason
// goes into error and the ids may stay 0; the caller has to check error before using the backend.
struct X11World : World {
    explicit X11World(std::string* error) {
        // Static, so one server process serves all the cases of this run. A failed start is
        // remembered as well, and later cases report it at once instead of trying again.
        static std::unique_ptr<test::XorgDummy> server;
        static std::string startError;
        if (!server) {
            server = std::make_unique<test::XorgDummy>();
            if (!server->start()) startError = server->error();
        }
        if (!startError.empty()) {
            *error = startError;
            return;
        }
        // The server outlives a case, so the layout left by the previous one is reset before both
        // outputs are connected and placed.
        if (!server->reset() || !server->connectOutputs(2) ||
            server->xrandr({"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output", "DUMMY1",
                            "--mode", "1280x1024", "--pos", "1920x0"})
                    .status != 0) {
            *error = "the server could not be set up";
            return;
        }
        // Made only after the outputs are in place, so the backend first sees the starting
        // arrangement.
        backend = os::x11::makeBackend(os::BusLink::system(), server->displayName().c_str());
        if (!backend) {
            *error = "no x11 backend";
            return;
        }
        // The ids are the backend's own choice, so A and B are found by connector name.
        for (auto id : backend->displays->connected()) {
            auto f = backend->displays->facts(id);
            if (f && f->connector == "DUMMY0") a = id;
            if (f && f->connector == "DUMMY1") b = id;
        }
        settle();
    }
    void settle() override {
        // Handling one event can queue another, so there are several short rounds, each limited to
        // 10 ms.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

class LayoutContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        test::coreApplication("test_os_layout_contract");
        if (GetParam() == "sim") {
            world = std::make_unique<SimWorld>();
        } else {
            std::string error;
            world = std::make_unique<X11World>(&error);
            // The assertion leaves SetUp() here, so a World that failed halfway is not used.
            ASSERT_TRUE(error.empty()) << error;
        }
        ASSERT_NE(world->a, 0u);
        ASSERT_NE(world->b, 0u);
        a = world->a;
        b = world->b;
    }

    os::Backend& backend() { return *world->backend; }

    // Runs the changes as one transaction for this session. The result is that of complete(), or
    // false if no transaction could begin; a setter that returns false does not count by itself,
    // so cases that care check it inside the callback. The backend is settled after a failure too,
    // so that an unwanted change would show.
    bool apply(const std::function<void(os::ConfigTransaction&)>& changes) {
        auto t = backend().configuration->begin();
        if (!t) return false;
        changes(*t);
        const bool ok = t->complete(os::ConfigScope::session);
        world->settle();
        return ok;
    }

    // An unknown display gives a rectangle of negative size, which equals none of the expected
    // ones, so the comparison fails instead of crashing.
    Rect bounds(DisplayId id) {
        auto f = backend().displays->facts(id);
        return f ? f->bounds : Rect{-1, -1, -1, -1};
    }

    // Backends number their modes differently, so cases ask by size. For A at 1600x900 the
    // simulation gives 2. The first match wins, and 0 means that there is none.
    std::int64_t mode(DisplayId id, int width, int height) {
        for (const auto& m : backend().modes->publicModes(id))
            if (m.width == width && m.height == height) return m.number;
        return 0;
    }

    std::unique_ptr<World> world;
    DisplayId a = 0;
    DisplayId b = 0;
};

TEST_P(LayoutContract, StartsWithTheMainDisplayAtTheOrigin) {
    EXPECT_EQ(backend().displays->mainDisplay(), a);
    EXPECT_EQ(bounds(a), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(bounds(b), (Rect{1920, 0, 1280, 1024}));
}

TEST_P(LayoutContract, ArrangeMovesADisplayWhereAsked) {
    // B is 1280 wide, so at x = -1280 its right edge meets A at 0. Negative coordinates are normal
    // for a display left of the main one.
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setOrigin(b, {-1280, 200})); }));
    EXPECT_EQ(backend().displays->mainDisplay(), a);
    EXPECT_EQ(bounds(a), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(bounds(b), (Rect{-1280, 200, 1280, 1024}));
}

TEST_P(LayoutContract, MainDisplayIsTheOneAtTheOriginOrTheOneAskedFor) {
    // Moving the other display to the origin makes it the main display.
    ASSERT_TRUE(apply([&](auto& t) {
        // Both moves belong to one transaction: after the first alone, the two displays would
        // overlap at the origin.
        t.setOrigin(b, {0, 0});
        t.setOrigin(a, {-1920, 0});
    }));
    EXPECT_EQ(backend().displays->mainDisplay(), b);
    EXPECT_EQ(bounds(a), (Rect{-1920, 0, 1920, 1080}));
    EXPECT_EQ(bounds(b), (Rect{0, 0, 1280, 1024}));

    // Nobody at the origin: the main display stays and the coordinates follow it.
    ASSERT_TRUE(apply([&](auto& t) { t.setOrigin(b, {100, 40}); }));
    EXPECT_EQ(backend().displays->mainDisplay(), b);
    EXPECT_EQ(bounds(b).origin(), (Point{0, 0}));
    // B went to (100, 40), and making that the origin again takes 100 and 40 off everything: A
    // goes from (-1920, 0) to (-2020, -40).
    EXPECT_EQ(bounds(a).origin(), (Point{-2020, -40}));

    // Asked for: the pictures stay, the coordinates start at it.
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMain(a)); }));
    EXPECT_EQ(backend().displays->mainDisplay(), a);
    EXPECT_EQ(bounds(a).origin(), (Point{0, 0}));
    // The same shift the other way: A moves from (-2020, -40) to the origin, so B gains 2020 and
    // 40.
    EXPECT_EQ(bounds(b).origin(), (Point{2020, 40}));
}

TEST_P(LayoutContract, MirrorAndUnmirror) {
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMirror(b, a)); }));
    auto fb = backend().displays->facts(b);
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->mirrorOf, a);
    EXPECT_EQ(fb->bounds, (Rect{0, 0, 1920, 1080})); // A's place, at A's size
    EXPECT_FALSE(backend().displays->facts(a)->mirrorOf);
    EXPECT_EQ(backend().displays->mainDisplay(), a);

    // Out of the mirror: right of the other display.
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMirror(b, std::nullopt)); }));
    // Read again, because the facts taken earlier describe the mirrored state.
    fb = backend().displays->facts(b);
    EXPECT_FALSE(fb->mirrorOf);
    EXPECT_EQ(fb->bounds.origin(), (Point{1920, 0}));
    EXPECT_EQ(backend().displays->mainDisplay(), a);
}

TEST_P(LayoutContract, TheMainDisplayMirroringAnotherHandsOverToIt) {
    // The first argument becomes the copy and the second the source. A is the main display here,
    // so that role has to pass to B along with the origin.
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMirror(a, b)); }));
    auto fa = backend().displays->facts(a);
    ASSERT_TRUE(fa);
    EXPECT_EQ(fa->mirrorOf, b);
    EXPECT_FALSE(backend().displays->facts(b)->mirrorOf);
    EXPECT_EQ(backend().displays->mainDisplay(), b);
    EXPECT_EQ(bounds(b).origin(), (Point{0, 0}));
    EXPECT_EQ(bounds(a), bounds(b));
}

TEST_P(LayoutContract, TurningAndSwitchingOffCloseTheGap) {
    // B turned on its side is narrower: it stays against A, A stays.
    if (backend().displays->facts(b)->canRotate) {
        // A quarter turn swaps the sides, so 1280x1024 becomes 1024x1280 while the left edge stays
        // at 1920. The check depends on canRotate because a backend may not offer rotation.
        ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setRotation(b, 90)); }));
        EXPECT_EQ(bounds(b), (Rect{1920, 0, 1024, 1280}));
        ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setRotation(b, 0)); }));
    }
    // A off: B is the main display; A back: where it was, B beside it again.
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMode(a, mode(a, 1280, 1024))); }));
    // A shrank from 1920 to 1280 wide, and B's left edge follows from 1920 to 1280.
    EXPECT_EQ(bounds(b), (Rect{1280, 0, 1280, 1024}));
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setEnabled(a, false)); }));
    EXPECT_EQ(bounds(b), (Rect{0, 0, 1280, 1024}));
    ASSERT_TRUE(apply([&](auto& t) {
        EXPECT_TRUE(t.setEnabled(a, true));
        // Switching A on does not return the main role by itself, so it is asked for in the same
        // transaction.
        EXPECT_TRUE(t.setMain(a));
    }));
    EXPECT_EQ(bounds(a), (Rect{0, 0, 1280, 1024}));
    EXPECT_EQ(bounds(b), (Rect{1280, 0, 1280, 1024}));
}

TEST_P(LayoutContract, SwitchOffAndBackOnAtTheOldPlace) {
    ASSERT_TRUE(apply([&](auto& t) {
        // An offset of 56 and a mode other than the starting one, so that restoring defaults could
        // not pass for restoring the old place.
        t.setOrigin(b, {1920, 56});
        t.setMode(b, mode(b, 1024, 768));
    }));
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setEnabled(b, false)); }));
    EXPECT_EQ(backend().displays->online(), std::vector<DisplayId>{a});
    // A display switched off leaves the online list but still has facts.
    EXPECT_FALSE(backend().displays->facts(b)->enabled);

    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setEnabled(b, true)); }));
    EXPECT_EQ(bounds(b), (Rect{1920, 56, 1024, 768}));
    EXPECT_EQ(backend().modes->currentMode(b), mode(b, 1024, 768));

    // The main display going off hands over to the other, which moves to the origin.
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setEnabled(a, false)); }));
    EXPECT_EQ(backend().displays->mainDisplay(), b);
    // B moves from (1920, 56) to the origin, so every coordinate loses 1920 and 56. That is why A,
    // once back, is expected at (-1920, -56) and not at (0, 0).
    EXPECT_EQ(bounds(b), (Rect{0, 0, 1024, 768}));
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setEnabled(a, true)); }));
    EXPECT_EQ(bounds(a), (Rect{-1920, -56, 1920, 1080}));
}

TEST_P(LayoutContract, ModeChange) {
    const auto target = mode(a, 1600, 900);
    // mode() gives 0 for an unknown size, so this stops the case before it asks for a mode that
    // does not exist.
    ASSERT_NE(target, 0);
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMode(a, target)); }));
    EXPECT_EQ(backend().modes->currentMode(a), target);
    EXPECT_EQ(bounds(a), (Rect{0, 0, 1600, 900}));
    // The neighbour moves up against the smaller display: no strip that no display shows.
    EXPECT_EQ(bounds(b), (Rect{1600, 0, 1280, 1024}));
    // The size back: the neighbour back.
    ASSERT_TRUE(apply([&](auto& t) { EXPECT_TRUE(t.setMode(a, mode(a, 1920, 1080))); }));
    EXPECT_EQ(bounds(a), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(bounds(b), (Rect{1920, 0, 1280, 1024}));
    // A mode the display does not have is not recorded.
    auto t = backend().configuration->begin();
    // The setter itself answers, without complete(); the transaction is then dropped, so nothing
    // is applied.
    EXPECT_FALSE(t->setMode(a, 999999));
}

TEST_P(LayoutContract, ARefusedTransactionChangesNothing) {
    // Every refused request mixes a change that would be fine alone with ones that contradict each
    // other. Comparing the whole layout with the start then shows whether a part got through. The
    // three requests run one after another, each relying on the one before having changed nothing.
    const auto refused = [&](const std::function<void(os::ConfigTransaction&)>& changes, const char* what) {
        EXPECT_FALSE(apply(changes)) << what;
        EXPECT_EQ(backend().displays->mainDisplay(), a) << what;
        EXPECT_EQ(bounds(a), (Rect{0, 0, 1920, 1080})) << what;
        EXPECT_EQ(bounds(b), (Rect{1920, 0, 1280, 1024})) << what;
        EXPECT_EQ(backend().displays->online().size(), 2u) << what;
    };
    refused([&](auto& t) {
        t.setOrigin(b, {0, 1080});
        t.setEnabled(a, false);
        t.setEnabled(b, false);
    }, "every display off");
    // The new mode for A is valid, but B cannot be both the main display and off.
    refused([&](auto& t) {
        t.setMode(a, mode(a, 1024, 768));
        t.setMain(b);
        t.setEnabled(b, false);
    }, "the main display asked for switched off");
    // B would copy A, which the same transaction switches off, so there would be no picture left
    // to show.
    refused([&](auto& t) {
        t.setOrigin(b, {0, 1080});
        t.setEnabled(a, false);
        t.setMirror(b, a);
    }, "a mirror of a display switched off");
}

// SetUp() compares the parameter with "sim" and takes any other value as the X server. The same
// string ends the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, LayoutContract, ::testing::Values("sim", "x11"),
                         [](const auto& info) { return info.param; });

} // namespace
