/*
 * Keeps four maps by key: the wanted combinations, those registered with the layer, those that
 * failed, and the identifiers. A change goes into hotKeys_ first, and syncRegistrations() then
 * brings the layer, registrations_ and failed_ in line with it. A press comes back from the
 * layer's callback through a queued timer to handlePress(), which turns the identifier into a key
 * for the press handler. Until start() has filled keys_, update() only saves and registers
 * nothing.
 */
#include "services/hotkeys/hot_key_manager.hpp"

#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "core/common/log.hpp"
#include "services/common/preferences.hpp"

namespace vistrel {

HotKeyManager::HotKeyManager(Preferences& defaults, std::shared_ptr<os::GlobalKeys> keys, QObject* parent)
    : QObject(parent), defaults_(defaults), globalKeys_(std::move(keys)) {
    if (globalKeys_) {
        // The layer is shared and may outlive this manager, so its callbacks hold a QPointer,
        // which turns null when the manager is destroyed.
        QPointer<HotKeyManager> self(this);
        globalKeys_->setKeyboardChangedHandler([self] {
            if (self) emit self->keyboardMapChanged();
        });
    }
}

HotKeyManager::~HotKeyManager() {
    // The layer's callbacks point at this manager: take them back with it.
    if (globalKeys_) {
        globalKeys_->setKeyboardChangedHandler({});
        // at() finds every key here: syncRegistrations() gives a key its identifier before
        // registering it, and identifiers are never erased.
        for (const auto& [key, hotKey] : registrations_) globalKeys_->unregisterHotKey(ids_.at(key));
        // Handles still out will find their QPointer null and do nothing, so the pause they asked
        // for has to be lifted here.
        if (recordingHolds_ > 0) globalKeys_->pauseHotKeys(false);
    }
}

void HotKeyManager::start(const QStringList& keys) {
    started_ = true;
    keys_ = keys;
    // Stored combinations keep the Shortcuts page's rules: one the page would not record, or
    // one an earlier key already has, is left out (and left stored as it is).
    Map loaded;
    for (const QString& key : keys_) {
        const auto hotKey = HotKey::load(key, defaults_);
        if (!hotKey) continue;
        const std::string name = key.toStdString();
        if (const auto broken = hotKey->brokenRule()) {
            log::notice("stored hot key of %s ignored: %s", name, std::string(*broken));
            continue;
        }
        // The order of keys_ decides who keeps a shared combination: if "togglePanel" and a later
        // action both store Shift+Super+A, the action is the one left out.
        const auto taken = std::find_if(loaded.begin(), loaded.end(), [&](const auto& e) { return e.second == *hotKey; });
        if (taken != loaded.end()) {
            log::notice("stored hot key of %s ignored: %s has it", name, taken->first.toStdString());
            continue;
        }
        loaded.emplace(key, *hotKey);
    }
    setHotKeys(std::move(loaded));
    syncRegistrations();
}

std::optional<HotKey> HotKeyManager::hotKey(const QString& key) const {
    const auto it = hotKeys_.find(key);
    if (it == hotKeys_.end()) return std::nullopt;
    return it->second;
}

void HotKeyManager::update(const QString& key, const std::optional<HotKey>& hotKey) {
    if (hotKey) {
        // A refused combination returns before the save, so both the stored and the registered one
        // stay as they were.
        if (const auto broken = hotKey->brokenRule()) {
            log::notice("hot key of %s not changed: %s", key.toStdString(), std::string(*broken));
            return;
        }
    }
    HotKey::save(hotKey, key, defaults_);
    if (!keys_.contains(key)) return;
    Map next = hotKeys_;
    if (hotKey) {
        next[key] = *hotKey;
    } else {
        next.erase(key);
    }
    // hotKeysChanged goes out before the registration is tried, so a listener still reads the
    // earlier failed() and hears failedChanged afterwards if that map differs.
    setHotKeys(std::move(next));
    syncRegistrations();
}

std::optional<QString> HotKeyManager::owner(const HotKey& hotKey) const {
    // Asked on its own because brokenRule() keeps Escape out of hotKeys_, so the search below
    // would not find the panic combination.
    if (hotKey == HotKey::panic()) return kPanicOwner;
    for (const auto& [key, combination] : hotKeys_) {
        if (combination == hotKey) return key;
    }
    return std::nullopt;
}

std::optional<os::HotKeyId> HotKeyManager::identifier(const QString& key) const {
    const auto it = ids_.find(key);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
}

// Works by comparing maps, so it can be called after any change and touches only the keys that
// differ. Dropping comes before registering because a key keeps its identifier: the old
// combination must be given up before the same identifier is registered with the new one.
void HotKeyManager::syncRegistrations() {
    // Registrations whose key lost its combination or has another one now.
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        const auto current = hotKeys_.find(it->first);
        if (current == hotKeys_.end() || current->second != it->second) {
            if (globalKeys_) globalKeys_->unregisterHotKey(ids_.at(it->first));
            it = registrations_.erase(it);
        } else {
            ++it;
        }
    }
    // A failure stays listed (and is not tried again) until its key's combination changes.
    Map stillFailed;
    for (const auto& [key, hotKey] : failed_) {
        const auto current = hotKeys_.find(key);
        if (current != hotKeys_.end() && current->second == hotKey) stillFailed.emplace(key, hotKey);
    }
    for (const auto& [key, hotKey] : hotKeys_) {
        if (registrations_.count(key) != 0 || stillFailed.count(key) != 0) continue;
        auto id = ids_.find(key);
        if (id == ids_.end()) {
            // The identifier is given before the attempt and stays with the key even if the
            // registration fails.
            id = ids_.emplace(key, nextId_).first;
            ++nextId_;
        }
        const auto combination = hotKey.combination();
        QPointer<HotKeyManager> self(this);
        // No layer, no such key on this machine and a refusal by the layer all end alike: the key
        // is listed as failed.
        const bool registered =
            globalKeys_ && combination &&
            globalKeys_->registerHotKey(id->second, *combination, [self](os::HotKeyId pressedId) {
                if (self) self->pressed(pressedId);
            });
        if (registered) {
            registrations_.emplace(key, hotKey);
        } else {
            stillFailed.emplace(key, hotKey);
        }
    }
    setFailed(std::move(stillFailed));
}

bool HotKeyManager::waitsForKey(const QString& key) const {
    const auto id = ids_.find(key);
    return globalKeys_ && registrations_.count(key) != 0 && id != ids_.end() && globalKeys_->waitsForKey(id->second);
}

std::shared_ptr<void> HotKeyManager::holdForRecording() {
    // Only the step from 0 to 1 pauses the layer; a second row recording makes the count 2 and
    // changes nothing there.
    if (recordingHolds_++ == 0 && globalKeys_) globalKeys_->pauseHotKeys(true);
    QPointer<HotKeyManager> self(this);
    // A shared_ptr made with a deleter runs it even for a null pointer, so the handle carries no
    // object, only the countdown. With two handles out, letting go of the first takes the count
    // from 2 to 1 and returns; the second reaches 0 and resumes the hot keys.
    return std::shared_ptr<void>(nullptr, [self](void*) {
        if (!self || --self->recordingHolds_ != 0) return;
        if (self->globalKeys_) self->globalKeys_->pauseHotKeys(false);
    });
}

void HotKeyManager::pressed(os::HotKeyId id) {
    // With this manager as the timer's context, a press still waiting is dropped when the manager
    // is destroyed.
    QTimer::singleShot(0, this, [this, id] { handlePress(id); });
}

void HotKeyManager::handlePress(os::HotKeyId id) {
    // Only an identifier this manager has registered now names a key: anything else (the
    // panic identifier, a stale or unreadable one) is not ours to act on.
    for (const auto& [key, keyId] : ids_) {
        if (keyId != id) continue;
        // Tested on delivery: the key may have lost its registration since the press was reported,
        // while its identifier stays in ids_.
        if (registrations_.count(key) == 0) return;
        if (onPress_) onPress_(key);
        return;
    }
}

void HotKeyManager::setHotKeys(Map map) {
    if (map == hotKeys_) return;
    hotKeys_ = std::move(map);
    emit hotKeysChanged();
}

void HotKeyManager::setFailed(Map map) {
    if (map == failed_) return;
    failed_ = std::move(map);
    emit failedChanged();
}

} // namespace vistrel
