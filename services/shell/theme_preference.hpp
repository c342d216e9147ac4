#pragma once
// The appearance the user chose, stored under "themePreference". Applying it to the
// widgets lives in ui/shell/appearance.hpp; this is only the stored choice.

#include <QString>

#include <optional>

namespace vistrel {

class Preferences;

enum class ThemePreference { system, light, dark };

inline constexpr const char* kThemePreferenceKey = "themePreference";

// Exactly "system", "light" or "dark" (case-sensitive); anything else gives nothing.
std::optional<ThemePreference> themePreferenceFromText(const QString& text);
QString themePreferenceText(ThemePreference theme);
// The stored choice; system when the key is missing or holds other text.
ThemePreference storedThemePreference(const Preferences& preferences);

} // namespace vistrel
