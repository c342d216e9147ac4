/*
 * Converts the appearance choice between its enum and the text kept in preferences. Reading runs
 * the stored text through the strict parser, and the fallback to system is applied only there, so
 * other callers of the parser can still tell unknown text apart.
 */
#include "services/shell/theme_preference.hpp"

#include "services/common/preferences.hpp"

namespace vistrel {

std::optional<ThemePreference> themePreferenceFromText(const QString& text) {
    if (text == QLatin1String("system")) return ThemePreference::system;
    if (text == QLatin1String("light")) return ThemePreference::light;
    if (text == QLatin1String("dark")) return ThemePreference::dark;
    return std::nullopt;
}

QString themePreferenceText(ThemePreference theme) {
    switch (theme) {
    case ThemePreference::system: return QStringLiteral("system");
    case ThemePreference::light: return QStringLiteral("light");
    case ThemePreference::dark: return QStringLiteral("dark");
    }
    // Reached only by a value outside the three enumerators, such as a cast integer.
    return QStringLiteral("system");
}

ThemePreference storedThemePreference(const Preferences& preferences) {
    return themePreferenceFromText(preferences.string(QString::fromLatin1(kThemePreferenceKey)))
        .value_or(ThemePreference::system);
}

} // namespace vistrel
