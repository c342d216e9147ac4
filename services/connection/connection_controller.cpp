#include "services/connection/connection_controller.hpp"

#include "services/connection/display_event_runner.hpp"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>

#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "os/process/process.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/database_location.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {

namespace {

// The refusals, as the localization keys the pages show.
constexpr const char* kNoCall = QT_TRANSLATE_NOOP("Vistrel", "This system doesn't offer the call this needs.");
constexpr const char* kBuiltInRisky =
    QT_TRANSLATE_NOOP("Vistrel", "Switching the built-in display off is a risky setting: on some computers it only "
                                 "comes back after a restart. Turn on the risky settings under Safety to allow it.");
constexpr const char* kLastDisplay = QT_TRANSLATE_NOOP("Vistrel", "The last display stays on.");
constexpr const char* kNotRecorded =
    QT_TRANSLATE_NOOP("Vistrel", "Its record for switching it back on could not be written (is the disk full or the "
                                 "data folder read-only?), so it stays on.");
constexpr const char* kSystemRefused = QT_TRANSLATE_NOOP("Vistrel", "The system refused to switch it off.");
constexpr const char* kAlreadyOff = QT_TRANSLATE_NOOP("Vistrel", "This display is switched off.");
constexpr const char* kNotOnline = QT_TRANSLATE_NOOP("Vistrel", "This display is not connected.");

class SpawnedWatcher final : public WatcherProcess {
public:
    explicit SpawnedWatcher(std::unique_ptr<os::process::Child> child) : child_(std::move(child)) {}
    pid_t pid() const override { return child_->pid(); }
    void terminate() override { child_->terminate(); }

private:
    std::unique_ptr<os::process::Child> child_;
};

double now() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

QString disconnectSignature(const std::string& key) { return QStringLiteral("disconnect:") + QString::fromStdString(key); }

} // namespace

std::unique_ptr<WatcherProcess> launchWatcherProcess(const std::string& executable,
                                                     const std::vector<std::string>& arguments) {
    // Its own process group, so that a Control-C meant for the application does not end
    // the one thing that would clean up after it.
    auto child = os::process::spawnDetached(executable, arguments);
    if (!child) return nullptr;
    return std::make_unique<SpawnedWatcher>(std::move(child));
}

std::unique_ptr<WatcherProcess> launchWatcherProcess(const std::vector<std::string>& arguments) {
    return launchWatcherProcess(os::process::ownExecutable(), arguments);
}

ConnectionController::ConnectionController(DisplayManager& manager, DisplaySafety& safety, SettingsViewModel& settings,
                                           std::optional<DisplayStore> store, WatcherLauncher launcher, pid_t owner,
                                           const DisplayEventRunner* events, QObject* parent)
    : QObject(parent), manager_(manager), safety_(safety), settings_(settings), store_(std::move(store)),
      launcher_(std::move(launcher)), owner_(owner), events_(events) {}

ConnectionController::~ConnectionController() {
    if (watcher_) watcher_->terminate();
    if (placesFile_) ReconnectWatcher::writePlaces(*placesFile_, {});
}

os::Configuration* ConnectionController::configuration() const {
    const auto& apis = manager_.features();
    return apis ? apis->backend().configuration.get() : nullptr;
}

bool ConnectionController::setEnabled(os::Configuration* configuration, bool enabled, DisplayId id, const RiskyWrite&) {
    if (!configuration) return false;
    auto transaction = configuration->begin();
    if (!transaction) return false;
    if (!transaction->setEnabled(id, enabled)) {
        transaction->cancel();
        return false;
    }
    return transaction->complete(os::ConfigScope::session);
}

std::optional<std::string> ConnectionController::refusal(const DisplayInfo& display) const {
    if (!configuration()) return std::string(kNoCall);
    // A page or command may hold a display that has gone since: switching it off again
    // would list it twice, write two journal rows and hand the watcher its id twice.
    if (std::any_of(disconnected_.begin(), disconnected_.end(), [&](const Disconnected& d) { return d.id == display.id; }))
        return std::string(kAlreadyOff);
    if (!manager_.display(display.id)) return std::string(kNotOnline);
    if (display.kind == DisplayKind::builtIn && !settings_.settings().displaysAdvanced) return std::string(kBuiltInRisky);
    if (display.kind == DisplayKind::virtualDisplay) return std::nullopt;
    const bool another = std::any_of(manager_.displays().begin(), manager_.displays().end(), [&](const DisplayInfo& d) {
        return d.id != display.id && d.kind != DisplayKind::virtualDisplay && !d.mirrorOf;
    });
    if (!another) return std::string(kLastDisplay);
    return std::nullopt;
}

bool ConnectionController::disconnect(const DisplayInfo& display, bool confirm) {
    failure_.clear();
    if (auto refused = refusal(display)) {
        failure_ = *refused;
        return false;
    }

    const DisplayProfile profile = manager_.profile(display);
    const std::string name = profile.name ? *profile.name : display.systemName;

    const auto switchOff = [&](const RiskyWrite& leave) -> bool {
        std::optional<std::int64_t> journalID;
        if (store_) {
            DisplayJournalEntry entry;
            entry.kind = DisplayJournalEntry::Kind::disconnected;
            entry.display = display.key;
            entry.detail = std::to_string(display.id);
            entry.date = now();
            try {
                journalID = store_->record(entry);
            } catch (const std::exception& error) {
                // Without its row nothing would switch the display back on after a crash:
                // nothing is switched off without its record.
                failure_ = kNotRecorded;
                log::error("display %u not switched off: its undo record could not be written (%s)", display.id,
                           error.what());
                return false;
            }
        }

        // Where every display stands now, and (below) where the others stand once this one is
        // off: switching it back on puts that arrangement back while nothing else moved since.
        // Both are asked of the system afresh, so that they are what it settled on, not what was
        // last read (another program may have moved displays a moment ago).
        const auto& apis = *manager_.features();
        os::Displays* displays = apis.backend().displays.get();
        const auto arrangementBefore = displays ? ReconnectWatcher::arrangementOf(*displays) : ReconnectWatcher::Arrangement{};
        const auto before = apis.facts(display.id);
        const auto mode = apis.currentMode(display.id);

        if (!setEnabled(configuration(), false, display.id, leave)) {
            failure_ = kSystemRefused;
            deleteJournalRow(journalID);
            log::error("display %u not switched off", display.id);
            return false;
        }

        if (before) {
            const auto arrangementAfter = displays ? ReconnectWatcher::arrangementOf(*displays) : ReconnectWatcher::Arrangement{};
            places_[display.id] = ReconnectPlaces::recordSwitchOff(display.id, before->bounds, mode,
                                                                   static_cast<int>(std::lround(before->rotation)) % 360,
                                                                   arrangementBefore, arrangementAfter);
        }

        disconnected_.push_back({display.id, display.key, name, display.kind, journalID});
        updateWatcher();
        safety_.updatePanicHotKey();
        log::info("display %u switched off", display.id);
        emit disconnectedChanged();
        return true;
    };

    if (!confirm) return safety_.applyByRule(switchOff);
    QPointer<ConnectionController> self(this);
    const DisplayId id = display.id;
    return safety_.change([&](const RiskyWrite& leave) -> std::optional<Confirmation> {
        if (!switchOff(leave)) return std::nullopt;
        return Confirmation{AppLocale::localized("%1 is switched off").arg(QString::fromStdString(name)),
                            disconnectSignature(display.key),
                            [self, id](const RiskyWrite&) { return self && self->reconnect(id); }};
    });
}

bool ConnectionController::reconnect(DisplayId id) {
    if (std::none_of(disconnected_.begin(), disconnected_.end(), [id](const Disconnected& d) { return d.id == id; }))
        return false;
    return switchOn({id}).count(id) > 0;
}

void ConnectionController::reconnectAll() {
    std::vector<DisplayId> ids;
    for (const auto& entry : disconnected_)
        if (std::find(ids.begin(), ids.end(), entry.id) == ids.end()) ids.push_back(entry.id);
    if (!ids.empty()) switchOn(ids);
}

std::set<DisplayId> ConnectionController::switchOn(const std::vector<DisplayId>& ids) {
    // Back where they were (and main when one was) while the others stand as they left them:
    // every display of `ids` in one step, from the same places the watcher reads.
    std::vector<DisplayId> on;
    if (auto* config = configuration()) {
        std::map<std::uint32_t, ReconnectWatcher::Place> places;
        for (auto id : ids)
            if (auto p = places_.find(id); p != places_.end()) places.insert(*p);
        on = ReconnectWatcher::switchOnAll(*config, manager_.features()->backend().displays.get(), ids, places);
    }
    const std::set<DisplayId> back(on.begin(), on.end());

    // A display the system could not switch on keeps its entry, journal row and watcher, so
    // that a later try, the watcher or the next launch still brings it back. Only a display
    // that is not connected any more has nothing left to bring back.
    std::optional<std::vector<DisplayId>> connected;
    if (const auto& backend = manager_.features()->backend(); backend.displays && back.size() < ids.size())
        connected = backend.displays->connected();
    bool forgot = false;
    for (auto id : ids) {
        const bool ok = back.count(id) > 0;
        const bool forget = ok || (connected && std::find(connected->begin(), connected->end(), id) == connected->end());
        if (forget) {
            auto it = std::find_if(disconnected_.begin(), disconnected_.end(), [id](const Disconnected& d) { return d.id == id; });
            if (it != disconnected_.end()) {
                const Disconnected entry = *it;
                disconnected_.erase(it);
                places_.erase(id);
                deleteJournalRow(entry.journalID);
                forgot = true;
                // Back on by this road: its switch-off waits for no answer any more.
                safety_.undoneElsewhere(disconnectSignature(entry.key));
            }
        }
        log::info("display %u switched on: %s", id, ok ? "true" : "false");
    }
    updateWatcher();
    safety_.updatePanicHotKey();
    if (forgot) emit disconnectedChanged();
    return back;
}

void ConnectionController::deleteJournalRow(const std::optional<std::int64_t>& id) {
    if (!id || !store_) return;
    try {
        store_->clearJournal(*id);
    } catch (const std::exception&) {
        // The row is replayed at the next start, which switches on a display that is on.
    }
}

void ConnectionController::removeEntries(DisplayId id) {
    std::vector<Disconnected> kept;
    for (auto& entry : disconnected_) {
        if (entry.id == id) {
            deleteJournalRow(entry.journalID);
            // It came back by other means: its switch-off waits for no answer any more.
            safety_.undoneElsewhere(disconnectSignature(entry.key));
        } else {
            kept.push_back(std::move(entry));
        }
    }
    disconnected_ = std::move(kept);
    places_.erase(id);
}

void ConnectionController::replayJournal(const std::map<std::uint32_t, ReconnectWatcher::Place>& places) {
    if (!store_) return;
    std::vector<DisplayJournalEntry> entries;
    try {
        entries = store_->journal(DisplayJournalEntry::Kind::disconnected);
    } catch (const std::exception&) {
        entries.clear();
    }
    const auto& backend = manager_.features()->backend();
    auto parse = [](const std::string& detail) -> std::optional<std::uint32_t> {
        if (detail.empty() || !std::all_of(detail.begin(), detail.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        errno = 0;
        const unsigned long long value = std::strtoull(detail.c_str(), nullptr, 10);
        if (errno != 0 || value > UINT32_MAX) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    };
    // The displays still off, switched on together in the order they went off, so that the
    // places a run that crashed left put every one back where it was.
    std::vector<std::uint32_t> off;
    const auto online = backend.displays ? backend.displays->online() : std::vector<DisplayId>{};
    for (const auto& entry : entries) {
        const auto id = parse(entry.detail);
        if (id && std::find(online.begin(), online.end(), *id) == online.end() &&
            std::find(off.begin(), off.end(), *id) == off.end())
            off.push_back(*id);
    }
    std::vector<std::uint32_t> on;
    if (auto* config = configuration(); config && !off.empty())
        on = ReconnectWatcher::switchOnAll(*config, backend.displays.get(), off, places);

    for (const auto& entry : entries) {
        const auto id = parse(entry.detail);
        bool keep = false;
        if (id && std::find(on.begin(), on.end(), *id) == on.end() &&
            std::find(online.begin(), online.end(), *id) == online.end() && backend.displays) {
            // Still connected and still off: keep the row and carry the display in the list,
            // so the page offers it, the watcher covers it and the next start tries again.
            const auto connected = backend.displays->connected();
            keep = std::find(connected.begin(), connected.end(), *id) != connected.end() &&
                   std::none_of(disconnected_.begin(), disconnected_.end(),
                                [&](const Disconnected& d) { return d.id == *id; });
        }
        if (!keep) {
            deleteJournalRow(entry.id);
            continue;
        }
        Disconnected d;
        d.id = *id;
        d.key = entry.display;
        d.name = text::shownName(entry.display);
        d.journalID = entry.id;
        if (auto facts = backend.displays->facts(*id)) {
            if (!facts->name.empty()) d.name = text::shownName(facts->name);
            if (facts->builtIn) d.kind = DisplayKind::builtIn;
        }
        log::error("display %u could not be switched back on", *id);
        if (auto p = places.find(*id); p != places.end()) places_[*id] = p->second;
        disconnected_.push_back(std::move(d));
    }
}

void ConnectionController::start() {
    if (started_) return;
    started_ = true;

    // Places left by earlier runs that crashed, for the displays their watchers did not
    // switch back on.
    replayJournal(ReconnectWatcher::orphanedPlaces());
    if (const int removed = ReconnectWatcher::removeOrphanedPlaces())
        log::info("removed %d places file(s) of earlier runs", removed);

    knownKeys_.clear();
    for (const auto& d : manager_.displays()) knownKeys_.insert(d.key);

    QPointer<ConnectionController> self(this);
    manager_.appendChangeHandler([self](bool woke) {
        if (self) self->displaysChanged(woke);
    }, staticMetaObject.className());

    const auto& backend = manager_.features()->backend();
    if (backend.events) {
        systemEvents_ = backend.events->observe([self](os::SystemEvent event) {
            if (!self) return;
            if (event == os::SystemEvent::screensDidSleep) self->runEvents(DisplayEventAction::Trigger::sleep, std::nullopt);
            if (event == os::SystemEvent::screensDidWake) self->runEvents(DisplayEventAction::Trigger::wake, std::nullopt);
        });
    }

    if (!disconnected_.empty()) {
        updateWatcher();
        safety_.updatePanicHotKey();
        emit disconnectedChanged();
    }
}

void ConnectionController::displaysChanged(bool woke) {
    const std::vector<DisplayInfo> online = manager_.displays();
    std::set<std::uint32_t> onlineIds;
    for (const auto& d : online) onlineIds.insert(d.id);

    bool changed = false;
    const auto entries = disconnected_;
    for (const auto& entry : entries) {
        if (!onlineIds.count(entry.id)) continue;
        // Already handled through an earlier entry with the same id.
        if (std::none_of(disconnected_.begin(), disconnected_.end(),
                         [&](const Disconnected& d) { return d.id == entry.id; }))
            continue;
        changed = true;
        const auto display = manager_.display(entry.id);
        removeEntries(entry.id);
        if (woke && settings_.settings().displaysDisconnectAgainAfterWake && display) {
            // The system switched it back on while waking; the user wanted it off.
            disconnect(*display, false);
        }
    }
    updateWatcher();
    if (changed) {
        safety_.updatePanicHotKey();
        emit disconnectedChanged();
    }

    std::set<std::string> onlineKeys;
    for (const auto& d : online) onlineKeys.insert(d.key);
    for (const auto& key : onlineKeys)
        if (!knownKeys_.count(key)) runEvents(DisplayEventAction::Trigger::connected, key);
    for (const auto& key : knownKeys_) {
        if (onlineKeys.count(key)) continue;
        // A display this program switched off did not go away on its own.
        const bool ours = std::any_of(disconnected_.begin(), disconnected_.end(),
                                      [&](const Disconnected& d) { return d.key == key; });
        if (!ours) runEvents(DisplayEventAction::Trigger::disconnected, key);
    }
    knownKeys_ = std::move(onlineKeys);

    applyAutoDisconnect(online);
}

void ConnectionController::applyAutoDisconnect(const std::vector<DisplayInfo>& online) {
    const AppSettings& s = settings_.settings();
    if (!s.displaysAutoDisconnectBuiltIn || !s.displaysAdvanced) return;
    const bool external = std::any_of(online.begin(), online.end(), [](const DisplayInfo& d) {
        return d.kind == DisplayKind::external || d.kind == DisplayKind::tv;
    });
    auto builtIn = std::find_if(online.begin(), online.end(), [](const DisplayInfo& d) { return d.kind == DisplayKind::builtIn; });
    if (builtIn != online.end() && external && !safety_.isSafeMode()) {
        disconnect(*builtIn, false);
        return;
    }
    if (external) return;
    auto entry = std::find_if(disconnected_.begin(), disconnected_.end(),
                              [](const Disconnected& d) { return d.kind == DisplayKind::builtIn; });
    if (entry != disconnected_.end()) reconnect(entry->id);
}

void ConnectionController::updateWatcher() {
    if (!placesFile_) placesFile_ = ReconnectWatcher::placesFilePath(owner_);

    // With nothing switched off but colour tables on, a watcher with no display to switch
    // on still runs: its backend puts the tables back.
    if (disconnected_.empty() && !tablesApplied_) {
        if (watcher_) watcher_->terminate();
        watcher_.reset();
        if (placesFile_) ReconnectWatcher::writePlaces(*placesFile_, {});
        return;
    }

    std::vector<std::uint32_t> ids;
    std::map<std::uint32_t, ReconnectWatcher::Place> places;
    for (const auto& entry : disconnected_) {
        ids.push_back(entry.id);
        if (auto p = places_.find(entry.id); p != places_.end()) places[entry.id] = p->second;
    }
    if (placesFile_) ReconnectWatcher::writePlaces(*placesFile_, places);

    // The new watcher starts before the old one ends, so that no moment is left without one;
    // when it cannot start the old one stays, still covering what was off when it began.
    auto fresh = launcher_ ? launcher_(ReconnectWatcher::arguments(owner_, ids)) : nullptr;
    if (!fresh) return;
    if (watcher_) watcher_->terminate();
    watcher_ = std::move(fresh);
}

void ConnectionController::setTablesApplied(bool applied) {
    if (applied == tablesApplied_) return;
    tablesApplied_ = applied;
    updateWatcher();
}

void ConnectionController::runEvents(DisplayEventAction::Trigger trigger, const std::optional<std::string>& key) {
    log::info("display event %s: %s", std::string(rawValue(trigger)), key ? *key : std::string("every display"));
    if (events_) events_->run(trigger, key);
}

} // namespace vistrel
