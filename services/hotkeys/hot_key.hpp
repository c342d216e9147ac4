#pragma once
// One global key combination as it is stored: a key code and a modifier mask in the
// portable numbering of os/keys/stored_keys.hpp, kept in the preferences as
// "hotkey.<key>.keyCode" and "hotkey.<key>.modifiers".

#include <QString>

#include <cstdint>
#include <optional>

#include "os/keys/global_keys.hpp"
#include "os/keys/stored_keys.hpp"

namespace vistrel {

class Preferences;

struct HotKey {
    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0; // Command 0x100, Shift 0x200, Option 0x800, Control 0x1000

    friend bool operator==(const HotKey&, const HotKey&) = default;

    static constexpr std::uint32_t kEscapeKeyCode = 53;
    // Control-Option-Command-Escape, the safety service's panic combination.
    static constexpr HotKey panic() {
        return {kEscapeKeyCode, os::stored::mask::control | os::stored::mask::option | os::stored::mask::command};
    }

    // The combination of `key` when both stored values are there and each is an unsigned
    // 32-bit number; else nothing.
    static std::optional<HotKey> load(const QString& key, const Preferences& defaults);
    // Stores both values, or removes both for nothing.
    static void save(const std::optional<HotKey>& hotKey, const QString& key, Preferences& defaults);

    // The modifiers held in words, in the order Ctrl, Alt, Shift, Super (Command is Super,
    // Option is Alt), then the key's name, joined by "+": "Shift+Super+A", "Ctrl+Alt+Super+Esc".
    QString displayString() const;
    // Fixed names for Space, Return, Tab, Escape, Backspace, the arrows and F1–F12; else
    // the text the key types, upper-cased; else "Key <code>".
    static QString keyName(std::uint32_t keyCode);

    // The rule every hot key keeps, on the Shortcuts page as on loading the stored ones: it
    // holds Control, Option or Command (a plain or shifted key would be taken from every
    // program), and its key is not Escape (Escape cancels recording; with Control, Option and
    // Command it is the panic key, which nothing else may take). Nothing when the combination
    // keeps it, else the rule it breaks, in words for a log line.
    std::optional<const char*> brokenRule() const;

    // As the global-keys layer registers it; nothing when this machine has no such key.
    std::optional<os::KeyCombination> combination() const { return os::stored::combinationOf(keyCode, carbonModifiers); }
};

} // namespace vistrel
