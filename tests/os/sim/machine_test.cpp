/*
 * Checks the simulated machine through the interfaces a program would use. A Machine is created
 * from a rig and hands out a Backend, whose parts (displays, modes, gamma, power and others) read
 * and change the machine's state. Changes made through the backend are recorded in
 * machine->changes(), while the machine's own methods play the outside world: cables, other
 * programs, sleep and heat. Display notices and system events are queued, so a test calls
 * flushNotices() before it looks at what its observers received.
 */
#include <gtest/gtest.h>

#include "os/sim/machine.hpp"
#include "sim_fixtures.hpp"

using namespace vistrel;
using namespace vistrel::os;
using namespace vistrel::os::sim;

namespace {

// Each test gets a fresh machine with two displays and observers already attached. The
// subscriptions are declared last so that they are destroyed first: their callbacks write into
// notices and events through this, and must not outlive those vectors.
struct SimMachineTest : ::testing::Test {
    std::shared_ptr<Machine> machine = Machine::create(parseRig(rigs::twoDisplayRig(), "two.json"));
    std::shared_ptr<Backend> backend = machine->backend();
    std::vector<DisplayNotice> notices;
    std::vector<SystemEvent> events;
    Subscription displaySub = backend->displays->observe([this](const DisplayNotice& n) { notices.push_back(n); });
    Subscription eventSub = backend->events->observe([this](SystemEvent e) { events.push_back(e); });

    // Dereferences the facts unchecked, so it is just for ids that are still connected; after an
    // unplug facts() is empty.
    Rect bounds(DisplayId id) { return backend->displays->facts(id)->bounds; }
    // Tells whether some notice for the display carries the flag. The test is a bitwise and, so
    // other flags in the same notice do no harm, and a mask of several flags would match on a
    // single one of them.
    bool hasNotice(DisplayId id, std::uint32_t flag) {
        for (const auto& n : notices)
            if (n.display == id && (n.flags & flag)) return true;
        return false;
    }
};

} // namespace

TEST_F(SimMachineTest, StartsAsTheRigDescribes) {
    EXPECT_EQ(backend->name, "sim");
    EXPECT_EQ(backend->displays->online(), (std::vector<DisplayId>{1, 2}));
    EXPECT_EQ(backend->displays->mainDisplay(), DisplayId{1});
    EXPECT_EQ(bounds(1), (Rect{0, 0, 1440, 900}));
    // Display 2 starts where display 1 ends: x = 1440 is the width of display 1. Several tests
    // below build on this layout.
    EXPECT_EQ(bounds(2), (Rect{1440, 0, 1920, 1080}));
    EXPECT_EQ(backend->modes->currentMode(2), 11);
    EXPECT_EQ(backend->pointer->location(), (Point{10, 10}));
    EXPECT_EQ(backend->displays->info(2)["IODisplayLocation"], "DP-1");
    EXPECT_EQ(machine->pendingNotices(), 0u) << "the starting state is no change";
    // A feature the rig lacks as a whole is a null member of the backend, so a caller must test
    // the pointer before using it.
    EXPECT_FALSE(backend->virtualDisplays) << "the rig has no virtual displays";
    EXPECT_FALSE(backend->tablets);
}

TEST_F(SimMachineTest, NoticesWaitForTheEventLoopOrAFlush) {
    ASSERT_TRUE(machine->unplug(2));
    EXPECT_TRUE(notices.empty()) << "never delivered from inside the call that caused them";
    machine->flushNotices();
    EXPECT_TRUE(hasNotice(2, change::removed));
    EXPECT_EQ(backend->displays->online(), std::vector<DisplayId>{1});
    EXPECT_FALSE(backend->displays->facts(2));

    // Cleared so that the check for added sees just what the second half caused.
    notices.clear();
    ASSERT_TRUE(machine->plug(2));
    EXPECT_FALSE(machine->plug(2)) << "already plugged";
    machine->flushNotices();
    EXPECT_TRUE(hasNotice(2, change::added));
    EXPECT_EQ(backend->displays->online(), (std::vector<DisplayId>{1, 2}));
}

// The main display sits at the origin. When display 1 goes, display 2 becomes main and moves from
// (1440, 0) to (0, 0), keeping its size.
TEST_F(SimMachineTest, UnpluggingTheMainDisplayMovesTheOriginToTheNextOne) {
    ASSERT_TRUE(machine->unplug(1));
    machine->flushNotices();
    EXPECT_EQ(backend->displays->mainDisplay(), DisplayId{2});
    EXPECT_EQ(bounds(2), (Rect{0, 0, 1920, 1080}));
    EXPECT_TRUE(hasNotice(2, change::setMain));
}

// Each setter checks its own request at once and returns false for an impossible one. A refused
// request does not spoil the transaction: complete() still applies the two accepted ones, and they
// alone are recorded.
TEST_F(SimMachineTest, TransactionsApplyOnCompleteAndRecordTheirScope) {
    auto t = backend->configuration->begin();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->setMode(2, 12));
    EXPECT_FALSE(t->setMode(2, 1)) << "a mode of another display";
    EXPECT_FALSE(t->setRotation(1, 90)) << "the panel cannot rotate";
    EXPECT_FALSE(t->setRotation(2, 45));
    EXPECT_TRUE(t->setRotation(2, 90));
    EXPECT_EQ(backend->modes->currentMode(2), 11) << "nothing changes before complete";
    ASSERT_TRUE(t->complete(ConfigScope::session));
    EXPECT_EQ(backend->modes->currentMode(2), 12);
    // Mode 12 is 1280 by 720, so a quarter turn gives 720 by 1280. The origin stays at x = 1440.
    EXPECT_EQ(bounds(2), (Rect{1440, 0, 720, 1280})) << "rotated by 90 degrees";

    auto changes = machine->changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].operation, "mode");
    EXPECT_EQ(changes[0].value, 12);
    EXPECT_EQ(changes[0].scope, ConfigScope::session);
    EXPECT_EQ(changes[1].operation, "rotation");

    // Mode 12 is already current, yet the transaction is recorded: otherwise back() would still be
    // the rotation with its session scope.
    auto keep = backend->configuration->begin();
    keep->setMode(2, 12);
    ASSERT_TRUE(keep->complete(ConfigScope::permanent));
    EXPECT_EQ(machine->changes().back().scope, ConfigScope::permanent);

    machine->flushNotices();
    EXPECT_TRUE(hasNotice(2, change::beginConfiguration));
    EXPECT_TRUE(hasNotice(2, change::setMode));
}

// Each setEnabled is accepted, since either alone would leave a display on. The rule concerns the
// combined result, so complete() is what refuses, and then nothing is applied, recorded or
// announced.
TEST_F(SimMachineTest, ATransactionThatWouldSwitchEveryDisplayOffChangesNothing) {
    auto t = backend->configuration->begin();
    ASSERT_TRUE(t->setEnabled(1, false));
    ASSERT_TRUE(t->setEnabled(2, false));
    EXPECT_FALSE(t->complete(ConfigScope::session));
    EXPECT_EQ(backend->displays->online(), (std::vector<DisplayId>{1, 2}));
    EXPECT_TRUE(machine->changes().empty());
    EXPECT_EQ(machine->pendingNotices(), 0u);

    // Switching off one display is allowed. Unlike an unplugged display, it stays in connected()
    // and still has facts, with enabled false.
    auto off = backend->configuration->begin();
    off->setEnabled(2, false);
    ASSERT_TRUE(off->complete(ConfigScope::session));
    EXPECT_EQ(backend->displays->online(), std::vector<DisplayId>{1});
    EXPECT_EQ(backend->displays->connected(), (std::vector<DisplayId>{1, 2})) << "switched off, still connected";
    EXPECT_FALSE(backend->displays->facts(2)->enabled);
}

TEST_F(SimMachineTest, MainAndMirrorMoveTheCoordinates) {
    auto t = backend->configuration->begin();
    ASSERT_TRUE(t->setMain(2));
    ASSERT_TRUE(t->complete(ConfigScope::permanent));
    EXPECT_EQ(backend->displays->mainDisplay(), DisplayId{2});
    EXPECT_EQ(bounds(2), (Rect{0, 0, 1920, 1080}));
    // Making display 2 main shifts the whole layout by -1440: display 2 goes from x = 1440 to 0
    // and display 1 from 0 to -1440, so their relative position is kept.
    EXPECT_EQ(bounds(1), (Rect{-1440, 0, 1440, 900}));

    auto m = backend->configuration->begin();
    // A display cannot mirror itself, and the setter says so before complete().
    EXPECT_FALSE(m->setMirror(1, DisplayId{1}));
    ASSERT_TRUE(m->setMirror(1, DisplayId{2}));
    ASSERT_TRUE(m->complete(ConfigScope::permanent));
    auto facts = backend->displays->facts(1);
    EXPECT_EQ(facts->mirrorOf, DisplayId{2});
    // A mirror takes the origin of the display it shows, here the main one.
    EXPECT_EQ(facts->bounds.origin(), (Point{0, 0}));

    auto u = backend->configuration->begin();
    ASSERT_TRUE(u->setMirror(1, std::nullopt));
    ASSERT_TRUE(u->complete(ConfigScope::permanent));
    EXPECT_FALSE(backend->displays->facts(1)->mirrorOf);
    // Ending the mirror does not bring back x = -1440. Display 1 is placed at the right edge of
    // display 2, which is 1920 wide.
    EXPECT_EQ(bounds(1).origin(), (Point{1920, 0}));
}

// The external setters change the state and post notices as a transaction would, but leave
// changes() empty, so a test can tell the program's own actions from those of others. A mode the
// display lacks is still refused.
TEST_F(SimMachineTest, ChangesFromAnotherProgramAreNotRecorded) {
    ASSERT_TRUE(machine->setModeExternally(2, 12));
    ASSERT_TRUE(machine->setOriginExternally(2, {1440, -200}));
    EXPECT_FALSE(machine->setModeExternally(2, 99));
    EXPECT_TRUE(machine->changes().empty());
    EXPECT_EQ(bounds(2), (Rect{1440, -200, 1280, 720}));
    machine->flushNotices();
    EXPECT_TRUE(hasNotice(2, change::setMode));
    EXPECT_TRUE(hasNotice(2, change::moved));
}

TEST_F(SimMachineTest, GammaRampsKeepTheirOriginal) {
    ASSERT_EQ(backend->gamma->rampSize(1), 4u);
    // A copy of the starting ramp, to compare with after restore. With 4 entries the straight ramp
    // rises in steps of 65535 / 3 = 21845.
    auto original = *backend->gamma->ramp(1);
    EXPECT_EQ(original.red, (std::vector<std::uint16_t>{0, 21845, 43690, 65535}));
    GammaRamp dim{{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};
    EXPECT_FALSE(backend->gamma->setRamp(1, GammaRamp{{0, 1}, {0, 1}, {0, 1}})) << "wrong size";
    ASSERT_TRUE(backend->gamma->setRamp(1, dim));
    EXPECT_EQ(backend->gamma->ramp(1), dim);
    // restore brings back the ramp the display started with.
    ASSERT_TRUE(backend->gamma->restore(1));
    EXPECT_EQ(backend->gamma->ramp(1), original);
    EXPECT_FALSE(backend->gamma->rampSize(99));
}

// A level above 1 is accepted and limited, so 1.5 is stored and announced as 1.0, whereas a
// display without a changeable backlight refuses the call and sends no notice. The observer hears
// of changes from the program and from outside alike.
TEST_F(SimMachineTest, BacklightAndItsNotices) {
    std::vector<std::pair<DisplayId, double>> seen;
    auto sub = backend->backlight->observe([&](DisplayId id, double level) { seen.emplace_back(id, level); });
    EXPECT_TRUE(backend->backlight->canChange(1));
    EXPECT_FALSE(backend->backlight->canChange(2));
    EXPECT_EQ(backend->backlight->builtInNits(), 200.0);
    ASSERT_TRUE(backend->backlight->setBrightness(1, 1.5));
    EXPECT_EQ(backend->backlight->brightness(1), 1.0);
    EXPECT_FALSE(backend->backlight->setBrightness(2, 0.5));
    ASSERT_TRUE(machine->setBrightnessExternally(1, 0.25));
    machine->flushNotices();
    EXPECT_EQ(seen, (std::vector<std::pair<DisplayId, double>>{{1, 1.0}, {1, 0.25}}));
    sub.reset();
    machine->setBrightnessExternally(1, 0.3);
    machine->flushNotices();
    EXPECT_EQ(seen.size(), 2u) << "a reset subscription hears nothing";
}

TEST_F(SimMachineTest, WakeAndSleepAreSystemEvents) {
    machine->sleep();
    machine->wake();
    machine->screensSleep();
    machine->screensWake();
    machine->flushNotices();
    // A single flush delivers the queued events in the order they happened.
    EXPECT_EQ(events, (std::vector<SystemEvent>{SystemEvent::willSleep, SystemEvent::didWake,
                                                SystemEvent::screensDidSleep, SystemEvent::screensDidWake}));
}

// Here the backend's parts exist but have nothing to offer: queries come back empty or false and
// setters return false. Refused setters leave no record, as the last check shows. Public modes
// remain available without the rich ones.
TEST(SimMachine, UnavailableFeaturesSaySo) {
    auto machine = Machine::create(parseRig(rigs::twoDisplayRig(false), "t.json"));
    auto backend = machine->backend();
    EXPECT_FALSE(backend->modes->hasRichModes());
    EXPECT_FALSE(backend->modes->richModes(1));
    EXPECT_EQ(backend->modes->publicModes(1).size(), 2u);
    EXPECT_FALSE(backend->lightSensor->lux());
    EXPECT_FALSE(backend->power->battery());
    EXPECT_FALSE(backend->color->nightLightOn());
    EXPECT_FALSE(backend->color->setNightLight(true));
    EXPECT_FALSE(backend->color->trueToneOn());
    EXPECT_FALSE(backend->panel->presets(1));
    EXPECT_FALSE(backend->panel->prefersHDR(1));
    EXPECT_FALSE(backend->panel->setPrefersHDR(1, true));
    EXPECT_FALSE(backend->panel->dithering(""));
    EXPECT_TRUE(machine->changes().empty());
}

// The handle returned by create owns the display: destroying the handle disconnects it. The id is
// therefore saved first, to ask for the facts afterwards.
TEST(SimMachine, VirtualDisplaysLiveAsLongAsTheirHandle) {
    auto machine = Machine::create(defaultRig());
    auto backend = machine->backend();
    ASSERT_TRUE(backend->virtualDisplays);
    VirtualDisplaySpec spec;
    spec.name = "Side Screen";
    spec.serial = 7;
    spec.maxPixelsWide = 3840;
    spec.maxPixelsHigh = 2160;
    spec.modes = {{3840, 2160, 60}, {1920, 1080, 60}};
    spec.hiDPI = true;
    auto screen = backend->virtualDisplays->create(spec);
    ASSERT_TRUE(screen);
    DisplayId id = screen->id();
    auto facts = backend->displays->facts(id);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->isVirtual);
    EXPECT_EQ(facts->edid.size(), 128u);
    // The first mode counts: 3840 / 2 = 1920 and 2160 / 2 = 1080. The second mode, halved, would
    // give 960 by 540.
    EXPECT_EQ(facts->bounds.size(), (Size{1920, 1080})) << "HiDPI: points are half the pixels";
    screen.reset();
    EXPECT_FALSE(backend->displays->facts(id));
    auto changes = machine->changes();
    EXPECT_EQ(changes.front().operation, "virtualDisplayCreate");
    EXPECT_EQ(changes.back().operation, "virtualDisplayDestroy");
}

TEST(SimMachine, KeepAwakeCountsItsHolders) {
    auto machine = Machine::create(defaultRig());
    auto backend = machine->backend();
    // The returned handle is the hold itself; resetting it lowers the count again and records the
    // end.
    auto a = backend->power->keepDisplaysAwake("test");
    ASSERT_TRUE(a);
    EXPECT_EQ(machine->keepAwakeCount(), 1);
    a.reset();
    EXPECT_EQ(machine->keepAwakeCount(), 0);
    EXPECT_EQ(machine->changes().back().operation, "keepAwakeEnd");
}

TEST_F(SimMachineTest, ExtendedRangeSurfacesOpenTheHeadroomOfThePanelUnderThem) {
    auto rig = parseRig(rigs::twoDisplayRig(), "two.json");
    // The headroom is part of the rig, so it has to be set before the machine is created. That is
    // why this test builds its own machine beside the fixture's.
    rig.displays[0].edrHeadroom = 3.2;
    auto m = Machine::create(rig);
    auto b = m->backend();
    ASSERT_TRUE(b->extendedRange);
    EXPECT_EQ(b->extendedRange->potentialHeadroom(1), 3.2);
    EXPECT_EQ(b->extendedRange->potentialHeadroom(2), 1.0) << "an ordinary panel";
    EXPECT_EQ(b->extendedRange->currentHeadroom(1), 1.0) << "nothing extended on screen";
    EXPECT_FALSE(b->extendedRange->potentialHeadroom(9));

    auto overlay = b->extendedRange->makeSurface(Rect{0, 0, 1440, 900}, 2, true);
    EXPECT_EQ(b->extendedRange->currentHeadroom(1), 1.0) << "a multiplying surface opens nothing by itself";
    auto trigger = b->extendedRange->makeSurface(Rect{0, 0, 1, 1}, 1.6, false);
    // A single ordinary surface with a value above 1, even one point in size, opens the panel's
    // full potential of 3.2, not just its own 1.6.
    EXPECT_EQ(b->extendedRange->currentHeadroom(1), 3.2);
    EXPECT_EQ(b->extendedRange->currentHeadroom(2), 1.0) << "the trigger lies on the other display";
    overlay->setValue(2.5);
    EXPECT_EQ(m->state()["edrSurfaces"].size(), 2u);
    trigger.reset();
    // The overlay is still there with its value of 2.5, but without the trigger the headroom falls
    // back to 1.0.
    EXPECT_EQ(b->extendedRange->currentHeadroom(1), 1.0);
    overlay.reset();
    std::vector<std::string> ops;
    for (const auto& c : m->changes()) ops.push_back(c.operation);
    EXPECT_EQ(ops, (std::vector<std::string>{"edrSurface", "edrSurface", "edrSurfaceChange", "edrSurfaceEnd",
                                             "edrSurfaceEnd"}));
    EXPECT_TRUE(m->state()["edrSurfaces"].empty());
}

TEST_F(SimMachineTest, ThermalStateFocusedWindowAndAudioOutputAreSetFromOutside) {
    EXPECT_FALSE(backend->power->thermalState());
    machine->setThermalState(ThermalState::serious);
    // The thermal state raises a system event, which waits in the queue like the others. The
    // focused window and the audio output below are read back without a flush.
    machine->flushNotices();
    EXPECT_EQ(backend->power->thermalState(), ThermalState::serious);
    EXPECT_EQ(events, std::vector<SystemEvent>{SystemEvent::thermalStateChanged});
    EXPECT_EQ(machine->state()["thermal"], "serious");

    EXPECT_FALSE(backend->windows->focusedWindowFrame());
    machine->setFocusedWindow(Rect{1500, 10, 200, 100});
    EXPECT_EQ(backend->windows->focusedWindowFrame(), (Rect{1500, 10, 200, 100}));

    EXPECT_FALSE(backend->audio->defaultOutput()) << "the rig has no sound server";
    machine->setAudioOutput(AudioOutputInfo{AudioOutputInfo::Transport::hdmi, "Monitor"});
    EXPECT_EQ(backend->audio->defaultOutput()->name, "Monitor");
}

TEST_F(SimMachineTest, SwitchingHDRPostsADisplayNoticeBothWays) {
    for (bool on : {true, false}) {
        // Without this the notice from switching on would also satisfy the check for switching
        // off.
        notices.clear();
        ASSERT_TRUE(backend->panel->setPrefersHDR(2, on));
        machine->flushNotices();
        EXPECT_TRUE(hasNotice(2, change::setMode)) << "HDR " << on;
    }
    notices.clear();
    // HDR is already off after the loop, so the call succeeds but nothing is posted.
    ASSERT_TRUE(backend->panel->setPrefersHDR(2, false));
    machine->flushNotices();
    EXPECT_TRUE(notices.empty()) << "no change, no notice";
}
