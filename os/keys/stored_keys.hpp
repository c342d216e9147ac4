#pragma once
// The stored form of a hot key and the keys of this machine.
//
// Hot keys are saved as a virtual key code and a modifier mask in the numbering that
// settings and archives written elsewhere use (key code 0 is the A key, 53 Escape, 122
// F1; Command 0x100, Shift 0x200, Option 0x800, Control 0x1000), so a saved combination
// means the same everywhere. The global-keys layer speaks keyboard symbols and its own
// modifier bits: this is the translation between the two. Command is the Super (logo)
// key, Option is Alt.
//
// Key codes name keys by what they type on a US keyboard; a symbol is found again on the
// keyboard the user has now (the same letter, wherever the layout puts it).

#include <cstdint>
#include <optional>
#include <string>

#include "os/keys/global_keys.hpp"

namespace vistrel::os::stored {

namespace mask {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
inline constexpr std::uint32_t all = command | shift | option | control;
} // namespace mask

// The symbol of a stored key code; nothing for a code this machine has no key for.
std::optional<KeyCode> symbolOf(std::uint32_t keyCode);
// The stored key code of a symbol. Upper-case letters count as their key; nothing for a
// symbol that has no stored code.
std::optional<std::uint32_t> keyCodeOf(KeyCode symbol);

Modifiers modifiersOf(std::uint32_t storedMask);
std::uint32_t maskOf(Modifiers modifiers);

// A stored combination as the global-keys layer registers it; nothing when its key code
// has no key here.
std::optional<KeyCombination> combinationOf(std::uint32_t keyCode, std::uint32_t storedMask);

// The text a symbol types (UTF-8), without modifiers; nothing for a symbol that types
// nothing (function and cursor keys, dead keys).
std::optional<std::string> textOf(KeyCode symbol);

} // namespace vistrel::os::stored
