#pragma once
// Applies the stored appearance ("themePreference") to the whole program: light and
// dark set a palette of their own; system gives the style's own palette back.

#include <QPalette>

#include "services/shell/theme_preference.hpp"

namespace vistrel {

class Preferences;

QPalette paletteFor(ThemePreference theme);
// Reads "themePreference" and sets the application's palette. Needs a QApplication.
void applyThemePreference(const Preferences& preferences);
void applyThemePreference(ThemePreference theme);

} // namespace vistrel
