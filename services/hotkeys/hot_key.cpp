/*
 * Loads, saves, checks and words a hot key, which is a key code with a modifier mask. In the
 * preferences it is two numbers under names built from the caller's key, and loading needs both.
 * Loading does not apply brokenRule(), so a caller that wants a stored combination checked must
 * ask for that itself. The shown text puts the modifiers before a key name, taken from a fixed
 * table first and a symbol look-up second.
 */
#include "services/hotkeys/hot_key.hpp"

#include <limits>

#include <QStringList>

#include "services/common/preferences.hpp"

namespace vistrel {
namespace {

// For the key "mute" the two entries are hotkey.mute.keyCode and hotkey.mute.modifiers. Changing
// either pattern would leave hot keys already saved unfound.
QString codeKey(const QString& key) { return QStringLiteral("hotkey.%1.keyCode").arg(key); }
QString modifiersKey(const QString& key) { return QStringLiteral("hotkey.%1.modifiers").arg(key); }

std::optional<std::uint32_t> storedNumber(const Preferences& defaults, const QString& name) {
    if (!defaults.contains(name)) return std::nullopt;
    bool ok = false;
    // Read as text so that a negative or fractional value is refused, not wrapped.
    const QString text = defaults.value(name).toString().trimmed();
    const qulonglong value = text.toULongLong(&ok);
    // Checked before the cast, which would turn 4294967296 into 0; 4294967295 is the largest value
    // accepted. A stored 0 is a valid number, distinct from a missing entry.
    if (!ok || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::optional<HotKey> HotKey::load(const QString& key, const Preferences& defaults) {
    const auto code = storedNumber(defaults, codeKey(key));
    const auto modifiers = storedNumber(defaults, modifiersKey(key));
    // Half a pair counts as no hot key, so a code is not returned with made-up modifiers.
    if (!code || !modifiers) return std::nullopt;
    return HotKey{*code, *modifiers};
}

void HotKey::save(const std::optional<HotKey>& hotKey, const QString& key, Preferences& defaults) {
    // Both entries go, so that a later load() finds nothing rather than a stale half.
    if (!hotKey) {
        defaults.remove(codeKey(key));
        defaults.remove(modifiersKey(key));
        return;
    }
    defaults.setValue(codeKey(key), QVariant::fromValue<qulonglong>(hotKey->keyCode));
    defaults.setValue(modifiersKey(key), QVariant::fromValue<qulonglong>(hotKey->carbonModifiers));
}

std::optional<const char*> HotKey::brokenRule() const {
    // The first rule that matches gives the reason, and nothing returned means the combination
    // passes. The texts are literals, so the pointer stays valid.
    if (*this == panic()) return "it is the panic key";
    if (keyCode == kEscapeKeyCode) return "escape is never a hot key";
    constexpr std::uint32_t needed = os::stored::mask::control | os::stored::mask::option | os::stored::mask::command;
    // One of the three is enough, and shift does not count: Shift+F1 is refused while
    // Ctrl+Shift+F1 passes.
    if ((carbonModifiers & needed) == 0) return "it needs control, alt or super";
    return std::nullopt;
}

QString HotKey::displayString() const {
    // As Linux desktops write them: the modifiers in words, joined by "+", in a fixed order.
    QStringList parts;
    if (carbonModifiers & os::stored::mask::control) parts << QStringLiteral("Ctrl");
    if (carbonModifiers & os::stored::mask::option) parts << QStringLiteral("Alt");
    if (carbonModifiers & os::stored::mask::shift) parts << QStringLiteral("Shift");
    if (carbonModifiers & os::stored::mask::command) parts << QStringLiteral("Super");
    // The key comes last: control and shift with code 49 give "Ctrl+Shift+Space".
    parts << keyName(keyCode);
    return parts.join(QLatin1Char('+'));
}

QString HotKey::keyName(std::uint32_t keyCode) {
    switch (keyCode) {
    case 49: return QStringLiteral("Space");
    case 36: return QStringLiteral("Return");
    case 48: return QStringLiteral("Tab");
    case 53: return QStringLiteral("Esc");
    case 51: return QStringLiteral("Backspace");
    case 126: return QStringLiteral("Up");
    case 125: return QStringLiteral("Down");
    case 123: return QStringLiteral("Left");
    case 124: return QStringLiteral("Right");
    case 122: return QStringLiteral("F1");
    case 120: return QStringLiteral("F2");
    case 99: return QStringLiteral("F3");
    case 118: return QStringLiteral("F4");
    case 96: return QStringLiteral("F5");
    case 97: return QStringLiteral("F6");
    case 98: return QStringLiteral("F7");
    case 100: return QStringLiteral("F8");
    case 101: return QStringLiteral("F9");
    case 109: return QStringLiteral("F10");
    case 103: return QStringLiteral("F11");
    case 111: return QStringLiteral("F12");
    default: break;
    }
    // Reached only by codes outside the table. When either the symbol or its text is missing, the
    // number itself serves as the name, so such a code 200 reads "Key 200".
    if (const auto symbol = os::stored::symbolOf(keyCode)) {
        if (const auto text = os::stored::textOf(*symbol)) return QString::fromStdString(*text).toUpper();
    }
    return QStringLiteral("Key %1").arg(keyCode);
}

} // namespace vistrel
