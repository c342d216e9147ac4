#pragma once
// Switching displays off and on for the session, as if their cables were pulled.
//
// - Refuses what would leave the user without a usable screen (refusal()).
// - Records every switch-off in the undo journal; start() at the next launch switches the
//   journal's displays back on, so a crash never leaves them off for good.
// - Keeps one reconnect watcher process (services/connection/reconnect_watcher.hpp) alive
//   while anything is switched off or a colour table of the program is on a display; it is replaced whenever the list changes and after
//   every display change, and ended when the list is empty.
// - Turns display changes into the display events "connected" and "disconnected" (and the
//   screens' sleep and wake into "sleep" and "wake"), which the user's event rules run
//   (without them they are only logged).
// - Carries out the two automatic rules: switch a display off again after the machine
//   wakes, and keep the built-in panel off while an external display is connected.
//
// A switch-on that fails keeps its entry, its journal row and therefore the watcher: a
// display must never stay dark with nothing left to bring it back.
//
// One instance per process (the composition root's), main thread only.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "core/displays/display_info.hpp"
#include "core/model/display_identity.hpp"
#include "core/records/display_event_action.hpp"
#include "core/store/display_store.hpp"
#include "os/display/subscription.hpp"
#include "services/connection/reconnect_watcher.hpp"

namespace vistrel {

class DisplayEventRunner;
class DisplayManager;
class DisplaySafety;
class RiskyWrite;
class SettingsViewModel;

// A running reconnect watcher.
class WatcherProcess {
public:
    virtual ~WatcherProcess() = default;
    virtual pid_t pid() const = 0;
    // Ends the watcher without letting it act, and reaps it.
    virtual void terminate() = 0;
};

// Starts this executable with the watcher arguments; nullptr when it cannot be started.
using WatcherLauncher = std::function<std::unique_ptr<WatcherProcess>(const std::vector<std::string>& arguments)>;

// The real launcher: /proc/self/exe in its own process group, standard streams on
// /dev/null, no other descriptors inherited.
std::unique_ptr<WatcherProcess> launchWatcherProcess(const std::vector<std::string>& arguments);
// The same with a given executable (tests).
std::unique_ptr<WatcherProcess> launchWatcherProcess(const std::string& executable,
                                                     const std::vector<std::string>& arguments);

class ConnectionController : public QObject {
    Q_OBJECT
public:
    struct Disconnected {
        DisplayId id = 0;
        std::string key;
        std::string name;   // the profile's name when it was switched off, else the system's
        DisplayKind kind = DisplayKind::external;
        std::optional<std::int64_t> journalID;
        friend bool operator==(const Disconnected&, const Disconnected&) = default;
    };

    // `store` none: no journal. `owner`: the process id the watcher waits for (this one).
    // `events`: the user's display event rules; none: the events are only logged.
    ConnectionController(DisplayManager& manager, DisplaySafety& safety, SettingsViewModel& settings,
                         std::optional<DisplayStore> store, WatcherLauncher launcher, pid_t owner,
                         const DisplayEventRunner* events = nullptr, QObject* parent = nullptr);
    ~ConnectionController() override;

    const std::vector<Disconnected>& disconnected() const { return disconnected_; }
    bool isStarted() const { return started_; }

    // Why `display` may not be switched off, as the English text that is its localization
    // key (AppLocale::localized), or nothing. A display already switched off, or no longer
    // online, is refused too (a page or a command may still hold it).
    std::optional<std::string> refusal(const DisplayInfo& display) const;
    // Switches the display off for the session; with `confirm` the safety service asks the
    // user to keep it. False when refused, when its journal row could not be written, or
    // when the system refused; failure() then says why.
    bool disconnect(const DisplayInfo& display, bool confirm);
    // Why the last disconnect() failed, as the English text that is its localization key;
    // empty after a success.
    const std::string& failure() const { return failure_; }
    // Switches a display of the list back on. False when it is not in the list or the
    // system refused (the entry then stays, with its journal row and the watcher).
    bool reconnect(DisplayId id);
    // Every display of the list back on in one step, each at its place and the main display
    // as it was, the way the watcher would (quit, panic, "switch every display back on").
    // Those the system could not switch on stay listed.
    void reconnectAll();

    // Once: switches the journal's displays back on, follows display changes and the
    // screens' sleep and wake.
    void start();

    // Colour tables of this program are on some display: the watcher then runs too, also
    // with nothing switched off, since the X server keeps a table after its program died.
    // The watcher's backend puts the displays' own tables back (os/x11/gamma.hpp).
    void setTablesApplied(bool applied);

    // The running watcher, for tests and diagnostics.
    const WatcherProcess* watcher() const { return watcher_.get(); }
    std::optional<std::string> placesFile() const { return placesFile_; }

    // The display-change handler; public for tests.
    void displaysChanged(bool woke);

    // The configure-enabled step: one transaction, completed for the session only. Switching
    // a display off is risky: only a step DisplaySafety runs may do it (`leave`).
    static bool setEnabled(os::Configuration* configuration, bool enabled, DisplayId id, const RiskyWrite& leave);

signals:
    void disconnectedChanged();

private:
    os::Configuration* configuration() const;
    void updateWatcher();
    void applyAutoDisconnect(const std::vector<DisplayInfo>& online);
    void runEvents(DisplayEventAction::Trigger trigger, const std::optional<std::string>& key);
    void deleteJournalRow(const std::optional<std::int64_t>& id);
    void removeEntries(DisplayId id);
    // Switches the listed displays of `ids` on together; the ids that came back.
    std::set<DisplayId> switchOn(const std::vector<DisplayId>& ids);
    void replayJournal(const std::map<std::uint32_t, ReconnectWatcher::Place>& places);

    DisplayManager& manager_;
    DisplaySafety& safety_;
    SettingsViewModel& settings_;
    std::optional<DisplayStore> store_;
    WatcherLauncher launcher_;
    pid_t owner_ = 0;

    std::vector<Disconnected> disconnected_;
    std::string failure_;
    bool started_ = false;
    bool tablesApplied_ = false;
    std::unique_ptr<WatcherProcess> watcher_;
    std::set<std::string> knownKeys_;
    std::map<std::uint32_t, ReconnectWatcher::Place> places_;
    std::optional<std::string> placesFile_;
    const DisplayEventRunner* events_ = nullptr;
    os::Subscription systemEvents_;
};

} // namespace vistrel
