/*
 * Keeps hot keys, observers and the media-key handler in memory and plays key presses against them
 * with no real keyboard. Registration calls fill the maps; press and pressMedia look up who wants
 * the key and call them before returning. State set beforehand, such as occupied combinations, a
 * pause or held modifiers, decides what can be registered and what a press matches.
 */
#include "os/keys/sim_global_keys.hpp"

#include <algorithm>

namespace vistrel::os::sim {

bool SimGlobalKeys::registerHotKey(HotKeyId id, KeyCombination combination, PressedHandler onPressed) {
    if (!available_ || !onPressed) {
        return false;
    }
    if (std::find(occupied_.begin(), occupied_.end(), combination) != occupied_.end()) {
        return false;
    }
    // One combination belongs to one registration, as on a real keyboard grab.
    for (const auto& [otherId, hotKey] : hotKeys_) {
        // The id's own entry is skipped, so an id can take the same combination again with a new
        // handler.
        if (otherId != id && hotKey.combination == combination) {
            return false;
        }
    }
    // Assigning by id replaces an earlier entry, and the replacement counts as one more
    // registration.
    hotKeys_[id] = HotKey{combination, std::move(onPressed)};
    ++registrations_;
    return true;
}

bool SimGlobalKeys::unregisterHotKey(HotKeyId id) {
    if (hotKeys_.erase(id) == 0) {
        return false;
    }
    ++unregistrations_;
    return true;
}

bool SimGlobalKeys::isRegistered(HotKeyId id) const { return hotKeys_.count(id) != 0; }

ObserverId SimGlobalKeys::observeKeys(std::vector<KeyCode> keys, ObservedHandler onKeyDown) {
    if (!available_ || !onKeyDown || keys.empty()) {
        return 0;
    }
    // Counting starts at 1, which keeps 0 free to mean that no observer was installed.
    const ObserverId id = nextObserver_++;
    observers_[id] = Observer{std::set<KeyCode>(keys.begin(), keys.end()), std::move(onKeyDown)};
    return id;
}

void SimGlobalKeys::stopObserving(ObserverId observer) { observers_.erase(observer); }

std::optional<Modifiers> SimGlobalKeys::heldModifiers() const {
    if (!available_) {
        return std::nullopt;
    }
    return held_;
}

bool SimGlobalKeys::takeMediaKeys(MediaKeyHandler handler) {
    if (!available_ || mediaOccupied_ || !handler) return false;
    mediaHandler_ = std::move(handler);
    return true;
}

bool SimGlobalKeys::pressMedia(MediaKey key, bool down, Modifiers mods) {
    if (!mediaHandler_) return false;
    auto handler = mediaHandler_; // may release the keys while it runs
    return handler(key, down, (mods | held_) & modifiers::all);
}

bool SimGlobalKeys::press(KeyCode key, Modifiers mods) {
    // The match below is exact: with Shift held, a press of Control-A becomes Control-Shift-A and
    // misses a hot key on Control-A.
    const Modifiers all = (mods | held_) & modifiers::all;
    // Handlers may register, unregister or stop observing while they run: work on copies.
    std::vector<ObservedHandler> watchers;
    for (const auto& [id, observer] : observers_) {
        if (observer.keys.count(key) != 0) {
            watchers.push_back(observer.onKeyDown);
        }
    }
    std::optional<std::pair<HotKeyId, PressedHandler>> hotKey;
    for (const auto& [id, registration] : hotKeys_) {
        if (!paused_ && registration.combination == KeyCombination{key, all}) {
            hotKey.emplace(id, registration.onPressed);
            // registerHotKey lets no two ids share a combination, so the first match is the only
            // one.
            break;
        }
    }
    // Observers run first and also while hot keys are paused. A hot key already copied above still
    // runs if one of them unregisters it here.
    for (const auto& watcher : watchers) {
        watcher(key, all);
    }
    if (hotKey) {
        hotKey->second(hotKey->first);
        return true;
    }
    return false;
}

std::optional<KeyCombination> SimGlobalKeys::registeredCombination(HotKeyId id) const {
    const auto it = hotKeys_.find(id);
    if (it == hotKeys_.end()) {
        return std::nullopt;
    }
    return it->second.combination;
}

std::vector<HotKeyId> SimGlobalKeys::registeredIds() const {
    std::vector<HotKeyId> ids;
    for (const auto& [id, hotKey] : hotKeys_) {
        ids.push_back(id);
    }
    return ids;
}

} // namespace vistrel::os::sim
