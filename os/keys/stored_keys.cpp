/*
 * Translates between saved hot keys (a key code and a modifier mask) and the symbols and modifier
 * bits of the global-keys layer, and gives the text a symbol types. One table serves both
 * directions: symbolOf searches it by code, keyCodeOf by symbol. combinationOf joins the key and
 * modifier translations. The functions keep no state, and an input with no counterpart gives
 * nothing.
 */
#include "os/keys/stored_keys.hpp"

#include <utility>

namespace vistrel::os::stored {
namespace {

// Stored key code → keyboard symbol: the keys of a US keyboard.
constexpr std::pair<std::uint32_t, KeyCode> kKeys[] = {
    {0x00, 'a'}, {0x01, 's'}, {0x02, 'd'}, {0x03, 'f'}, {0x04, 'h'}, {0x05, 'g'}, {0x06, 'z'}, {0x07, 'x'},
    {0x08, 'c'}, {0x09, 'v'}, {0x0B, 'b'}, {0x0C, 'q'}, {0x0D, 'w'}, {0x0E, 'e'}, {0x0F, 'r'}, {0x10, 'y'},
    {0x11, 't'}, {0x12, '1'}, {0x13, '2'}, {0x14, '3'}, {0x15, '4'}, {0x16, '6'}, {0x17, '5'}, {0x18, '='},
    {0x19, '9'}, {0x1A, '7'}, {0x1B, '-'}, {0x1C, '8'}, {0x1D, '0'}, {0x1E, ']'}, {0x1F, 'o'}, {0x20, 'u'},
    {0x21, '['}, {0x22, 'i'}, {0x23, 'p'}, {0x25, 'l'}, {0x26, 'j'}, {0x27, '\''}, {0x28, 'k'}, {0x29, ';'},
    {0x2A, '\\'}, {0x2B, ','}, {0x2C, '/'}, {0x2D, 'n'}, {0x2E, 'm'}, {0x2F, '.'}, {0x32, '`'},
    {0x24, keys::returnKey}, {0x30, keys::tab}, {0x31, keys::space}, {0x33, 0xff08 /* BackSpace */},
    {0x35, keys::escape}, {0x75, 0xffff /* Delete */}, {0x72, 0xff63 /* Insert, where Help sits */},
    {0x73, 0xff50 /* Home */}, {0x77, 0xff57 /* End */}, {0x74, 0xff55 /* Prior */}, {0x79, 0xff56 /* Next */},
    {0x7B, 0xff51 /* Left */}, {0x7E, 0xff52 /* Up */}, {0x7C, 0xff53 /* Right */}, {0x7D, 0xff54 /* Down */},
    // F1 … F20 (0xffbe onwards).
    {0x7A, 0xffbe}, {0x78, 0xffbf}, {0x63, 0xffc0}, {0x76, 0xffc1}, {0x60, 0xffc2}, {0x61, 0xffc3},
    {0x62, 0xffc4}, {0x64, 0xffc5}, {0x65, 0xffc6}, {0x6D, 0xffc7}, {0x67, 0xffc8}, {0x6F, 0xffc9},
    {0x69, 0xffca}, {0x6B, 0xffcb}, {0x71, 0xffcc}, {0x6A, 0xffcd}, {0x40, 0xffce}, {0x4F, 0xffcf},
    {0x50, 0xffd0}, {0x5A, 0xffd1},
    // The keypad.
    {0x52, 0xffb0}, {0x53, 0xffb1}, {0x54, 0xffb2}, {0x55, 0xffb3}, {0x56, 0xffb4}, {0x57, 0xffb5},
    {0x58, 0xffb6}, {0x59, 0xffb7}, {0x5B, 0xffb8}, {0x5C, 0xffb9}, {0x41, 0xffae}, {0x43, 0xffaa},
    {0x45, 0xffab}, {0x4B, 0xffaf}, {0x4C, keys::keypadEnter}, {0x4E, 0xffad}, {0x51, 0xffbd},
};

} // namespace

// The answer is optional because the codes have gaps: 0x0A, for example, is not in the table.
std::optional<KeyCode> symbolOf(std::uint32_t keyCode) {
    for (const auto& [code, symbol] : kKeys)
        if (code == keyCode) return symbol;
    return std::nullopt;
}

// Callers must test whether a value is present, not whether it is nonzero, since 'a' has the
// stored code 0.
std::optional<std::uint32_t> keyCodeOf(KeyCode symbol) {
    // The table holds letters in lower case only: 'A' (0x41) becomes 'a' (0x61) before the search.
    if (symbol >= 'A' && symbol <= 'Z') symbol += 'a' - 'A';
    for (const auto& [code, sym] : kKeys)
        if (sym == symbol) return code;
    return std::nullopt;
}

// Bits outside the four known masks are dropped. The two layouts differ, so the bits are mapped
// one by one: 0x1100 (Control and Command) becomes control | super, which is 10.
Modifiers modifiersOf(std::uint32_t storedMask) {
    Modifiers m = modifiers::none;
    if (storedMask & mask::command) m |= modifiers::super;
    if (storedMask & mask::shift) m |= modifiers::shift;
    if (storedMask & mask::option) m |= modifiers::alt;
    if (storedMask & mask::control) m |= modifiers::control;
    return m;
}

// The reverse of modifiersOf for the four known bits: 10 gives 0x1100 again.
std::uint32_t maskOf(Modifiers m) {
    std::uint32_t result = 0;
    if (m & modifiers::super) result |= mask::command;
    if (m & modifiers::shift) result |= mask::shift;
    if (m & modifiers::alt) result |= mask::option;
    if (m & modifiers::control) result |= mask::control;
    return result;
}

// Only an unknown key code makes this fail. Code 53 with mask 0x1100 gives Escape with control |
// super.
std::optional<KeyCombination> combinationOf(std::uint32_t keyCode, std::uint32_t storedMask) {
    const auto symbol = symbolOf(keyCode);
    if (!symbol) return std::nullopt;
    return KeyCombination{*symbol, modifiersOf(storedMask)};
}

std::optional<std::string> textOf(KeyCode symbol) {
    // Latin-1 symbols are their own code points; 0x01000000 + c is code point c. Other
    // symbols (function, cursor, keypad and dead keys) type no text of their own here.
    std::uint32_t c = 0;
    // The gap from 0x7f to 0xa0 leaves out Delete, the control codes and the no-break space.
    if ((symbol >= 0x21 && symbol <= 0x7e) || (symbol >= 0xa1 && symbol <= 0xff)) {
        c = symbol;
    } else if (symbol >= 0x01000021 && symbol <= 0x0110ffff) {
        c = symbol - 0x01000000;
        // Surrogates are not characters and have no valid UTF-8 form; 0x7f to 0x9f are control
        // codes.
        if ((c >= 0xd800 && c <= 0xdfff) || (c >= 0x7f && c < 0xa0)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    std::string text;
    // UTF-8 by hand: the lead byte carries the length and the top bits, and each following byte
    // carries six more.
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        // For example 0xe9 gives the bytes 0xc3 0xa9.
        text += static_cast<char>(0xc0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        // For example symbol 0x010020ac is code point 0x20ac and gives 0xe2 0x82 0xac.
        text += static_cast<char>(0xe0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        // The range check above caps c at 0x10ffff, so four bytes are always enough.
        text += static_cast<char>(0xf0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    }
    return text;
}

} // namespace vistrel::os::stored
