#pragma once
// Global keys: key combinations the program registers for itself (hot keys such as the
// panic combination), plain observation of a few keys pressed anywhere, and the modifier
// keys held right now.
//
// Keys are numbered as keyboard symbols are in the common symbol tables (letters and
// digits as their lower-case character codes, Escape 0xff1b, Return 0xff0d), so a
// combination saved by one backend reads the same on another.
//
// Every callback runs on the main thread, from the event loop. An operation the machine
// cannot do answers false, nothing or 0; none pretends to have worked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vistrel::os {

using KeyCode = std::uint32_t;

namespace keys {
inline constexpr KeyCode escape = 0xff1b;
inline constexpr KeyCode returnKey = 0xff0d;
inline constexpr KeyCode keypadEnter = 0xff8d;
inline constexpr KeyCode tab = 0xff09;
inline constexpr KeyCode space = 0x20;
// The media keys' symbols.
inline constexpr KeyCode audioLowerVolume = 0x1008ff11;
inline constexpr KeyCode audioMute = 0x1008ff12;
inline constexpr KeyCode audioRaiseVolume = 0x1008ff13;
inline constexpr KeyCode monBrightnessUp = 0x1008ff02;
inline constexpr KeyCode monBrightnessDown = 0x1008ff03;
} // namespace keys

// The keyboard's brightness, volume and mute keys.
enum class MediaKey { soundUp, soundDown, brightnessUp, brightnessDown, mute };
KeyCode keyCodeOf(MediaKey key);

// Bit mask of modifier keys.
using Modifiers = std::uint32_t;

namespace modifiers {
inline constexpr Modifiers none = 0;
inline constexpr Modifiers shift = 1u << 0;
inline constexpr Modifiers control = 1u << 1;
inline constexpr Modifiers alt = 1u << 2;   // Option on other keyboards
inline constexpr Modifiers super = 1u << 3; // the logo key; Command on other keyboards
inline constexpr Modifiers all = shift | control | alt | super;
} // namespace modifiers

struct KeyCombination {
    KeyCode key = 0;
    Modifiers modifiers = modifiers::none;
    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// "Control-Alt-Super-Escape" style text, for logs and menus.
std::string describe(const KeyCombination& combination);

// Identifies one registered combination. The identifiers of the hot-key manager's own
// combinations are small numbers; 900 is the panic combination of the safety service.
using HotKeyId = std::uint32_t;
inline constexpr HotKeyId kPanicHotKeyId = 900;

// Identifies one key observer; 0 means no observer was installed.
using ObserverId = std::uint64_t;

class GlobalKeys {
public:
    virtual ~GlobalKeys() = default;

    using PressedHandler = std::function<void(HotKeyId)>;
    using ObservedHandler = std::function<void(KeyCode, Modifiers)>;

    // Registers `combination` under `id`, so that pressing it anywhere runs `onPressed`
    // (with `id`) and the combination is not passed to other programs. Registering an id
    // again replaces its combination and handler. False when the machine has no global
    // keys or another program holds the combination; nothing is registered then.
    // A registration names the key by its symbol and follows the keyboard map: when the map
    // moves the symbol to another key the registration moves with it, and a symbol no key
    // types yet is held as soon as one does.
    virtual bool registerHotKey(HotKeyId id, KeyCombination combination, PressedHandler onPressed) = 0;
    // Removes the registration of `id`. False when it was not registered.
    virtual bool unregisterHotKey(HotKeyId id) = 0;
    virtual bool isRegistered(HotKeyId id) const = 0;
    // Registered, but no key of the keyboard map types the symbol yet: pressing it does
    // nothing until the map gives the symbol a key.
    virtual bool waitsForKey(HotKeyId) const { return false; }
    // Called on the main thread after the registrations followed a change of the keyboard
    // map (a key may now type a symbol that waited). Null stops the calls.
    virtual void setKeyboardChangedHandler(std::function<void()>) {}

    // Reports every key-down of one of `keys` (whatever modifiers are held, in any
    // program's window) without taking the key from the program that has the focus.
    // Returns 0 when keys cannot be observed on this machine.
    virtual ObserverId observeKeys(std::vector<KeyCode> keys, ObservedHandler onKeyDown) = 0;
    virtual void stopObserving(ObserverId observer) = 0;

    // Paused, no registered combination is held: its keys reach the program that has the
    // focus (the hot-key recorder, which must see every combination). Registrations stay,
    // new ones are still taken, and none is pressed; resuming holds them all again.
    virtual void pauseHotKeys(bool paused) = 0;
    virtual bool hotKeysPaused() const = 0;

    // The modifier keys held at this moment; nothing when the machine cannot tell.
    virtual std::optional<Modifiers> heldModifiers() const = 0;

    // The media keys: each press and release of the five keys, whatever modifiers are held,
    // goes to the handler instead of the desktop. The handler answers whether it handled
    // the key; on X11 a grabbed key stays with the grabber, handled or not. Taken keys
    // follow the keyboard map as registrations do.
    using MediaKeyHandler = std::function<bool(MediaKey, bool isDown, Modifiers)>;
    // False when the machine has no global keys or another program (the desktop) holds one
    // of them; nothing is taken then. Taking them again replaces the handler.
    virtual bool takeMediaKeys(MediaKeyHandler) { return false; }
    virtual void releaseMediaKeys() {}
    virtual bool holdsMediaKeys() const { return false; }
};

} // namespace vistrel::os
