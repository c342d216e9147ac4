/*
 * Turns key combinations into readable text and media keys into key symbols.
 */
#include "os/keys/global_keys.hpp"

#include <fmt/format.h>

namespace vistrel::os {

namespace {

// The named keys are matched first; Space needs this because the printable range below starts just
// above 0x20.
std::string keyName(KeyCode key) {
    switch (key) {
    case keys::escape: return "Escape";
    case keys::returnKey: return "Return";
    case keys::keypadEnter: return "Enter";
    case keys::tab: return "Tab";
    case keys::space: return "Space";
    default: break;
    }
    if (key > 0x20 && key < 0x7f) {
        const char c = static_cast<char>(key);
        // Letters are stored in lower case but shown as on the keycap: 'a' gives "A", while '1'
        // stays "1".
        return std::string(1, (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return fmt::format("0x{:x}", key);
}

} // namespace

// The order is fixed by the calls below, whatever the bit order: shift | control with 'a' gives
// "Control-Shift-A".
std::string describe(const KeyCombination& combination) {
    std::string text;
    const auto add = [&](Modifiers bit, const char* name) {
        if ((combination.modifiers & bit) != 0) {
            text += name;
            text += '-';
        }
    };
    add(modifiers::control, "Control");
    add(modifiers::alt, "Alt");
    add(modifiers::shift, "Shift");
    add(modifiers::super, "Super");
    return text + keyName(combination.key);
}

KeyCode keyCodeOf(MediaKey key) {
    switch (key) {
    case MediaKey::soundUp: return keys::audioRaiseVolume;
    case MediaKey::soundDown: return keys::audioLowerVolume;
    case MediaKey::brightnessUp: return keys::monBrightnessUp;
    case MediaKey::brightnessDown: return keys::monBrightnessDown;
    case MediaKey::mute: return keys::audioMute;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

} // namespace vistrel::os
