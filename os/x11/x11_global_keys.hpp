#pragma once
// Global keys on X11: hot keys are passive key grabs on the root window, one per lock-key
// state (Caps Lock and Num Lock held or not), so a combination works whatever the lock keys
// say; a grab another client holds makes the registration fail. Observed keys come from
// XInput 2 raw key events, which every client may see without taking the key. Media keys
// are grabbed on the root window with any modifiers; a grabbed key cannot be handed back to
// the desktop, so an unhandled one is lost while the grab lasts.
//
// Grabs hold key codes, registrations name symbols: when the keyboard map changes (a new
// keyboard or layout, xmodmap; XKB notices or MappingNotify), every grab is made again on
// the key that types its symbol now, as desktop key daemons do.

#include <map>
#include <memory>
#include <vector>

#include "os/keys/global_keys.hpp"
#include "os/x11/connection.hpp"

namespace vistrel::os::x11 {

// The XInput 2 major opcode of the connection's server, or -1 when it has no XInput 2.2.
// Asked here, not when a connection opens: only the keys read XInput events.
int xinputOpcode(Connection& connection);

class X11GlobalKeys : public os::GlobalKeys {
public:
    explicit X11GlobalKeys(std::shared_ptr<Connection> connection);
    ~X11GlobalKeys() override;

    bool registerHotKey(HotKeyId id, KeyCombination combination, PressedHandler onPressed) override;
    bool unregisterHotKey(HotKeyId id) override;
    bool isRegistered(HotKeyId id) const override;
    bool waitsForKey(HotKeyId id) const override;
    void setKeyboardChangedHandler(std::function<void()> handler) override { keyboardChangedHandler_ = std::move(handler); }
    ObserverId observeKeys(std::vector<KeyCode> keys, ObservedHandler onKeyDown) override;
    void stopObserving(ObserverId observer) override;
    void pauseHotKeys(bool paused) override;
    bool hotKeysPaused() const override { return paused_; }
    std::optional<Modifiers> heldModifiers() const override;
    bool takeMediaKeys(MediaKeyHandler handler) override;
    void releaseMediaKeys() override;
    bool holdsMediaKeys() const override { return mediaHandler_ != nullptr; }

private:
    struct Grab {
        KeyCombination combination;
        unsigned keycode = 0; // 0: no key types the symbol now, or it is not held (paused, taken)
        unsigned mask = 0;
        PressedHandler handler;
    };
    struct Observer {
        std::vector<KeyCode> keys;
        ObservedHandler handler;
    };
    std::vector<unsigned> lockVariants() const;
    // Grabs `keycode` with `mask` in every lock state, all or nothing; the X error (0: held).
    int grabKey(unsigned keycode, unsigned mask);
    void ungrabKey(unsigned keycode, unsigned mask);
    void ungrab(const Grab& grab);
    // Holds the key that types the grab's symbol now; false when another client holds it.
    bool hold(HotKeyId id, Grab& grab);
    // The media keys' key codes in the map as it is now.
    std::map<unsigned, MediaKey> mediaKeyCodes() const;
    void grabMediaKeys(std::map<unsigned, MediaKey> codes);
    void ungrabMediaKeys();
    // Makes every grab again after the keyboard map changed.
    void followKeyboard();
    void selectKeyboardNotices();
    void selectRawKeys(bool on);
    void onEvent(union _XEvent& event);

    std::shared_ptr<Connection> connection_;
    int xinputOpcode_ = -1;
    std::map<HotKeyId, Grab> grabs_;
    std::map<ObserverId, Observer> observers_;
    ObserverId lastObserver_ = 0;
    bool rawSelected_ = false;
    std::shared_ptr<void> handlerHandle_;
    // Media key keycode → key, grabbed with any modifiers while the keys are taken.
    std::map<unsigned, MediaKey> mediaGrabs_;
    MediaKeyHandler mediaHandler_;
    // The lock-key states the grabs were made in (Num Lock's modifier follows the map).
    std::vector<unsigned> variants_;
    bool paused_ = false;
    int xkbEventBase_ = -1;
    bool keyboardChanged_ = false;
    std::function<void()> keyboardChangedHandler_;
    std::shared_ptr<void> batchHandle_;
};

} // namespace vistrel::os::x11
