// Switching displays off and on through the sim machine: refusals, confirmation, the
// journal and its replay, the watcher's upkeep, display events and the automatic rules.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QSignalSpy>

#include <filesystem>

#include "tests/services/connection/connection_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing_connection;

namespace {

// Matches the whole message, not a part of it, among the entries the shared store holds after the
// given sequence number. The store outlives a single test, so callers take lastSequence() before
// the step under test; otherwise an equal line from an earlier step could satisfy the check.
bool logged(std::uint64_t since, const std::string& text) {
    for (const auto& e : log::Store::shared().since(since))
        if (e.message == text) return true;
    return false;
}

// Builds the expected command line with the same function the program uses, for the fixture's
// owner. The result is compared as a whole vector, so the order of the ids counts: {2, 3} and {3,
// 2} are different launches.
std::vector<std::string> watcherArgs(std::initializer_list<std::uint32_t> ids) {
    return ReconnectWatcher::arguments(kOwner, std::vector<std::uint32_t>(ids));
}

// Walks the rules from the mildest state to the strictest. The built-in panel needs the risky
// settings, an external display does not, and the rule about the last display holds even with the
// risky settings on.
TEST_F(ConnectionTest, RefusalsFollowTheRules) {
    boot();
    EXPECT_EQ(controller->refusal(display(1)),
              std::optional<std::string>("Switching the built-in display off is a risky setting: on some computers it only "
                                         "comes back after a restart. Turn on the risky settings under Safety to allow it."));
    EXPECT_EQ(controller->refusal(display(2)), std::nullopt);
    setAdvanced(true);
    EXPECT_EQ(controller->refusal(display(1)), std::nullopt);

    // With 2 and 3 off, the built-in panel is the last normal display.
    ASSERT_TRUE(controller->disconnect(display(2), false));
    // The second argument asks for a confirmation countdown. With false the switch-off stands at
    // once, and nothing has to be resolved before the next step.
    ASSERT_TRUE(controller->disconnect(display(3), false));
    settle();
    EXPECT_EQ(controller->refusal(display(1)), std::optional<std::string>("The last display stays on."));
    // Marks the end of the log after both switch-offs, so the check for an empty log below sees
    // only what the refused call writes.
    const auto before = log::Store::shared().lastSequence();
    EXPECT_FALSE(controller->disconnect(display(1), false));
    EXPECT_TRUE(log::Store::shared().since(before).empty()) << "a refusal logs nothing";
    EXPECT_TRUE(online(1));

    // A virtual display may always go, and does not count as a remaining display.
    ASSERT_TRUE(machine->plug(4));
    // The registry must take in the plugged display first, since display(4) looks it up there.
    settle();
    EXPECT_EQ(controller->refusal(display(4)), std::nullopt);
    // Displays 1 and 4 are both online here, yet 1 is still refused. Counting online displays
    // would give two and let the only real picture go.
    EXPECT_EQ(controller->refusal(display(1)), std::optional<std::string>("The last display stays on."));
}

// Three displays are online at first and 3 mirrors 2. Once 1 is off two remain, but only 2 has a
// picture of its own, so the count of displays left without it is zero.
TEST_F(ConnectionTest, AMirroringDisplayDoesNotCountAsRemaining) {
    boot();
    auto t = backend->configuration->begin();
    ASSERT_TRUE(t->setMirror(3, 2));
    ASSERT_TRUE(t->complete(os::ConfigScope::permanent));
    setAdvanced(true);
    // Display 1 is the built-in panel here, so this needs the risky settings switched on above. It
    // is allowed because 2 still counts as a remaining display.
    ASSERT_TRUE(controller->disconnect(display(1), false));
    settle();
    // 3 shows 2's picture: switching 2 off would leave only a mirror.
    EXPECT_EQ(controller->refusal(display(2)), std::optional<std::string>("The last display stays on."));
}

TEST_F(ConnectionTest, WithoutConfigurationEverythingIsRefused) {
    boot();
    // With no configuration object there is nothing to begin a transaction on. Both calls have to
    // notice this before using it: refusal() answers with a text and disconnect() with false.
    backend->configuration = nullptr;
    EXPECT_EQ(controller->refusal(display(2)),
              std::optional<std::string>("This system doesn't offer the call this needs."));
    EXPECT_FALSE(controller->disconnect(display(2), true));
}

// Follows one display through its whole life off: switch-off, list entry, journal row, watcher,
// countdown and return. A second display joins halfway to show that the list, the journal and the
// watcher's arguments change together.
TEST_F(ConnectionTest, OffConfirmKeepThenOn) {
    boot();
    // The profile's name is set before the switch-off because the list entry and the countdown's
    // title are both expected to carry it instead of the name the display reports.
    manager->updateProfile(display(2), [](DisplayProfile& p) { p.name = "Desk"; });
    const auto seq = log::Store::shared().lastSequence();
    QSignalSpy changed(controller.get(), &ConnectionController::disconnectedChanged);

    ASSERT_TRUE(controller->disconnect(display(2), true));
    EXPECT_FALSE(online(2));
    const auto change = machine->changes().back();
    EXPECT_EQ(change.operation, "enabled");
    // The change is asked for with session scope, whereas the mirroring test sets up its state
    // with permanent scope.
    EXPECT_EQ(change.scope, std::optional<os::ConfigScope>(os::ConfigScope::session));
    EXPECT_TRUE(logged(seq, "display 2 switched off"));
    EXPECT_EQ(changed.count(), 1);

    ASSERT_EQ(controller->disconnected().size(), 1u);
    const auto& entry = controller->disconnected().front();
    EXPECT_EQ(entry.name, "Desk");
    EXPECT_EQ(entry.kind, DisplayKind::external);
    const auto rows = journal();
    ASSERT_EQ(rows.size(), 1u);
    // The row identifies the display twice: by its key, and by its number as text in the detail.
    // The list entry keeps the row's id, which ties the entry to the row that has to go when the
    // display is back.
    EXPECT_EQ(rows[0].display, entry.key);
    EXPECT_EQ(rows[0].detail, "2");
    EXPECT_EQ(entry.journalID, rows[0].id);

    ASSERT_EQ(watchers.launches.size(), 1u);
    EXPECT_EQ(watchers.launches[0], watcherArgs({2}));
    EXPECT_EQ(watchers.launches[0][0], "--reconnect-displays-after");
    EXPECT_EQ(watchers.launches[0][1], "812");

    // The countdown is tied to this display through the signature, "disconnect:" followed by the
    // display's key. Two displays switched off in turn therefore have different signatures.
    EXPECT_TRUE(safety->hasPendingRevert());
    EXPECT_EQ(safety->pendingTitle(), QStringLiteral("Desk is switched off"));
    EXPECT_EQ(safety->pendingSignature(), std::optional<QString>(QStringLiteral("disconnect:") +
                                                                  QString::fromStdString(entry.key)));
    // True keeps the change and false reverts it. Keeping ends only the countdown: the list entry,
    // the journal row and the watcher stay, as the next steps rely on.
    safety->resolvePending(true);
    EXPECT_FALSE(online(2)) << "keeping leaves it off";

    // A second display: the watcher is replaced with the whole list, in order.
    ASSERT_TRUE(controller->disconnect(display(3), false));
    ASSERT_EQ(watchers.launches.size(), 2u);
    EXPECT_EQ(watchers.launches[1], watcherArgs({2, 3}));
    // The fake gives its first process the id 1001, so this shows that the watcher for {2} was
    // ended when the one for {2, 3} took over.
    EXPECT_EQ(watchers.terminated, std::vector<pid_t>{1001});

    ASSERT_TRUE(controller->reconnect(2));
    EXPECT_TRUE(online(2));
    EXPECT_TRUE(logged(seq, "display 2 switched on: true"));
    EXPECT_EQ(listed(), std::vector<std::uint32_t>{3});
    EXPECT_EQ(watchers.launches.back(), watcherArgs({3}));
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].detail, "3");

    controller->reconnectAll();
    EXPECT_TRUE(online(3));
    EXPECT_TRUE(controller->disconnected().empty());
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(controller->watcher(), nullptr) << "no watcher while nothing is off";
    // Each launch is matched by one termination, so neither a replaced watcher nor the last one is
    // left running.
    EXPECT_EQ(watchers.terminated.size(), watchers.launches.size());
    EXPECT_FALSE(controller->reconnect(3)) << "not in the list any more";
}

TEST_F(ConnectionTest, ADisplayAlreadyOffOrGoneIsNotSwitchedOffAgain) {
    boot();
    // A page or command keeps the display it was made for.
    const DisplayInfo held = display(3);
    ASSERT_TRUE(controller->disconnect(held, true));
    safety->resolvePending(true);

    // Before the registry has seen the change, and after it.
    for (bool refreshed : {false, true}) {
        SCOPED_TRACE(refreshed ? "registry refreshed" : "registry not refreshed yet");
        // In the first pass the registry may still show display 3 as it was before the switch-off,
        // so the refusal can't rest on the registry alone. The second pass repeats the same checks
        // once the registry has caught up.
        if (refreshed) settle();
        EXPECT_EQ(controller->refusal(held), std::optional<std::string>("This display is switched off."));
        // Asks for a confirmation on purpose: if the call were wrongly accepted, it would show up
        // as a countdown, a second row or a new watcher, and each of these is checked below.
        EXPECT_FALSE(controller->disconnect(held, true));
        EXPECT_FALSE(safety->hasPendingRevert());
        EXPECT_EQ(listed(), std::vector<std::uint32_t>{3});
        EXPECT_EQ(journal().size(), 1u);
        EXPECT_EQ(watchers.launches.back(), watcherArgs({3}));
    }

    // Unplugged by hand: gone from the registry, and not ours to switch off.
    ASSERT_TRUE(controller->reconnect(3));
    // Copied while the display is still plugged in, because the registry no longer has it after
    // the next settle().
    const DisplayInfo unplugged = display(2);
    ASSERT_TRUE(machine->unplug(2));
    settle();
    EXPECT_EQ(controller->refusal(unplugged), std::optional<std::string>("This display is not connected."));
    EXPECT_FALSE(controller->disconnect(unplugged, false));
    EXPECT_TRUE(controller->disconnected().empty());
    EXPECT_TRUE(journal().empty());
}

TEST_F(ConnectionTest, ACountdownThatRunsOutSwitchesTheDisplayBackOn) {
    boot();
    ASSERT_TRUE(controller->disconnect(display(3), true));
    // The watcher is already there while the countdown runs, so the display has a way back even if
    // the program ends before anyone answers.
    EXPECT_NE(controller->watcher(), nullptr);
    // False is the answer that undoes the change. The revert has to clear the list, the row and
    // the watcher as well as switch the display on.
    safety->resolvePending(false);
    EXPECT_TRUE(online(3));
    EXPECT_TRUE(controller->disconnected().empty());
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(controller->watcher(), nullptr);
}

// A switch-off undone by another road (the panel's "Switch Every Display Back On", a
// command, the system) ends its countdown: nothing is left to revert when it runs out, and
// nothing is kept.
TEST_F(ConnectionTest, ASwitchOffUndoneByAnotherRoadEndsItsCountdown) {
    // Each road starts from display 3 switched off with its countdown running and must leave it
    // online. The first two go through the controller; the third goes around it.
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"switched on by the program", [this] { EXPECT_TRUE(controller->reconnect(3)); }},
        {"every display back on", [this] { controller->reconnectAll(); }},
        {"back by other means",
         [this] {
             // Talks to the machine directly, so the controller learns of the change only when
             // settle() delivers it. That is why this road settles by itself and the other two do
             // not.
             auto transaction = machine->backend()->configuration->begin();
             ASSERT_TRUE(transaction->setEnabled(3, true));
             ASSERT_TRUE(transaction->complete(os::ConfigScope::session));
             settle();
         }},
    };
    boot();
    controller->start();
    // The same controller serves all three passes, so something left over from one road would make
    // the next one fail. The settle() at the end lets the registry see display 3 online before it
    // is looked up again.
    for (const auto& [road, switchOn] : roads) {
        SCOPED_TRACE(road);
        ASSERT_TRUE(controller->disconnect(display(3), true));
        settle();
        ASSERT_TRUE(safety->hasPendingRevert());
        const auto seq = log::Store::shared().lastSequence();
        switchOn();
        EXPECT_TRUE(online(3));
        EXPECT_FALSE(safety->hasPendingRevert()) << "the countdown ended with the switch-off";
        EXPECT_FALSE(safety->secondsLeft());
        // Ticks through a full countdown. If one were still alive it would run out here and try to
        // undo a switch-off that no longer exists, which the search for "could not be undone"
        // would catch.
        for (int i = 0; i < DisplaySafety::kCountdownSeconds; ++i) safety->tick();
        for (const auto& entry : log::Store::shared().since(seq))
            EXPECT_EQ(entry.message.find("could not be undone"), std::string::npos) << entry.message;
        EXPECT_TRUE(safety->keptChanges().isEmpty());
        settle();
    }
}

TEST_F(ConnectionTest, AFailedSwitchOffLeavesNothingBehind) {
    boot();
    // Display 2 is switched off while the machine still obeys. Its row, list entry and watcher are
    // the state that the failure of display 3 must leave untouched.
    ASSERT_TRUE(controller->disconnect(display(2), false));
    flaky->refuseSwitchOff = true;
    const auto seq = log::Store::shared().lastSequence();
    EXPECT_FALSE(controller->disconnect(display(3), true));
    EXPECT_TRUE(logged(seq, "display 3 not switched off"));
    EXPECT_TRUE(online(3));
    EXPECT_EQ(journal().size(), 1u) << "the row just written is gone again";
    EXPECT_EQ(listed(), std::vector<std::uint32_t>{2});
    // Still only the launch made for display 2: a switch-off that fails does not replace the
    // watcher.
    EXPECT_EQ(watchers.launches.size(), 1u);
    EXPECT_FALSE(safety->hasPendingRevert());
}

TEST_F(ConnectionTest, NothingIsSwitchedOffWithoutItsJournalRow) {
    boot();
    // A journal that cannot be written (read-only folder, full disk).
    database.dbQueue()->write([](SQLite::Database& db) { db.exec("PRAGMA query_only = ON"); });
    const auto seq = log::Store::shared().lastSequence();
    EXPECT_FALSE(controller->disconnect(display(2), true));
    EXPECT_TRUE(online(2));
    const auto entries = log::Store::shared().since(seq);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const log::Entry& e) {
        return e.level == log::Level::error &&
               e.message.starts_with("display 2 not switched off: its undo record could not be written");
    }));
    // failure() keeps the reason for the refused attempt. The next attempt that succeeds empties
    // it, as checked at the end.
    EXPECT_TRUE(controller->failure().starts_with("Its record for switching it back on could not be written"));
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(watchers.launches.empty());
    EXPECT_FALSE(safety->hasPendingRevert());

    database.dbQueue()->read([](SQLite::Database& db) { db.exec("PRAGMA query_only = OFF"); });
    EXPECT_TRUE(controller->disconnect(display(2), false));
    EXPECT_TRUE(controller->failure().empty());
    EXPECT_EQ(journal().size(), 1u);
}

TEST_F(ConnectionTest, AFailedSwitchOnKeepsTheRecoveryRecord) {
    boot();
    ASSERT_TRUE(controller->disconnect(display(2), false));
    // Set only after display 2 is off, so the way off works and just the way back fails.
    flaky->refuseSwitchOn = true;
    const auto seq = log::Store::shared().lastSequence();
    EXPECT_FALSE(controller->reconnect(2));
    EXPECT_TRUE(logged(seq, "display 2 switched on: false"));
    EXPECT_EQ(listed(), std::vector<std::uint32_t>{2}) << "still listed";
    EXPECT_EQ(journal().size(), 1u) << "still journalled";
    // List, row and watcher are the three ways back for a dark display. Dropping one of them on a
    // failed attempt would leave fewer chances, so reconnect() clears them only when the display
    // is on again or gone.
    ASSERT_NE(controller->watcher(), nullptr) << "still watched";
    EXPECT_EQ(watchers.launches.back(), watcherArgs({2}));

    flaky->refuseSwitchOn = false;
    EXPECT_TRUE(controller->reconnect(2));
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(controller->watcher(), nullptr);
}

// The counterpart of the failed switch-on above. There the display was still attached and its
// records stayed; here it is gone, so keeping them would mean retrying for a display that can't
// answer.
TEST_F(ConnectionTest, ASwitchedOffDisplayThatIsUnpluggedIsForgottenWhenItCannotComeBack) {
    boot();
    ASSERT_TRUE(controller->disconnect(display(3), false));
    ASSERT_TRUE(machine->unplug(3));
    settle();
    // The call reports false, as the display did not come on, and still removes the entry and its
    // row. A false result therefore does not mean that the display is still listed.
    EXPECT_FALSE(controller->reconnect(3));
    EXPECT_TRUE(controller->disconnected().empty());
    EXPECT_TRUE(journal().empty());
}

TEST_F(ConnectionTest, TheJournalIsReplayedAtTheNextStart) {
    boot();
    ASSERT_TRUE(controller->disconnect(display(2), false));
    ASSERT_TRUE(controller->disconnect(display(3), false));
    // A row whose detail is no display number can't lead to a switch-on. The replay has to drop it
    // without tripping over it, or it would come up again at every start.
    DisplayStore(database.dbQueue()).record({std::nullopt, DisplayJournalEntry::Kind::disconnected, "x", "not a number", {}, 1});
    // Other kinds are not this controller's.
    DisplayStore(database.dbQueue()).record({std::nullopt, DisplayJournalEntry::Kind::ddcValue, "x", "16=5", {}, 1});
    // journal() counts only this controller's kind: displays 2 and 3 and the broken row make
    // three, although four rows are stored. The check after the replay reads the store directly
    // and finds the fourth.
    ASSERT_EQ(journal().size(), 3u);

    // The process dies: its object does nothing more (it never started, its watcher is a fake).
    auto dead = std::move(controller);
    // The old controller was moved aside, not destroyed, so no destructor tidies up before the
    // replay, just as after a crash. Clearing the launches makes the later check speak for the new
    // controller alone.
    watchers.launches.clear();
    makeController();
    controller->start();
    EXPECT_TRUE(online(2));
    EXPECT_TRUE(online(3));
    const auto session = machine->changes().back();
    EXPECT_EQ(session.scope, std::optional<os::ConfigScope>(os::ConfigScope::session));
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(DisplayStore(database.dbQueue()).journal().size(), 1u) << "the DDC row stays";
    EXPECT_TRUE(controller->disconnected().empty());
    EXPECT_TRUE(watchers.launches.empty());
}

TEST_F(ConnectionTest, PlacesFilesOfRunsThatAreGoneAreRemovedAtStart) {
    // A process that has ended (and been reaped): its id names nobody now.
    const pid_t gone = ::fork();
    // The child leaves through _exit(), so it runs no exit handlers and flushes no buffers copied
    // from the test program. Reaping it matters too: a child that has ended but not been waited
    // for still holds its process id.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // One record with an origin and no mode, which shows that the mode is optional. The same
    // content goes into all three files, so only the file's name can decide which one is removed.
    std::map<std::uint32_t, ReconnectWatcher::Place> places{{2, {Point{0, 0}, std::nullopt}}};
    const auto orphan = ReconnectWatcher::placesFilePath(gone);
    const auto running = ReconnectWatcher::placesFilePath(::getpid());
    ASSERT_TRUE(orphan && running);
    ASSERT_TRUE(ReconnectWatcher::writePlaces(*orphan, places));
    ASSERT_TRUE(ReconnectWatcher::writePlaces(*running, places));
    const std::string other = dir.filePath(QStringLiteral("com.qelvora.vistrel.reconnect-notes.json")).toStdString();
    ASSERT_TRUE(ReconnectWatcher::writePlaces(other, places));

    boot();
    controller->start();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(*orphan)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(*running))) << "its process still runs";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(other))) << "not a places file";
}

TEST_F(ConnectionTest, AJournalRowThatCannotBeReplayedStaysAndIsWatched) {
    boot();
    ASSERT_TRUE(controller->disconnect(display(3), false));
    auto dead = std::move(controller);
    watchers.launches.clear();
    // Set before the new controller starts, so the replay itself is what fails. The row must
    // survive and the entry must be listed again, or the display would be off with nothing
    // pointing to it.
    flaky->refuseSwitchOn = true;
    makeController();
    controller->start();
    EXPECT_FALSE(online(3));
    ASSERT_EQ(journal().size(), 1u);
    ASSERT_EQ(listed(), std::vector<std::uint32_t>{3});
    // This controller never switched the display off itself, so the entry, with its name, had to
    // be rebuilt during the replay.
    EXPECT_EQ(controller->disconnected()[0].name, "Right Monitor");
    EXPECT_EQ(watchers.launches, std::vector<std::vector<std::string>>{watcherArgs({3})});

    flaky->refuseSwitchOn = false;
    EXPECT_TRUE(controller->reconnect(3));
    EXPECT_TRUE(journal().empty());
}

// A switch-off by the program raises no event, while its switch-on raises a connected event like
// any other arrival. Unplugging raises a disconnected event, and sleep raises one without a
// display key.
TEST_F(ConnectionTest, DisplayEventsForConnectionsNotForOurOwnSwitches) {
    struct Recorder final : DisplayEventRunner {
        void run(DisplayEventAction::Trigger t, const std::optional<std::string>& key) const override {
            events.emplace_back(t, key);
        }
        // Mutable because run() is const in the interface and the recorder still has to note the
        // calls. The order is kept, which the check for sleep before wake relies on.
        mutable std::vector<std::pair<DisplayEventAction::Trigger, std::optional<std::string>>> events;
    } recorder;
    auto& events = recorder.events;
    boot();
    eventRunner = &recorder;
    makeController();
    controller->start();
    // Both keys are read while the displays are online, since the later steps take the displays
    // out of the registry.
    const std::string key3 = display(3).key;
    const std::string key2 = display(2).key;

    ASSERT_TRUE(controller->disconnect(display(3), false));
    settle();
    EXPECT_TRUE(events.empty()) << "switching off from the program is no disconnection";
    EXPECT_EQ(listed(), std::vector<std::uint32_t>{3});

    ASSERT_TRUE(controller->reconnect(3));
    settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, DisplayEventAction::Trigger::connected);
    EXPECT_EQ(events[0].second, key3);

    events.clear();
    ASSERT_TRUE(machine->unplug(2));
    settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, DisplayEventAction::Trigger::disconnected);
    EXPECT_EQ(events[0].second, key2);

    events.clear();
    machine->screensSleep();
    // Delivered before the wake is sent, so the two notices arrive separately and in order.
    machine->flushNotices();
    machine->screensWake();
    machine->flushNotices();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, DisplayEventAction::Trigger::sleep);
    EXPECT_EQ(events[0].second, std::nullopt);
    EXPECT_EQ(events[1].first, DisplayEventAction::Trigger::wake);
}

TEST_F(ConnectionTest, ADisplayBackByOtherMeansLeavesTheList) {
    boot();
    controller->start();
    ASSERT_TRUE(controller->disconnect(display(3), false));
    settle();
    // Another program switches it on again.
    auto t = machine->backend()->configuration->begin();
    // Goes through the machine's own transaction, not through reconnect(), so nothing in the
    // controller is told directly. Its list, row and watcher must be cleared from the display
    // change that settle() delivers.
    ASSERT_TRUE(t->setEnabled(3, true));
    ASSERT_TRUE(t->complete(os::ConfigScope::session));
    settle();
    EXPECT_TRUE(controller->disconnected().empty());
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(controller->watcher(), nullptr);
}

// Runs the same story twice, with the setting off and then on. Each pass needs its own boot(), and
// the controller and manager are taken down at the end so that the second pass starts afresh.
TEST_F(ConnectionTest, SwitchedOffAgainAfterWakeOnlyWhenAsked) {
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again);
        boot();
        settings->edit([again](AppSettings& s) { s.displaysDisconnectAgainAfterWake = again; });
        controller->start();
        ASSERT_TRUE(controller->disconnect(display(3), false));
        settle();
        // The system switches every display on as it wakes.
        auto t = machine->backend()->configuration->begin();
        ASSERT_TRUE(t->setEnabled(3, true));
        ASSERT_TRUE(t->complete(os::ConfigScope::session));
        safety->resolvePending(true);
        // The flag marks the refresh as one that follows a wake. With the setting on, display 3
        // goes off again with one entry and one row; with it off, the display counts as back by
        // other means and both are empty.
        settle(/*woke=*/true);
        EXPECT_EQ(online(3), !again);
        EXPECT_EQ(listed().size(), again ? 1u : 0u);
        EXPECT_EQ(journal().size(), again ? 1u : 0u);
        EXPECT_FALSE(safety->hasPendingRevert()) << "no confirmation for the rule";
        // Brings the display back before the teardown, so the pass with the setting on does not
        // end with display 3 off.
        controller->reconnectAll();
        controller.reset();
        manager.reset();
    }
}

// The rule works in both directions. With 2 and 3 connected the built-in panel goes off;
// unplugging 3 leaves one external display and changes nothing; unplugging 2 leaves none and
// brings the panel back.
TEST_F(ConnectionTest, TheBuiltInRuleFollowsExternalDisplays) {
    boot();
    settings->edit([](AppSettings& s) {
        s.displaysAutoDisconnectBuiltIn = true;
        s.displaysAdvanced = true;
    });
    controller->start();
    settle();
    manager->scheduleRefresh(std::chrono::milliseconds(0));
    settle();
    EXPECT_FALSE(online(1)) << "externals are connected";
    ASSERT_EQ(listed(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(controller->disconnected()[0].kind, DisplayKind::builtIn);
    settle();

    ASSERT_TRUE(machine->unplug(3));
    settle();
    EXPECT_FALSE(online(1));
    ASSERT_TRUE(machine->unplug(2));
    settle();
    EXPECT_TRUE(online(1)) << "the last external display left";
    EXPECT_TRUE(controller->disconnected().empty());
}

// Removes one obstacle at a time. The rule's own setting is on throughout, so each check that the
// panel is online is due to the one condition still in the way. displaysChanged() is called
// directly to run the rule at a known moment.
TEST_F(ConnectionTest, TheBuiltInRuleWaitsForTheRiskySwitchAndSafeMode) {
    boot();
    settings->edit([](AppSettings& s) { s.displaysAutoDisconnectBuiltIn = true; });
    controller->start();
    controller->displaysChanged(false);
    EXPECT_TRUE(online(1)) << "risky settings off";

    setAdvanced(true);
    safety->setSafeMode(true);
    controller->displaysChanged(false);
    EXPECT_TRUE(online(1)) << "safe mode";

    safety->setSafeMode(false);
    controller->displaysChanged(false);
    EXPECT_FALSE(online(1));
}

TEST_F(ConnectionTest, AFailedWatcherLaunchKeepsTheOldWatcher) {
    boot();
    ASSERT_TRUE(controller->disconnect(display(2), false));
    // Kept for comparing identity later: the same pointer means that the watcher was neither ended
    // nor replaced.
    const WatcherProcess* first = controller->watcher();
    ASSERT_NE(first, nullptr);
    watchers.failLaunch = true;
    // The switch-off succeeds even though the new watcher can't be launched. The old one is ended
    // only once its successor runs, so display 2 never goes without a watcher.
    ASSERT_TRUE(controller->disconnect(display(3), false));
    EXPECT_EQ(controller->watcher(), first);
    EXPECT_TRUE(watchers.terminated.empty());
}

TEST_F(ConnectionTest, ThePlacesOfSwitchedOffDisplaysAreLeftForTheWatcher) {
    boot();
    // Needed because display 1 is the built-in panel and would be refused otherwise.
    setAdvanced(true);
    // The main display goes: everything shifts so the new main display sits at (0, 0).
    ASSERT_TRUE(controller->disconnect(display(1), false));
    ASSERT_TRUE(controller->disconnect(display(3), false));
    const auto file = controller->placesFile();
    ASSERT_TRUE(file);
    const auto places = ReconnectWatcher::readPlaces(*file);
    ASSERT_EQ(places.size(), 2u);
    // Display 2 was at 1440 and is main now: 1 was at -1440, 3 at +1920 from it.
    EXPECT_EQ(places.at(1).origin, (Point{-1440, 0}));
    EXPECT_EQ(places.at(1).mode, std::optional<std::int64_t>(1));
    EXPECT_EQ(places.at(3).origin, (Point{1920, 0}));
    controller->reconnectAll();
    // Once everything is back the file itself is removed. Reading a missing file gives an empty
    // map, so both checks are needed to tell an empty file from none.
    EXPECT_TRUE(ReconnectWatcher::readPlaces(*file).empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(*file)));
}

// Display 2 is main, between 1 (left, lower down) and 3 (right, higher up): switching it
// off moves each of the others by its own amount.
std::string middleMainRig() {
    // The displays touch without overlapping: 1 covers x from -1280 to 0, 2 from 0 to 1920, and 3
    // from 1920 to 3200, with 3 starting 540 higher. Display 2 starts in mode 11, so a restored
    // mode 12 can only come from a record.
    return R"({"main": 2, "pointer": [10, 10], "displays": [
      {"id": 1, "connector": "DP-2", "name": "Left Monitor", "origin": [-1280, 0],
       "modes": [{"number": 1, "width": 1280, "height": 1024, "refreshRate": 60, "native": true}]},
      {"id": 2, "connector": "DP-1", "name": "Middle Monitor", "origin": [0, 0],
       "modes": [{"number": 11, "width": 1920, "height": 1080, "refreshRate": 60, "native": true},
                 {"number": 12, "width": 1280, "height": 720, "refreshRate": 60}]},
      {"id": 3, "connector": "HDMI-1", "name": "Right Monitor", "origin": [1920, -540],
       "modes": [{"number": 21, "width": 1280, "height": 1024, "refreshRate": 60, "native": true}]}
    ]})";
}

class ConnectionPlacesTest : public ConnectionTest {
protected:
    // Reads the places from the live system, not from the controller, so the tests compare what
    // really is on. A display that is off is missing from the map, which also makes a wrong number
    // of displays show up.
    std::map<std::uint32_t, Rect> bounds() const {
        std::map<std::uint32_t, Rect> all;
        for (auto id : machine->onlineIds())
            if (auto f = apis->facts(id)) all[id] = f->bounds;
        return all;
    }
    std::optional<std::uint32_t> mainId() const { return apis->mainDisplay(); }
    // Starts the inner loop after the outer element, so each pair is tested once and no display is
    // compared with itself.
    static bool overlapping(const std::map<std::uint32_t, Rect>& all) {
        for (auto a = all.begin(); a != all.end(); ++a)
            for (auto b = std::next(a); b != all.end(); ++b)
                if (a->second.intersects(b->second)) return true;
        return false;
    }
    // A process that has ended (and been reaped): its id names nobody now.
    static pid_t goneProcess() {
        const pid_t gone = ::fork();
        if (gone == 0) ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        return gone;
    }
    // The arrangement of middleMainRig() as x, y, width and height. It must be changed together
    // with the rig; the first test of this class checks that the two agree.
    const std::map<std::uint32_t, Rect> before = {
        {1, {-1280, 0, 1280, 1024}}, {2, {0, 0, 1920, 1080}}, {3, {1920, -540, 1280, 1024}}};
};

TEST_F(ConnectionPlacesTest, ADisplaySwitchedBackOnReturnsWhereItWasAndMainWhenItWas) {
    boot(middleMainRig());
    ASSERT_EQ(bounds(), before);
    ASSERT_TRUE(controller->disconnect(display(2), true));
    safety->resolvePending(true); // kept
    ASSERT_FALSE(online(2));
    ASSERT_NE(mainId(), std::optional<std::uint32_t>(2));

    ASSERT_TRUE(controller->reconnect(2));
    // Compares the whole arrangement, not just display 2: the others shifted when it left and have
    // to move back as well.
    EXPECT_EQ(bounds(), before);
    EXPECT_EQ(mainId(), std::optional<std::uint32_t>(2));

    // The same for the last of two switched off in turn, then for the first.
    ASSERT_TRUE(controller->disconnect(display(3), false));
    // Now 3 is already off when 2 goes. Bringing back 2 alone must restore 1 and 2 as they were,
    // with 3 simply missing, and 3 must then find its old place at (1920, -540).
    ASSERT_TRUE(controller->disconnect(display(2), false));
    ASSERT_TRUE(controller->reconnect(2));
    EXPECT_EQ(mainId(), std::optional<std::uint32_t>(2));
    auto expected = before;
    expected.erase(3);
    EXPECT_EQ(bounds(), expected);
    ASSERT_TRUE(controller->reconnect(3));
    EXPECT_EQ(bounds(), before);
}

TEST_F(ConnectionPlacesTest, ADisplayBackAfterTheOthersMovedStandsBesideThemAndIsMainAgain) {
    boot(middleMainRig());
    ASSERT_TRUE(controller->disconnect(display(2), false));
    // Another program moves display 3 after the switch-off: the old arrangement is gone.
    const Rect one = apis->facts(1)->bounds;
    // Puts 3 directly below 1, in the coordinates that hold since 2 went off. The recorded
    // arrangement no longer fits, so the test asks only for no overlap and for 2 as the main
    // display, not for exact places.
    ASSERT_TRUE(machine->setOriginExternally(3, {one.x, one.y + one.height}));
    settle();
    ASSERT_TRUE(controller->reconnect(2));
    const auto now = bounds();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_FALSE(overlapping(now));
    EXPECT_EQ(mainId(), std::optional<std::uint32_t>(2));
}

TEST_F(ConnectionPlacesTest, AfterACrashTheWatcherPutsEveryDisplayBackWithoutOverlap) {
    boot(middleMainRig());
    ASSERT_TRUE(controller->disconnect(display(2), false));
    ASSERT_TRUE(controller->disconnect(display(3), false));
    const auto file = controller->placesFile();
    ASSERT_TRUE(file);
    // The places as the crashed run left them, under the id of a process that has ended.
    const pid_t gone = goneProcess();
    // run() finds the places through the owner's process id in its arguments, so the record has to
    // lie under the id passed below.
    ASSERT_TRUE(ReconnectWatcher::writePlaces(*ReconnectWatcher::placesFilePath(gone), ReconnectWatcher::readPlaces(*file)));

    // The arguments are laid out as on a real command line: program name, flag, owner's process
    // id, then the display ids joined by commas. The owner has already ended, so there is nothing
    // to wait for, and 0 means success.
    EXPECT_EQ(ReconnectWatcher::run({"vistrel", ReconnectWatcher::kFlag, std::to_string(gone), "2,3"},
                                    [&] { return machine->backend(); }),
              0);
    EXPECT_EQ(bounds(), before);
    EXPECT_EQ(mainId(), std::optional<std::uint32_t>(2));
}

TEST_F(ConnectionPlacesTest, AfterACrashWithoutWatcherTheNextStartPutsEveryDisplayBack) {
    boot(middleMainRig());
    ASSERT_TRUE(controller->disconnect(display(2), false));
    ASSERT_TRUE(controller->disconnect(display(3), false));
    const auto file = controller->placesFile();
    ASSERT_TRUE(file);
    const auto orphan = ReconnectWatcher::placesFilePath(goneProcess());
    ASSERT_TRUE(ReconnectWatcher::writePlaces(*orphan, ReconnectWatcher::readPlaces(*file)));
    // The process dies, and so does its watcher (a fake here) before it could act.
    auto dead = std::move(controller);
    // Empties the record under the old controller's own path, so the orphaned file is the only
    // source of places for the next start.
    ReconnectWatcher::writePlaces(*file, {});
    makeController();
    controller->start();
    EXPECT_EQ(bounds(), before);
    EXPECT_EQ(mainId(), std::optional<std::uint32_t>(2));
    EXPECT_TRUE(journal().empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(*orphan)));
}

TEST_F(ConnectionPlacesTest, EverythingBackOnInOneStepPutsBackTheArrangementOfTheFirstSwitchOff) {
    // However many went off in turn, "switch every display back on" (also at quit and on
    // panic) gives what the watcher gives: every display at its place then, the main of then.
    const std::vector<std::vector<std::uint32_t>> orders = {{2, 1}, {2, 3}, {3, 2}, {1, 3}, {3, 1}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        boot(middleMainRig());
        // The second display leaves from an arrangement that the first one has already shifted.
        // With {2, 1}, display 1 is recorded after the main display has gone, so restoring each
        // record by itself would not lead back to the starting places.
        for (auto id : order) ASSERT_TRUE(controller->disconnect(display(id), false));
        settle();
        controller->reconnectAll();
        EXPECT_EQ(bounds(), before);
        EXPECT_EQ(mainId(), std::optional<std::uint32_t>(2));
        EXPECT_TRUE(controller->disconnected().empty());
        EXPECT_TRUE(journal().empty());
    }
    // The built-in panel, then the monitor at the far right: both back where they were.
    boot();
    // The default rig has the built-in panel as display 1, which needs the risky settings. In
    // middleMainRig() no display did, so the loop above could do without them.
    setAdvanced(true);
    std::map<std::uint32_t, Rect> rig;
    for (auto id : machine->onlineIds()) rig[id] = apis->facts(id)->bounds;
    ASSERT_TRUE(controller->disconnect(display(1), false));
    ASSERT_TRUE(controller->disconnect(display(3), false));
    controller->reconnectAll();
    EXPECT_EQ(bounds(), rig);
    EXPECT_EQ(mainId(), std::optional<std::uint32_t>(1));
}

TEST_F(ConnectionPlacesTest, RecordsThatCannotBeReadAreSetAsideOnceWithALogLine) {
    const std::string runtime = dir.path().toStdString();
    // Forks anew for each name, so the five files belong to different runs that have ended and the
    // start looks at each of them.
    auto named = [] { return ReconnectWatcher::placesFilePath(goneProcess()).value(); };
    // Bad JSON; larger than any record; a link; open to others; the right shape of nothing.
    const std::vector<std::string> files = {named(), named(), named(), named(), named()};
    // Sets the permissions with chmod() after writing, so the process's umask can't narrow the
    // 0666 that one of the cases depends on.
    auto write = [](const std::string& path, const std::string& text, int mode) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
        f.close();
        ::chmod(path.c_str(), mode);
    };
    write(files[0], "[{\"id\": 2, \"x\": ", 0600);
    // Two brackets around kMaxRecordBytes spaces make the file two bytes too long. As JSON it is a
    // valid empty list, so only the size can be the reason for refusing it.
    write(files[1], "[" + std::string(ReconnectPlaces::kMaxRecordBytes, ' ') + "]", 0600);
    write(runtime + "/target.json", "[]", 0600);
    // The target holds valid JSON with tight permissions, so the file can be refused only for
    // being a link.
    ASSERT_EQ(::symlink((runtime + "/target.json").c_str(), files[2].c_str()), 0);
    write(files[3], R"([{"id": 2, "x": 0, "y": 0}])", 0666);
    write(files[4], R"({"id": 2})", 0600);
    const auto mark = log::Store::shared().lastSequence();

    boot(middleMainRig());
    controller->start();
    int lines = 0;
    for (const auto& e : log::Store::shared().since(mark)) lines += e.message.find("set aside") != std::string::npos;
    EXPECT_EQ(lines, int(files.size()));
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        // symlink_status() looks at the link itself, where a plain exists() on the path would
        // follow it to the target. Each file must have been renamed with the suffix, and the link
        // must have been moved as a link.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f)));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(f + ".unreadable")));
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(runtime + "/target.json"))) << "a link's target is left alone";

    // The next start reads none of them again.
    const auto second = log::Store::shared().lastSequence();
    // Destroyed before its successor is made. The renamed files are still in the folder, so this
    // start shows that the suffix keeps them from being read again.
    controller.reset();
    makeController();
    controller->start();
    for (const auto& e : log::Store::shared().since(second))
        EXPECT_EQ(e.message.find("set aside"), std::string::npos) << e.message;
}

TEST_F(ConnectionPlacesTest, WhateverARecordSaysADisplayComesBackWithItsModeAndOverNoOther) {
    // The record of a run that crashed with display 2 off (at mode 12), bent in the ways a
    // crash or a stranger could leave it.
    const std::string good =
        R"({"id": 2, "x": 0, "y": 0, "mode": 12, "main": true,
            "before": {"main": 2, "displays": [{"id": 1, "x": -1280, "y": 0, "width": 1280, "height": 1024},
                       {"id": 2, "x": 0, "y": 0, "width": 1280, "height": 720},
                       {"id": 3, "x": 1280, "y": -540, "width": 1280, "height": 1024}]},
            "after": {"main": 1, "displays": [{"id": 1, "x": 0, "y": 0, "width": 1280, "height": 1024},
                      {"id": 3, "x": 1280, "y": -540, "width": 1280, "height": 1024}]}})";
    // Replaces the first match only, so a change to display 3 lands in the "before" part while
    // "after" stays intact. The check on the search makes a pattern that no longer fits fail,
    // instead of letting the unbent record pass as a case.
    auto bent = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return "[" + text + "]";
    };
    struct Case {
        const char* what;
        std::string record;
    };
    // The first four cases bend the full record; the last two use the old format, which has no
    // "before" or "after". In the second case display 3 would start at (1000, 500), inside display
    // 2, which covers 1280 by 720 from (0, 0).
    const std::vector<Case> cases = {
        {"every display at 0,0", bent(R"("x": -1280, "y": 0, "width": 1280, "height": 1024},
                       {"id": 2, "x": 0, "y": 0)", R"("x": 0, "y": 0, "width": 1280, "height": 1024},
                       {"id": 2, "x": 0, "y": 0)")},
        {"one display moved over another", bent(R"("id": 3, "x": 1280, "y": -540)", R"("id": 3, "x": 1000, "y": 500)")},
        {"a place a billion points away", bent(R"("id": 3, "x": 1280, "y": -540)", R"("id": 3, "x": 1e9, "y": -540)")},
        {"a place beyond the largest screen", bent(R"("id": 3, "x": 1280, "y": -540)", R"("id": 3, "x": 20000, "y": 20000)")},
        {"the old format over another display", R"([{"id": 2, "x": 100, "y": 100, "mode": 12}])"},
        {"the old format half a billion points away", R"([{"id": 2, "x": -5e8, "y": 0, "mode": 12}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boot(middleMainRig());
        {
            auto t = machine->backend()->configuration->begin();
            // Switches 2 off without a controller, so no journal or places file of a live run
            // exists and the bent record is all the watcher has.
            ASSERT_TRUE(t->setEnabled(2, false));
            ASSERT_TRUE(t->complete(os::ConfigScope::session));
        }
        const pid_t gone = goneProcess();
        const auto path = ReconnectWatcher::placesFilePath(gone);
        // Written by hand because these contents have to reach the reader exactly as they stand.
        // The permissions are narrowed to 0600 below, since a record open to others would be set
        // aside and its content never tried.
        QFile f(QString::fromStdString(*path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.record.data(), qint64(c.record.size()));
        f.close();
        ::chmod(path->c_str(), 0600);

        EXPECT_EQ(ReconnectWatcher::run({"vistrel", ReconnectWatcher::kFlag, std::to_string(gone), "2"},
                                        [&] { return machine->backend(); }),
                  0);
        ASSERT_TRUE(online(2));
        // The display was in mode 11 when it went off, so 12 shows that the mode is taken from the
        // record even when its places can't be used.
        EXPECT_EQ(machine->display(2)->rig.mode, 12);
        EXPECT_EQ(bounds().size(), 3u);
        EXPECT_FALSE(overlapping(bounds()));
    }
}

// The watcher has two reasons to run: displays that are off, and colour tables that are applied.
// It may end only when both are gone, so switching display 3 back on must not end it.
TEST_F(ConnectionPlacesTest, ColourTablesKeepAWatcherWithNothingSwitchedOff) {
    boot(middleMainRig());
    controller->start();
    controller->setTablesApplied(true);
    ASSERT_NE(controller->watcher(), nullptr);
    // An empty id list is a valid launch here: the watcher then has no display to switch on and
    // runs for the tables alone.
    EXPECT_EQ(watchers.launches.back(), watcherArgs({}));
    ASSERT_TRUE(controller->disconnect(display(3), false));
    ASSERT_TRUE(controller->reconnect(3));
    EXPECT_NE(controller->watcher(), nullptr) << "the tables are still on";
    EXPECT_EQ(watchers.launches.back(), watcherArgs({}));
    controller->setTablesApplied(false);
    EXPECT_EQ(controller->watcher(), nullptr);
}

} // namespace
