#pragma once
// Global keys on X11: hot keys are passive key grabs on the root window, one per lock-key
// state (Caps Lock and Num Lock held or not), so a combination works whatever the lock keys
// say; a grab another client holds makes the registration fail. Observed keys come from
// XInput 2 raw key events, which every client may see without taking the key. Media keys
// are grabbed on the root window with any modifiers; a grabbed key cannot be handed back to
// the desktop, so an unhandled one is lost while the grab lasts.

#include <map>
#include <memory>
#include <vector>

#include "os/keys/global_keys.hpp"
#include "os/x11/connection.hpp"

namespace vistrel::os::x11 {

class X11GlobalKeys : public os::GlobalKeys {
public:
    explicit X11GlobalKeys(std::shared_ptr<Connection> connection);
    ~X11GlobalKeys() override;

    bool registerHotKey(HotKeyId id, KeyCombination combination, PressedHandler onPressed) override;
    bool unregisterHotKey(HotKeyId id) override;
    bool isRegistered(HotKeyId id) const override;
    ObserverId observeKeys(std::vector<KeyCode> keys, ObservedHandler onKeyDown) override;
    void stopObserving(ObserverId observer) override;
    std::optional<Modifiers> heldModifiers() const override;
    bool takeMediaKeys(MediaKeyHandler handler) override;
    void releaseMediaKeys() override;
    bool holdsMediaKeys() const override { return !mediaGrabs_.empty(); }

private:
    struct Grab {
        KeyCombination combination;
        unsigned keycode = 0;
        unsigned mask = 0;
        PressedHandler handler;
    };
    struct Observer {
        std::vector<KeyCode> keys;
        ObservedHandler handler;
    };
    std::vector<unsigned> lockVariants() const;
    void ungrab(const Grab& grab);
    void selectRawKeys(bool on);
    void onEvent(union _XEvent& event);

    std::shared_ptr<Connection> connection_;
    std::map<HotKeyId, Grab> grabs_;
    std::map<ObserverId, Observer> observers_;
    ObserverId lastObserver_ = 0;
    bool rawSelected_ = false;
    std::shared_ptr<void> handlerHandle_;
    // Media key keycode → key, grabbed with any modifiers while the keys are taken.
    std::map<unsigned, MediaKey> mediaGrabs_;
    MediaKeyHandler mediaHandler_;
};

} // namespace vistrel::os::x11
