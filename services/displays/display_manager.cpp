/*
 * Keeps the list of connected displays and their profiles, and tells the services when to look
 * again. A display notice or a wake restarts one timer; when it fires, the list is rebuilt and the
 * change handlers run. A rebuild gathers facts and a description for each display, derives the
 * keys from all identities together, and signals only when the result differs. Profile edits
 * change memory first and then go to the store, where refused writes are tracked. Until start()
 * has run, no stored profile is loaded and no notice is followed.
 */
#include "services/displays/display_manager.hpp"

#include "services/displays/stored_profile.hpp"

#include <iterator>
#include <unordered_set>
#include <utility>

#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "core/model/edid.hpp"
#include "services/settings/database_location.hpp"

namespace vistrel {

DisplayManager::DisplayManager(std::shared_ptr<DisplayFeatures> apis, std::optional<DisplayStore> store,
                               std::unique_ptr<RefreshTimer> timer, QObject* parent)
    : QObject(parent), features_(std::move(apis)), store_(std::move(store)), timer_(std::move(timer)) {
    if (!features_) features_ = std::make_shared<DisplayFeatures>(nullptr);
    if (!timer_) timer_ = std::make_unique<QtRefreshTimer>();
}

DisplayManager::~DisplayManager() = default;

void DisplayManager::start() {
    if (started_) return;
    // Set before the work, so that a slot on one of the signals below that calls start() again
    // returns at once.
    started_ = true;

    if (store_) {
        try {
            auto stored = store_->load<DisplayProfile>(DisplayStore::Table::profile);
            profiles_ = {std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end())};
        } catch (const std::exception&) {
            profiles_.clear(); // runs on without stored profiles; not reported
        }
    }
    // Announced before the first refresh(), so a slot on displaysChanged already finds the stored
    // profiles in place.
    if (!profiles_.empty()) emit profilesChanged();

    refresh();

    const auto& backend = features_->backend();
    if (backend.displays) {
        displayNotices_ = backend.displays->observe([this](const os::DisplayNotice& notice) { noticeReceived(notice); });
    }
    if (backend.events) {
        systemEvents_ = backend.events->observe([this](os::SystemEvent event) {
            if (event == os::SystemEvent::didWake) systemWoke();
        });
    }
}

void DisplayManager::appendChangeHandler(ChangeHandler handler, std::string name) {
    // Calling an empty std::function throws, so one is not admitted. Handlers and names are
    // appended together, which keeps index i of both lists on the same service.
    if (!handler) return;
    onChange_.push_back(std::move(handler));
    changeHandlerNames_.push_back(std::move(name));
}

void DisplayManager::noticeReceived(const os::DisplayNotice& notice) {
    // The begin notice comes before the change has happened; the change's own notice follows.
    if (notice.flags & os::change::beginConfiguration) return;
    // Each notice restarts the wait: notices at 0, 150 and 300 ms lead to one refresh at 500 ms.
    scheduleRefresh(kNoticeDelay);
}

void DisplayManager::systemWoke() {
    // Kept apart from the timer because a later notice replaces the pending call. A wake at 0 ms
    // and a notice at 100 ms give one refresh at 300 ms, and it still reports the wake.
    wokeSinceRefresh_ = true;
    scheduleRefresh(kWakeDelay);
}

void DisplayManager::scheduleRefresh(std::chrono::milliseconds delay) {
    QPointer<DisplayManager> self(this);
    timer_->start(delay, [self] {
        if (self) self->runScheduledRefresh();
    });
}

void DisplayManager::runScheduledRefresh() {
    // Taken and cleared before the work, so a wake that arrives while the refresh or a handler
    // runs is kept for the next round.
    bool woke = std::exchange(wokeSinceRefresh_, false);
    refresh();
    auto handlers = onChange_; // the list as it stood when the loop began
    // Handlers run even when refresh() found the same list, so each must cope with a call that
    // brings nothing new.
    for (const auto& handler : handlers) handler(woke);
}

DisplayManager::Described DisplayManager::describe(DisplayId id, const os::DisplayFacts& facts) const {
    Described d;
    nlohmann::json info = features_->info(id);

    std::string location = facts.connector;
    if (location.empty()) {
        auto it = info.find("IODisplayLocation");
        if (it != info.end() && it->is_string()) location = it->get<std::string>();
    }

    // An EDID supplies the whole identity. Without one, only the location and the week and year of
    // manufacture are filled in, with 0 for a number that is missing or not numeric.
    if (facts.parsedEdid) {
        d.identity = identityFromEDID(*facts.parsedEdid, facts.edid, location);
    } else {
        d.identity.location = location;
        auto number = [&](const char* key) {
            auto it = info.find(key);
            if (it == info.end() || !it->is_number()) return 0;
            return static_cast<int>(it->get<double>());
        };
        d.identity.week = number("DisplayWeekManufacture");
        d.identity.year = number("DisplayYearManufacture");
    }

    if (!facts.name.empty()) {
        d.name = facts.name;
    } else if (auto names = info.find("DisplayProductName"); names != info.end() && names->is_object() &&
                                                              !names->empty()) {
        // One value that is not text rejects the whole dictionary, since get<std::string>() throws
        // on it. Without en_US the first entry in key order is used, so de_DE comes before fr_FR.
        bool allText = true;
        for (const auto& [_, v] : names->items()) allText = allText && v.is_string();
        if (allText) {
            auto en = names->find("en_US");
            d.name = en != names->end() ? en->get<std::string>() : names->begin()->get<std::string>();
        }
    }
    // Whatever the backend read it from (a monitor, the display server, the simulated rig),
    // the name reaches terminals, log lines and windows only in a form they show as text.
    d.name = text::shownName(d.name);
    // Tested after shownName(), so a name that comes out of it empty also gets the fallback: id 3
    // becomes "Display 3".
    if (d.name.empty()) d.name = "Display " + std::to_string(id);

    // The order decides when several facts hold: a built-in panel also marked virtual is builtIn,
    // and a virtual TV is virtualDisplay.
    if (facts.builtIn) d.kind = DisplayKind::builtIn;
    else if (facts.isAirPlay) d.kind = DisplayKind::airPlay;
    else if (facts.isSidecar) d.kind = DisplayKind::sidecar;
    else if (facts.isVirtual) d.kind = DisplayKind::virtualDisplay;
    else if (facts.isTV) d.kind = DisplayKind::tv;
    else d.kind = DisplayKind::external;
    return d;
}

void DisplayManager::refresh() {
    auto ids = features_->onlineDisplays();
    auto main = features_->mainDisplay();

    std::vector<os::DisplayFacts> facts;
    std::vector<Described> described;
    for (auto id : ids) {
        auto f = features_->facts(id);
        if (!f) continue; // gone between the list and the question
        // Both vectors grow together, so index i means the same display in each. describe() must
        // come first, because the facts are moved from on the next line.
        described.push_back(describe(id, *f));
        facts.push_back(std::move(*f));
    }
    std::vector<DisplayIdentity> identities;
    identities.reserve(described.size());
    for (const auto& d : described) identities.push_back(d.identity);
    // The keys are read by index below, so they must come back one per identity and in the same
    // order.
    auto keys = DisplayIdentity::keys(identities);

    std::vector<DisplayInfo> list;
    list.reserve(facts.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        DisplayInfo info;
        info.id = facts[i].id;
        info.key = keys[i];
        info.identity = described[i].identity;
        info.kind = described[i].kind;
        info.systemName = described[i].name;
        info.isMain = main && *main == info.id;
        info.bounds = facts[i].bounds;
        info.rotation = roundedRotation(facts[i].rotation);
        info.mirrorOf = facts[i].mirrorOf;
        info.hasAppleBrightness = features_->canChangeBrightness(info.id);
        list.push_back(std::move(info));
    }

    if (list == displays_) return;
    // The new list is in place before the signal, so slots can read it. Pointers and references to
    // elements of the old list are invalid from here on.
    displays_ = std::move(list);
    std::string summary;
    for (const auto& d : displays_) {
        if (!summary.empty()) summary += ", ";
        summary += std::to_string(d.id) + " " + std::string(rawValue(d.kind));
    }
    log::info("displays: %s", summary);
    emit displaysChanged();
}

std::optional<DisplayInfo> DisplayManager::display(DisplayId id) const {
    for (const auto& d : displays_)
        if (d.id == id) return d;
    return std::nullopt;
}

std::optional<DisplayInfo> DisplayManager::display(std::string_view key) const {
    for (const auto& d : displays_)
        if (d.key == key) return d;
    return std::nullopt;
}

std::optional<DisplayInfo> DisplayManager::displayUnderPointer() const {
    if (auto location = features_->pointerLocation()) {
        for (const auto& d : displays_)
            if (!d.mirrorOf && d.bounds.contains(*location)) return d;
    }
    // The mirror test applies only to the pointer search, so the main display is returned even
    // when it mirrors another.
    for (const auto& d : displays_)
        if (d.isMain) return d;
    return std::nullopt;
}

// Asks the system now, so it can differ from displays() while a refresh is pending.
std::vector<std::uint32_t> DisplayManager::onlineDisplays() const { return features_->onlineDisplays(); }

DisplayProfile DisplayManager::profile(const DisplayInfo& display) const { return profileIn(profiles_, display.key); }

bool DisplayManager::updateProfile(const DisplayInfo& display, const std::function<void(DisplayProfile&)>& change) {
    // The starting profile may come from the plain key, but the result is compared and stored
    // under the display's own key. The first update therefore makes an entry there, even if
    // `change` alters nothing, and leaves the plain one as it was.
    DisplayProfile updated = profile(display);
    if (change) change(updated);
    auto held = profiles_.find(display.key);
    if (held != profiles_.end() && held->second == updated) return true;
    profiles_[display.key] = updated;
    // Signalled before the save, so the new profile counts for this run whether or not the write
    // succeeds.
    emit profilesChanged();
    return write("profile", [&](const DisplayStore& store) { store.save(updated, display.key, DisplayStore::Table::profile); });
}

bool DisplayManager::write(std::string_view what, const std::function<void(const DisplayStore&)>& change) {
    if (!store_) return true;
    const auto outcome = saves_.attempt(what, [&] { change(*store_); });
    if (outcome.changed) emit saveFailedChanged();
    return outcome.took;
}

} // namespace vistrel
