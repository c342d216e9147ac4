// Two risky changes in a row through the services that make them, on a simulated machine:
// the second never keeps the first. Whatever the display or kind of either, Keep keeps what
// is on screen, and Go Back, the end of the countdown or panic put back the state from before
// the first; only what the user kept is remembered as kept.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "services/connection/connection_controller.hpp"
#include "tests/services/layout/layout_fixture.hpp"

using namespace vistrel;

namespace {

struct RiskyRoads;

// One road into a risky change, as the display page, the menu-bar panel, the command line
// and the shortcuts reach it (they all end in these service calls).
struct Road {
    const char* name;
    std::function<void(RiskyRoads&)> make;
};

struct RiskyRoads : testing_layout::LayoutGuardTest {
    void startAll() {
        start();
        connection = std::make_unique<ConnectionController>(
            *manager, *safety, *settings, std::nullopt,
            [](const std::vector<std::string>&) -> std::unique_ptr<WatcherProcess> { return nullptr; }, 812);
        connection->start();
        settle();
    }
    void TearDown() override {
        connection.reset();
        LayoutGuardTest::TearDown();
    }
    DisplayModeInfo modeOf(std::uint32_t id, std::int64_t number) {
        for (const auto& m : modeController->modes(id))
            if (m.number == number) return m;
        throw std::runtime_error("no mode " + std::to_string(number));
    }

    // What the machine shows: every display's state and the main display.
    std::string shown() const {
        std::ostringstream out;
        for (std::uint32_t id : {1u, 2u, 3u}) {
            const auto* d = machine->display(id);
            const auto& r = d->rig;
            out << id << ": " << (r.enabled ? "on" : "off") << " mode " << r.mode << " at " << r.origin.x << ","
                << r.origin.y << " turned " << r.rotation << " mirrors " << (r.mirrorOf ? int(*r.mirrorOf) : 0)
                << " hdr " << (r.prefersHDR ? int(*r.prefersHDR) : -1) << "\n";
        }
        out << "main " << (machine->mainId() ? int(*machine->mainId()) : 0);
        return out.str();
    }

    std::unique_ptr<ConnectionController> connection;
};

// The roads. Display 2 shows mode 13 (2560 × 1440) at first, display 3 mode 21.
const Road kMode2Large{"mode of 2 to 3840", [](RiskyRoads& f) { f.modeController->set(f.modeOf(2, 11), f.display(2)); }};
const Road kMode2Small{"mode of 2 to 1920", [](RiskyRoads& f) { f.modeController->set(f.modeOf(2, 15), f.display(2)); }};
const Road kMode3{"mode of 3 to 1680", [](RiskyRoads& f) { f.modeController->set(f.modeOf(3, 23), f.display(3)); }};
const Road kModesTogether{"modes of 2 and 3 together", [](RiskyRoads& f) {
                              f.modeController->setTogether({{f.modeOf(2, 14), f.display(2)}, {f.modeOf(3, 24), f.display(3)}},
                                                            "Text as big as on Built-in Display", {});
                          }};
const Road kRotate2{"rotation of 2 to 90", [](RiskyRoads& f) { f.configurationController->setRotation(90, f.display(2)); }};
const Road kRotate2Again{"rotation of 2 to 180", [](RiskyRoads& f) { f.configurationController->setRotation(180, f.display(2)); }};
const Road kRotate3{"rotation of 3 to 90", [](RiskyRoads& f) { f.configurationController->setRotation(90, f.display(3)); }};
const Road kMain2{"2 made main", [](RiskyRoads& f) { f.configurationController->setMain(f.display(2)); }};
const Road kMirror3{"3 mirrors 1", [](RiskyRoads& f) { f.configurationController->setMirror(f.display(3), f.display(1)); }};
const Road kHDR2{"HDR of 2 on", [](RiskyRoads& f) { f.configurationController->setHDR(true, f.display(2)); }};
const Road kOff3{"3 switched off", [](RiskyRoads& f) { f.connection->disconnect(f.display(3), true); }};
const Road kArrange{"arrangement", [](RiskyRoads& f) { f.guard->arrange({{2, {1440, 0}}}); }};

struct Pair {
    Road first;
    Road second;
    // The second changes what the first changed (same kind, same display): the first was
    // never on screen alone when the user answered, so only the second is remembered.
    bool replacesFirst;
};

const Pair kPairs[] = {
    {kMode2Large, kMode2Small, true}, // the resolution slider stepped twice
    {kMode2Large, kMode3, false},
    {kMode2Large, kRotate2, false},
    {kRotate3, kModesTogether, false},
    {kModesTogether, kMode2Large, false},
    {kMain2, kMode2Large, false},
    {kMirror3, kMain2, false},
    {kHDR2, kRotate2, false},
    {kOff3, kMode2Large, false},
    {kArrange, kRotate3, false},
    {kMode2Large, kArrange, false},
    {kRotate2, kRotate2Again, true},
};

enum class Answer { keep, goBack, timeOut, panic };
const char* nameOf(Answer a) {
    switch (a) {
    case Answer::keep: return "Keep";
    case Answer::goBack: return "GoBack";
    case Answer::timeOut: return "TimeOut";
    case Answer::panic: return "Panic";
    }
    return "?";
}

class PendingChanges : public RiskyRoads, public ::testing::WithParamInterface<std::tuple<int, Answer>> {};

} // namespace

TEST_P(PendingChanges, TheSecondChangeJoinsTheFirstAndTheAnswerCoversBoth) {
    const auto& [index, answer] = GetParam();
    const Pair& pair = kPairs[index];
    startAll();
    const std::string before = shown();
    const auto sequence = machine->lastChangeSequence();
    std::map<DisplayId, std::int64_t> modesBefore;
    for (std::uint32_t id : {1u, 2u, 3u}) modesBefore[id] = mode(id);

    pair.first.make(*this);
    settle();
    ASSERT_TRUE(safety->hasPendingRevert()) << pair.first.name << " asks";
    const QString firstSignature = *safety->pendingSignature();
    const std::string afterFirst = shown();
    ASSERT_NE(afterFirst, before);

    pair.second.make(*this);
    settle();
    ASSERT_TRUE(safety->hasPendingRevert()) << pair.second.name << " asks";
    const QString secondSignature = *safety->pendingSignature();
    ASSERT_NE(secondSignature, firstSignature);
    const std::string afterSecond = shown();
    ASSERT_NE(afterSecond, afterFirst);
    EXPECT_TRUE(safety->keptChanges().isEmpty()) << "nothing is kept before the user answers";
    EXPECT_EQ(safety->secondsLeft(), DisplaySafety::kCountdownSeconds) << "the countdown starts again";

    switch (answer) {
    case Answer::keep: safety->resolvePending(true); break;
    case Answer::goBack: safety->resolvePending(false); break;
    case Answer::timeOut:
        for (int i = 0; i < DisplaySafety::kCountdownSeconds; ++i) safety->tick();
        break;
    case Answer::panic: safety->panic(); break;
    }
    settle();
    EXPECT_FALSE(safety->hasPendingRevert());

    if (answer == Answer::keep) {
        EXPECT_EQ(shown(), afterSecond) << "keeping changes nothing on screen";
        const QStringList kept = pair.replacesFirst ? QStringList{secondSignature} : QStringList{firstSignature, secondSignature};
        EXPECT_EQ(safety->keptChanges(), kept) << safety->keptChanges().join(" | ").toStdString();
        // A mode is made lasting only when it is the one on screen.
        for (const auto& c : changes(sequence, "mode")) {
            if (c.scope == os::ConfigScope::permanent) {
                EXPECT_EQ(c.value, machine->display(c.display)->rig.mode) << "display " << c.display;
            }
        }
    } else {
        EXPECT_EQ(shown(), before) << "back to the state before the first change";
        EXPECT_TRUE(safety->keptChanges().isEmpty()) << safety->keptChanges().join(" | ").toStdString();
        // Nothing that was not confirmed is made lasting; the mode from before may be.
        for (const auto& c : changes(sequence, "mode")) {
            if (c.scope == os::ConfigScope::permanent) {
                EXPECT_EQ(c.value, modesBefore.at(c.display)) << "display " << c.display;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, PendingChanges,
                         ::testing::Combine(::testing::Range(0, int(std::size(kPairs))),
                                            ::testing::Values(Answer::keep, Answer::goBack, Answer::timeOut,
                                                              Answer::panic)),
                         [](const auto& info) {
                             std::string name = std::to_string(std::get<0>(info.param)) + "_" +
                                                kPairs[std::get<0>(info.param)].first.name + "_then_" +
                                                kPairs[std::get<0>(info.param)].second.name + "_" +
                                                nameOf(std::get<1>(info.param));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A change kept before is asked about again while it stands on a change still waiting: going
// back takes it away with the one under it.
TEST_F(RiskyRoads, AChangeKeptBeforeJoinsTheOneWaiting) {
    startAll();
    const std::string before = shown();
    preferences->setValue(DisplaySafety::kKeptChangesKey,
                          QStringList{QString::fromStdString("mode:" + display(2).key + ":1920x1080:false:60")});
    kMode2Large.make(*this);
    settle();
    kMode2Small.make(*this);
    settle();
    EXPECT_EQ(mode(2), 15);
    ASSERT_TRUE(safety->hasPendingRevert());
    safety->resolvePending(false);
    settle();
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(safety->keptChanges().size(), 1) << "the list is as it was";
}
