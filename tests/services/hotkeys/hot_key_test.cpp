// Combinations as stored and shown: the display strings, key names, the stored form and its
// translation to the keys the global-keys layer registers.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "services/common/preferences.hpp"
#include "services/hotkeys/hot_key.hpp"

using namespace vistrel;
namespace mask = os::stored::mask;

TEST(HotKey, DisplayStrings) {
    struct Case {
        HotKey hotKey;
        const char* shown;
    };
    const Case cases[] = {
        {{0, mask::command | mask::shift}, "Shift+Super+A"},
        {{122, mask::control}, "Ctrl+F1"},
        {HotKey::panic(), "Ctrl+Alt+Super+Esc"},
        // Modifiers always in the order Ctrl, Alt, Shift, Super, whatever the mask's bit order.
        {{11, mask::all}, "Ctrl+Alt+Shift+Super+B"},
        {{49, mask::option}, "Alt+Space"},
        {{36, 0}, "Return"},
        {{48, mask::control}, "Ctrl+Tab"},
        {{51, mask::option}, "Alt+Backspace"},
        {{126, mask::command}, "Super+Up"},
        {{125, mask::command}, "Super+Down"},
        {{123, mask::control | mask::option}, "Ctrl+Alt+Left"},
        {{124, mask::control | mask::option}, "Ctrl+Alt+Right"},
        {{111, mask::control | mask::option}, "Ctrl+Alt+F12"},
        {{18, mask::command}, "Super+1"},
        // "+" joins the parts, so a key that types a plus sign or a slash still reads whole.
        {{0x2C, mask::command}, "Super+/"},
        {{24, mask::control | mask::shift}, "Ctrl+Shift+="},
        // F13 and Home type nothing; 10 is a key no US keyboard has; the last does not fit
        // in 16 bits.
        {{0x69, mask::command}, "Super+Key 105"},
        {{0x73, 0}, "Key 115"},
        {{10, mask::control}, "Ctrl+Key 10"},
        {{70000, 0}, "Key 70000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hotKey.displayString().toStdString(), c.shown) << c.hotKey.keyCode;
    }
}

TEST(HotKey, StoredCodesMapToTheKeysOfThisMachineAndBack) {
    // Command is Super, Option is Alt.
    const auto panic = HotKey::panic().combination();
    ASSERT_TRUE(panic);
    EXPECT_EQ(*panic, (os::KeyCombination{os::keys::escape,
                                          os::modifiers::control | os::modifiers::alt | os::modifiers::super}));
    const auto a = HotKey{0, mask::shift}.combination();
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (os::KeyCombination{'a', os::modifiers::shift}));
    EXPECT_FALSE((HotKey{10, mask::command}.combination()));

    // Every stored code that has a key comes back from its symbol; an upper-case letter is
    // its key.
    for (std::uint32_t code = 0; code < 128; ++code) {
        if (const auto symbol = os::stored::symbolOf(code)) {
            EXPECT_EQ(os::stored::keyCodeOf(*symbol), code) << code;
        }
    }
    EXPECT_EQ(os::stored::keyCodeOf('Q'), 12u);
    EXPECT_FALSE(os::stored::keyCodeOf(0xffe3)); // Control_L is no key of its own here
    for (std::uint32_t m = 0; m <= mask::all; m += 0x100) {
        const std::uint32_t known = m & mask::all;
        EXPECT_EQ(os::stored::maskOf(os::stored::modifiersOf(m)), known) << m;
    }
}

TEST(HotKey, StoredFormRoundTripsAndRefusesWhatIsNotAnUnsigned32BitNumber) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Preferences prefs(dir.filePath("prefs.conf"));

    HotKey::save(HotKey{0, 0x300}, QStringLiteral("brightnessUp"), prefs);
    EXPECT_EQ(prefs.value(QStringLiteral("hotkey.brightnessUp.keyCode")).toULongLong(), 0u);
    EXPECT_EQ(prefs.value(QStringLiteral("hotkey.brightnessUp.modifiers")).toULongLong(), 0x300u);
    // Read back from the file as another launch would.
    Preferences again(dir.filePath("prefs.conf"));
    EXPECT_EQ(HotKey::load(QStringLiteral("brightnessUp"), again), (HotKey{0, 0x300}));
    HotKey::save(HotKey{4294967295u, 0x1900}, QStringLiteral("big"), prefs);
    EXPECT_EQ(HotKey::load(QStringLiteral("big"), prefs), (HotKey{4294967295u, 0x1900}));

    HotKey::save(std::nullopt, QStringLiteral("brightnessUp"), prefs);
    EXPECT_FALSE(prefs.contains(QStringLiteral("hotkey.brightnessUp.keyCode")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("hotkey.brightnessUp.modifiers")));
    EXPECT_FALSE(HotKey::load(QStringLiteral("brightnessUp"), prefs));

    struct Bad {
        QVariant code;
        QVariant modifiers;
    };
    const Bad bad[] = {
        {QVariant(), 256},         // one value missing
        {12, QVariant()},
        {-1, 256},                 // negative
        {QStringLiteral("4294967296"), 256}, // beyond 32 bits
        {QStringLiteral("twelve"), 256},
        {QStringLiteral("1.5"), 256},
        {12, QStringLiteral("")},
    };
    for (const Bad& b : bad) {
        prefs.remove(QStringLiteral("hotkey.x.keyCode"));
        prefs.remove(QStringLiteral("hotkey.x.modifiers"));
        if (b.code.isValid()) prefs.setValue(QStringLiteral("hotkey.x.keyCode"), b.code);
        if (b.modifiers.isValid()) prefs.setValue(QStringLiteral("hotkey.x.modifiers"), b.modifiers);
        EXPECT_FALSE(HotKey::load(QStringLiteral("x"), prefs)) << b.code.toString().toStdString();
    }
}
