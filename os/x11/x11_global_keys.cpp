/*
 * Holds hot keys and media keys with passive grabs on the root window, and watches other keys
 * through XInput2 raw events without taking them from anyone. A hot key is stored by its symbol
 * together with the key code it is grabbed on now; code 0 means it is registered but not grabbed.
 * Events arrive in onEvent, which calls the handlers. A keyboard map change only sets a flag
 * there, and the batch handler then gives back the grabs and makes them again on the new codes.
 * Pausing gives the hot key grabs back but keeps the registrations.
 */
#include "os/x11/x11_global_keys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>

#include "core/common/log.hpp"

namespace vistrel::os::x11 {

namespace {

// Alt is taken to be Mod1 and Super to be Mod4. modifiersOf() reads the state the same way, so the
// two must be changed together.
unsigned maskOf(Modifiers m) {
    unsigned mask = 0;
    if (m & modifiers::shift) mask |= ShiftMask;
    if (m & modifiers::control) mask |= ControlMask;
    if (m & modifiers::alt) mask |= Mod1Mask;
    if (m & modifiers::super) mask |= Mod4Mask;
    return mask;
}

// Other bits of the state, such as Caps Lock, Num Lock and the mouse buttons, are dropped.
Modifiers modifiersOf(unsigned state) {
    Modifiers m = modifiers::none;
    if (state & ShiftMask) m |= modifiers::shift;
    if (state & ControlMask) m |= modifiers::control;
    if (state & Mod1Mask) m |= modifiers::alt;
    if (state & Mod4Mask) m |= modifiers::super;
    return m;
}

// The lock bits are left out on purpose: Control pressed with Num Lock on arrives as ControlMask |
// Mod2Mask, and after masking equals the stored ControlMask.
constexpr unsigned kModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

} // namespace

// Gives the extension's opcode, by which onEvent recognises its events, or -1 when it is missing
// or older than 2.2. The version variables go in as what this client wants and come back as what
// the server offers.
int xinputOpcode(Connection& connection) {
    Display* display = connection.display();
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return -1;
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) return -1;
    return opcode;
}

// The opcode is asked through the member because the parameter has been moved from by then, so
// connection_ has to be declared before xinputOpcode_.
X11GlobalKeys::X11GlobalKeys(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)), xinputOpcode_(xinputOpcode(*connection_)) {
    handlerHandle_ = connection_->addHandler([this](XEvent& event) { onEvent(event); });
    // A burst of map notices (a new layout sends several) makes the grabs again once.
    batchHandle_ = connection_->addBatchHandler([this] {
        if (!keyboardChanged_) return;
        keyboardChanged_ = false;
        followKeyboard();
    });
    selectKeyboardNotices();
    variants_ = lockVariants();
}

// The connection is shared and can outlive this object. The server keeps grabs and event
// selections until they are given back or the connection ends, so each is undone here.
X11GlobalKeys::~X11GlobalKeys() {
    releaseMediaKeys();
    for (const auto& [id, grab] : grabs_) ungrab(grab);
    if (rawSelected_) selectRawKeys(false);
}

void X11GlobalKeys::selectKeyboardNotices() {
    // A client that uses XKB (Xlib does as soon as it looks a key up) is sent no core
    // MappingNotify for a new keyboard: ask for the XKB notices themselves.
    Display* d = connection_->display();
    int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(d, &opcode, &eventBase, &errorBase, &major, &minor)) return;
    const unsigned long wanted = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    // The base is stored only if the server took the selection; without it onEvent has just
    // MappingNotify to go by.
    if (connection_->trap([&] { XkbSelectEvents(d, XkbUseCoreKbd, wanted, wanted); }) == 0) xkbEventBase_ = eventBase;
}

std::vector<unsigned> X11GlobalKeys::lockVariants() const {
    // Num Lock sits on whichever modifier the keymap gives it (Mod2 almost everywhere).
    unsigned numLock = 0;
    Display* d = connection_->display();
    const ::KeyCode numLockCode = XKeysymToKeycode(d, XK_Num_Lock);
    if (XModifierKeymap* map = XGetModifierMapping(d)) {
        // The map has eight rows, one per modifier, each with max_keypermod key codes. Row 4 is
        // Mod2, and 1u << 4 is Mod2Mask. Unused places hold 0, so a missing Num Lock key (code 0)
        // must not be compared with them.
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (numLockCode && map->modifiermap[modifier * map->max_keypermod + k] == numLockCode)
                    numLock = 1u << modifier;
        XFreeModifiermap(map);
    }
    if (!numLock) numLock = Mod2Mask;
    // A grab matches the exact modifier state, so every lock state needs its own. For Control with
    // Num Lock on Mod2 these are Control alone, with Caps Lock, with Num Lock, and with both.
    return {0, LockMask, numLock, LockMask | numLock};
}

// Returns 0 only if the key could be grabbed in all the lock states. Undoing need not know which
// grabs worked: ungrabbing one this client does not hold has no effect.
int X11GlobalKeys::grabKey(unsigned keycode, unsigned mask) {
    Display* d = connection_->display();
    const int error = connection_->trap([&] {
        for (auto variant : variants_)
            XGrabKey(d, int(keycode), mask | variant, connection_->root(), False, GrabModeAsync, GrabModeAsync);
    });
    // Another client holds the key in at least one lock state: give back the rest.
    if (error != 0) ungrabKey(keycode, mask);
    return error;
}

// Has to run with the same variants_ the grabs were made with, or some would stay behind;
// followKeyboard() therefore ungrabs before it reads the lock modifiers again.
void X11GlobalKeys::ungrabKey(unsigned keycode, unsigned mask) {
    Display* d = connection_->display();
    connection_->trap([&] {
        for (auto variant : variants_) XUngrabKey(d, int(keycode), mask | variant, connection_->root());
    });
}

void X11GlobalKeys::ungrab(const Grab& grab) {
    if (grab.keycode != 0) ungrabKey(grab.keycode, grab.mask);
}

// False means a conflict, with another program or with a hot key of our own. True does not promise
// a grab: when no key types the symbol, or while paused, the code stays 0 and a later map change
// or resume tries again.
bool X11GlobalKeys::hold(HotKeyId id, Grab& grab) {
    grab.keycode = 0;
    const unsigned keycode = XKeysymToKeycode(connection_->display(), grab.combination.key);
    if (keycode == 0) return true; // held once a key types it
    // Different symbols can sit on one key, as a and A do, so two combinations may come down to
    // the same code and mask. The server lets one client grab a key twice without an error, so the
    // clash has to be found here.
    for (const auto& [other, held] : grabs_)
        if (other != id && held.keycode == keycode && held.mask == grab.mask) return false;
    // The grab is tried even while paused, so that a key another program holds is refused at
    // registration and not only on resuming.
    if (grabKey(keycode, grab.mask) != 0) return false;
    if (paused_) {
        // Free now: held again on resuming.
        ungrabKey(keycode, grab.mask);
        return true;
    }
    grab.keycode = keycode;
    return true;
}

bool X11GlobalKeys::registerHotKey(HotKeyId id, KeyCombination combination, PressedHandler onPressed) {
    if (!onPressed) return false;
    // Registering an id again replaces it.
    if (auto it = grabs_.find(id); it != grabs_.end()) {
        // The old grab goes first, so the new combination cannot clash with the one it replaces.
        // If the new one is then refused, the id is left unregistered.
        ungrab(it->second);
        grabs_.erase(it);
    }
    // Compares symbols, which also catches a duplicate that hold() cannot see because neither hot
    // key has a key code yet.
    for (const auto& [other, grab] : grabs_)
        if (grab.combination == combination) return false;
    Grab grab{combination, 0, maskOf(combination.modifiers), std::move(onPressed)};
    if (!hold(id, grab)) {
        log::error("hot key %s is taken by another program", describe(combination));
        return false;
    }
    grabs_[id] = std::move(grab);
    return true;
}

bool X11GlobalKeys::unregisterHotKey(HotKeyId id) {
    auto it = grabs_.find(id);
    if (it == grabs_.end()) return false;
    ungrab(it->second);
    grabs_.erase(it);
    return true;
}

bool X11GlobalKeys::isRegistered(HotKeyId id) const { return grabs_.count(id) > 0; }

// Asks the current map instead of testing the stored code for 0, because a paused hot key also has
// code 0 without waiting for a key.
bool X11GlobalKeys::waitsForKey(HotKeyId id) const {
    const auto it = grabs_.find(id);
    return it != grabs_.end() && XKeysymToKeycode(connection_->display(), it->second.combination.key) == 0;
}

void X11GlobalKeys::pauseHotKeys(bool paused) {
    if (paused == paused_) return;
    // Set before the loop because hold() reads it: on resuming it must already be false, or each
    // key would be grabbed and given back at once.
    paused_ = paused;
    for (auto& [id, grab] : grabs_) {
        if (paused) {
            ungrab(grab);
            grab.keycode = 0;
        } else if (!hold(id, grab)) {
            // The hot key stays registered with code 0, so the next resume or map change tries it
            // again.
            log::error("hot key %s is taken by another program", describe(grab.combination));
        }
    }
}

void X11GlobalKeys::followKeyboard() {
    // The grabs were made on key codes of the old map: give them back, then hold each
    // symbol where it is now (Num Lock's modifier may have moved too).
    for (auto& [id, grab] : grabs_) {
        // Every code is cleared before any key is held again. Otherwise, if a moves from code 38
        // to 24 and q from 24 to 38, hold() would see the first one clash with the old place of
        // the second.
        ungrab(grab);
        grab.keycode = 0;
    }
    const bool media = mediaHandler_ != nullptr;
    if (media) ungrabMediaKeys();
    variants_ = lockVariants();
    // While paused the codes stay 0, and resuming looks them up in the new map.
    if (!paused_) {
        for (auto& [id, grab] : grabs_)
            if (!hold(id, grab)) log::error("hot key %s is taken by another program", describe(grab.combination));
    }
    if (media) grabMediaKeys(mediaKeyCodes());
    log::info("keyboard map changed: hot keys and media keys follow it");
    // Called last and through a copy, so the handler finds the grabs already on the new map and
    // may replace itself.
    if (auto handler = keyboardChangedHandler_) handler();
}

// XISelectEvents replaces the mask this client had for the window and device, so the empty mask
// sent for false ends the raw events.
void X11GlobalKeys::selectRawKeys(bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    connection_->trap([&] { XISelectEvents(connection_->display(), connection_->root(), &mask, 1); });
    rawSelected_ = on;
}

// Returns 0 when there is nothing to observe or no XInput 2.2. The raw events are asked for with
// the first observer and stopped with the last.
ObserverId X11GlobalKeys::observeKeys(std::vector<KeyCode> keys, ObservedHandler onKeyDown) {
    if (xinputOpcode_ < 0 || !onKeyDown || keys.empty()) return 0;
    if (!rawSelected_) selectRawKeys(true);
    const ObserverId id = ++lastObserver_;
    observers_[id] = Observer{std::move(keys), std::move(onKeyDown)};
    return id;
}

void X11GlobalKeys::stopObserving(ObserverId observer) {
    observers_.erase(observer);
    // Nobody listens: stop the server from sending every key press.
    if (observers_.empty() && rawSelected_) selectRawKeys(false);
}

// A media key the keyboard lacks is left out. If two share one key code, the later in the list
// wins.
std::map<unsigned, MediaKey> X11GlobalKeys::mediaKeyCodes() const {
    Display* d = connection_->display();
    std::map<unsigned, MediaKey> codes;
    for (MediaKey key : {MediaKey::soundUp, MediaKey::soundDown, MediaKey::brightnessUp, MediaKey::brightnessDown,
                         MediaKey::mute}) {
        const unsigned keycode = XKeysymToKeycode(d, keyCodeOf(key));
        if (keycode != 0) codes[keycode] = key;
    }
    return codes;
}

void X11GlobalKeys::grabMediaKeys(std::map<unsigned, MediaKey> codes) {
    // After a map change each key is held on its own: one the desktop holds is left to it.
    Display* d = connection_->display();
    for (const auto& [keycode, key] : codes) {
        const int code = int(keycode);
        // AnyModifier covers every lock state, so one grab per key is enough. A trap for each key
        // shows which one failed.
        const int error = connection_->trap(
            [&] { XGrabKey(d, code, AnyModifier, connection_->root(), False, GrabModeAsync, GrabModeAsync); });
        if (error == 0) {
            mediaGrabs_[keycode] = key;
        } else {
            log::error("media key %s is taken by another program", describe({keyCodeOf(key), modifiers::none}));
        }
    }
}

void X11GlobalKeys::ungrabMediaKeys() {
    Display* d = connection_->display();
    connection_->trap([&] {
        for (const auto& [keycode, key] : mediaGrabs_) XUngrabKey(d, int(keycode), AnyModifier, connection_->root());
    });
    mediaGrabs_.clear();
}

// All or nothing, unlike grabMediaKeys(). When the keys are already taken only the handler is
// exchanged and the grabs stay.
bool X11GlobalKeys::takeMediaKeys(MediaKeyHandler handler) {
    if (!handler) return false;
    if (mediaHandler_) {
        mediaHandler_ = std::move(handler);
        return true;
    }
    // A keyboard without any of them yet is taken all the same: its keys are held once the
    // map gives them.
    const auto codes = mediaKeyCodes();
    Display* d = connection_->display();
    const int error = connection_->trap([&] {
        for (const auto& [keycode, key] : codes)
            XGrabKey(d, int(keycode), AnyModifier, connection_->root(), False, GrabModeAsync, GrabModeAsync);
    });
    if (error != 0) {
        // The desktop holds at least one of them: take none.
        connection_->trap([&] {
            for (const auto& [keycode, key] : codes) XUngrabKey(d, int(keycode), AnyModifier, connection_->root());
        });
        return false;
    }
    mediaGrabs_ = codes;
    // The handler, not mediaGrabs_, marks the keys as taken: the grabs may be empty on a keyboard
    // without media keys, and followKeyboard() must still look for them after a map change.
    mediaHandler_ = std::move(handler);
    return true;
}

void X11GlobalKeys::releaseMediaKeys() {
    if (!mediaHandler_) return;
    ungrabMediaKeys();
    mediaHandler_ = nullptr;
}

// XQueryPointer is used for its mask, which carries the modifier state along with the buttons. Raw
// key events do not bring that state themselves.
std::optional<Modifiers> X11GlobalKeys::heldModifiers() const {
    Display* d = connection_->display();
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, connection_->root(), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;
    return modifiersOf(mask);
}

void X11GlobalKeys::onEvent(XEvent& event) {
    if (event.type == MappingNotify) {
        // A new order of the mouse buttons does not move any key.
        if (event.xmapping.request == MappingPointer) return;
        // Xlib keeps its own copy of the map; without this the lookups in followKeyboard() would
        // still give the old codes.
        XRefreshKeyboardMapping(&event.xmapping);
        keyboardChanged_ = true;
        return;
    }
    // All XKB events share one event type, and xkb_type tells them apart.
    if (xkbEventBase_ >= 0 && event.type == xkbEventBase_) {
        const int kind = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
        if (kind == XkbNewKeyboardNotify || kind == XkbMapNotify) keyboardChanged_ = true;
        return;
    }
    // Media keys are tested before hot keys, and both press and release are passed on. A key found
    // here goes no further.
    if ((event.type == KeyPress || event.type == KeyRelease) && !mediaGrabs_.empty()) {
        if (auto it = mediaGrabs_.find(event.xkey.keycode); it != mediaGrabs_.end()) {
            auto handler = mediaHandler_; // may release the keys
            if (handler) handler(it->second, event.type == KeyPress, modifiersOf(event.xkey.state));
            return;
        }
    }
    if (event.type == KeyPress) {
        const unsigned state = event.xkey.state & kModifierMask;
        for (const auto& [id, grab] : grabs_) {
            if (grab.keycode != 0 && grab.keycode == event.xkey.keycode && grab.mask == state) {
                auto handler = grab.handler; // may unregister itself
                // The id is a reference into grabs_, which the handler may change, so it is copied
                // first. For the same reason the loop is left right after the call.
                const HotKeyId pressed = id;
                handler(pressed);
                return;
            }
        }
        return;
    }
    // The cookie's data is present only once the event's body has been fetched, so an event
    // without it is passed over.
    if (event.type == GenericEvent && event.xcookie.extension == xinputOpcode_ &&
        event.xcookie.evtype == XI_RawKeyPress && event.xcookie.data && !observers_.empty()) {
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        // Group 0, level 0 is the symbol without Shift: Shift+a is still matched as a, and the
        // held modifiers are passed separately.
        const KeySym sym = XkbKeycodeToKeysym(connection_->display(), ::KeyCode(raw->detail), 0, 0);
        if (sym == NoSymbol) return;
        const Modifiers held = heldModifiers().value_or(modifiers::none);
        // A handler may add or stop observers, which would upset a loop over the map. The ids are
        // collected first and each is looked up again, so an observer stopped by an earlier
        // handler is not called.
        std::vector<ObserverId> ids;
        for (const auto& [oid, o] : observers_) ids.push_back(oid);
        for (auto oid : ids) {
            auto it = observers_.find(oid);
            if (it == observers_.end()) continue;
            if (std::find(it->second.keys.begin(), it->second.keys.end(), KeyCode(sym)) == it->second.keys.end())
                continue;
            // A copy, because the handler may stop its own observer and so destroy the stored one
            // while it runs.
            auto handler = it->second.handler;
            handler(KeyCode(sym), held);
        }
    }
}

} // namespace vistrel::os::x11
