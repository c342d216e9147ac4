#pragma once
// Applies the stored appearance ("themePreference") to the whole program: light and dark
// set a palette of their own; system takes the light or the dark one as the desktop
// prefers (os::Appearance), and follows the desktop when it changes. Every text colour of
// both palettes keeps a contrast of 4.5:1 against the background it is drawn on.
//
// Icons: the desktop's icon theme comes first; a name it lacks is taken from breeze, the
// complete freedesktop theme installed with the program (breeze-dark on a dark palette).

#include <QPalette>

#include <functional>
#include <memory>
#include <optional>

#include "services/shell/theme_preference.hpp"

namespace vistrel {

class Preferences;
namespace os {
class Appearance;
}

// `desktopDark` decides system: dark when it is true, light otherwise.
QPalette paletteFor(ThemePreference theme, std::optional<bool> desktopDark);
bool isDarkPalette(const QPalette& palette);

// The icon theme a name missing from the desktop's theme is taken from.
inline constexpr const char* kFallbackIconTheme = "breeze";
inline constexpr const char* kFallbackDarkIconTheme = "breeze-dark";
// Makes breeze (or breeze-dark) Qt's fallback icon theme and makes sure the system's icon
// folder is searched. Needs a QGuiApplication.
void useFallbackIcons(bool dark);

// Reads "themePreference" and sets the application's style, palette and fallback icons;
// "System" as `desktop` prefers now (light without a desktop that answers, null included).
// Needs a QApplication.
void applyThemePreference(const Preferences& preferences, os::Appearance* desktop);
void applyThemePreference(ThemePreference theme, os::Appearance* desktop = nullptr);
// At launch: as applyThemePreference, but "System" does not wait for the desktop's answer
// (a bus call, perhaps a program run): the light palette until it comes, then the
// desktop's, unless the preference changed meanwhile. The main window shows after it.
// `then` runs from the event loop afterwards (once the desktop answered, for "System").
// `preferences` and `desktop` must outlive the program's event loop.
void applyThemePreferenceAtLaunch(const Preferences& preferences, os::Appearance* desktop, std::function<void()> then = {});

// While "themePreference" is system, applies the desktop's colour scheme again whenever
// `desktop` reports a change (nothing without one). `preferences` must outlive the
// program's event loop.
void followDesktopAppearance(const Preferences& preferences, std::shared_ptr<os::Appearance> desktop);

} // namespace vistrel
