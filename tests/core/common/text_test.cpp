#include <gtest/gtest.h>

#include "core/common/text.hpp"

using namespace vistrel;

namespace {

std::string decode(std::string_view raw) {
    return text::replacingInvalidUtf8(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
}

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

} // namespace

TEST(Text, LossyUtf8ReplacesEachMaximalInvalidSubpart) {
    struct Case { std::string raw; std::string decoded; };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xFF", R},
        {"\xC0\xAF", R + R},                      // overlong lead
        {"\xE0\x80\x80", R + R + R},              // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},              // surrogate
        {"\xF0\x80\x80\x80", R + R + R + R},      // overlong four-byte form
        {"\xF4\x90\x80\x80", R + R + R + R},      // above U+10FFFF
        {"\xE2\x82", R},                          // truncated at the end: one replacement
        {"\xE2\x82" "A", R + "A"},                // truncated before ASCII
        {"\xF0\x9F\x98", R},
        {"A\x80" "B", "A" + R + "B"},             // lone continuation byte
        {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.raw), c.decoded) << c.raw;
}

TEST(Text, TrimHorizontalSpaceOnly) {
    struct Case { std::string raw; std::string trimmed; };
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\t\xC2\xA0\xE3\x80\x80x\xE2\x80\x80", "x"},  // tab, no-break space, ideographic space, en quad
        {"\na\n", "\na\n"},                             // line feeds stay
        {"a\r", "a\r"},
        {"\xE2\x80\xA8x", "\xE2\x80\xA8x"},             // line separator is a line break
        {"   ", ""},
        {"", ""},
        {"\xFF ", "\xFF"},                             // invalid bytes are not space and never skipped past
    };
    for (const auto& c : cases) EXPECT_EQ(text::trimmedBlanks(c.raw), c.trimmed) << c.raw;
}

TEST(Text, HexDigitsInEitherCase) {
    struct Case { char c; int value; };
    const Case cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                          {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'`', -1}, {'@', -1}, {' ', -1}, {'\0', -1}};
    for (const auto& c : cases) EXPECT_EQ(text::hexDigit(c.c), c.value) << c.c;
}

TEST(Text, CountedTakesTheSingularForOneOnly) {
    EXPECT_EQ(text::counted(0, "display", "displays"), "0 displays");
    EXPECT_EQ(text::counted(1, "display", "displays"), "1 display");
    EXPECT_EQ(text::counted(2, "display", "displays"), "2 displays");
    EXPECT_EQ(text::counted(21, "size", "sizes"), "21 sizes");
}

// A name from outside reaches terminals and windows: nothing in it may steer a terminal or
// turn the writing direction; everything else is kept as it is.
TEST(Text, ShownNamesCarryNoControlOrDirectionCharacters) {
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    struct Case { std::string raw; std::string shown; };
    const Case cases[] = {
        {"VT2720 Pro", "VT2720 Pro"},
        {"Caf\xC3\xA9 \xE6\x98\xBE\xE7\xA4\xBA", "Caf\xC3\xA9 \xE6\x98\xBE\xE7\xA4\xBA"}, // letters of any script stay
        {"\x1B]2;pwn\x07\x1B[2J", r + "]2;pwn" + r + r + "[2J"},                      // a title and a clear screen
        {"a\tb\nc\rd", "a" + r + "b" + r + "c" + r + "d"},
        {"del\x7F", "del" + r},
        {"\xC2\x9B" "31m", r + "31m"},                                                  // C1 control sequence introducer
        {"\xE2\x80\xAE" "gnp.exe", r + "gnp.exe"},                                       // right-to-left override
        {"a\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9\xD8\x9C" "b", "a" + r + r + r + r + r + "b"},
        {"line\xE2\x80\xA8sep", "line" + r + "sep"},
        {"bad\xFF", "bad" + r},
        {"\xE2\x80\x8B" "zero width space", "\xE2\x80\x8B" "zero width space"},         // not a control: kept
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::shownName(c.raw), c.shown) << c.raw;
        EXPECT_EQ(text::isShownName(c.raw), c.raw == c.shown) << c.raw;
        EXPECT_TRUE(text::isShownName(text::shownName(c.raw))) << c.raw;
    }
}
