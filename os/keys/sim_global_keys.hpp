#pragma once
// The simulated machine's global keys. Tests (and the sim control socket) press keys and
// hold modifiers; presses are delivered at once, on the caller's thread, which is the main
// thread in tests and in the control socket's handler.

#include "os/keys/global_keys.hpp"

#include <map>
#include <set>

namespace vistrel::os::sim {

class SimGlobalKeys : public GlobalKeys {
public:
    bool registerHotKey(HotKeyId id, KeyCombination combination, PressedHandler onPressed) override;
    bool unregisterHotKey(HotKeyId id) override;
    bool isRegistered(HotKeyId id) const override;
    ObserverId observeKeys(std::vector<KeyCode> keys, ObservedHandler onKeyDown) override;
    void stopObserving(ObserverId observer) override;
    void pauseHotKeys(bool paused) override { paused_ = paused; }
    bool hotKeysPaused() const override { return paused_; }
    std::optional<Modifiers> heldModifiers() const override;
    bool takeMediaKeys(MediaKeyHandler handler) override;
    void releaseMediaKeys() override { mediaHandler_ = nullptr; }
    bool holdsMediaKeys() const override { return mediaHandler_ != nullptr; }

    // --- control ---

    // A key-down of `key` with `mods` held (the held modifiers are added). Observers of
    // the key see it; a registered hot key with that exact combination runs unless hot keys
    // are paused. True when a hot key took the press (the focused program would not have
    // seen it).
    bool press(KeyCode key, Modifiers mods = modifiers::none);
    bool press(KeyCombination combination) { return press(combination.key, combination.modifiers); }

    // A media key pressed (down) or let go, with `mods` held (the held modifiers are added).
    // True when the program took it from the desktop.
    bool pressMedia(MediaKey key, bool down, Modifiers mods = modifiers::none);
    // The desktop holds the media keys: taking them fails.
    void setMediaKeysOccupied(bool occupied) { mediaOccupied_ = occupied; }

    void setHeldModifiers(Modifiers mods) { held_ = mods; }
    // A machine without global keys: registrations fail, nothing is observed, held
    // modifiers are unknown.
    void setAvailable(bool available) { available_ = available; }
    // Another program holds `combination`: registering it fails.
    void occupy(KeyCombination combination) { occupied_.push_back(combination); }

    std::optional<KeyCombination> registeredCombination(HotKeyId id) const;
    std::vector<HotKeyId> registeredIds() const;
    std::size_t observerCount() const { return observers_.size(); }
    // Registrations made and removed so far, for tests that count them.
    int registrationCount() const { return registrations_; }
    int unregistrationCount() const { return unregistrations_; }

private:
    struct HotKey {
        KeyCombination combination;
        PressedHandler onPressed;
    };
    struct Observer {
        std::set<KeyCode> keys;
        ObservedHandler onKeyDown;
    };

    bool available_ = true;
    bool mediaOccupied_ = false;
    bool paused_ = false;
    MediaKeyHandler mediaHandler_;
    Modifiers held_ = modifiers::none;
    std::vector<KeyCombination> occupied_;
    std::map<HotKeyId, HotKey> hotKeys_;
    std::map<ObserverId, Observer> observers_;
    ObserverId nextObserver_ = 1;
    int registrations_ = 0;
    int unregistrations_ = 0;
};

} // namespace vistrel::os::sim
