#pragma once
// The 36 named display actions that hot keys, panel buttons and automation share, with their
// stored names, their sections on the shortcuts page and the English keys of their titles.
// The stored name is persistent (it is the key of the action's hot key in the preferences),
// so a name never changes. Pure.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

enum class DisplayAction {
    brightnessUp,
    brightnessDown,
    volumeUp,
    volumeDown,
    mute,
    largerResolution,
    smallerResolution,
    toggleHiDPI,
    toggleNotch,
    favorite1,
    favorite2,
    favorite3,
    favorite4,
    favorite5,
    favorite6,
    favorite7,
    favorite8,
    favorite9,
    toggleHDR,
    nextPreset,
    toggleXDR,
    invertColors,
    rotate0,
    rotate90,
    rotate180,
    rotate270,
    makeMain,
    toggleMirror,
    switchOff,
    switchAllOn,
    applyLayout,
    pictureInPicture,
    stopPictures,
    nightShift,
    trueTone,
    darkMode,
};

enum class DisplayActionSection { brightness, volume, modes, picture, arrangement, pictures, system };

namespace DisplayActions {

// Every action in the order of the shortcuts page.
extern const std::array<DisplayAction, 36> allCases;
extern const std::array<DisplayActionSection, 7> allSections;

// The stored name, such as "brightnessUp".
std::string_view rawValue(DisplayAction action);
// The action with exactly that stored name (case-sensitive); nothing for any other text.
std::optional<DisplayAction> fromRawValue(std::string_view name);

DisplayActionSection section(DisplayAction action);
// 0 … 8 for favorite1 … favorite9; nothing for every other action.
std::optional<int> favoriteIndex(DisplayAction action);
// Whether the action acts on the whole system rather than on one display.
bool actsOnSystem(DisplayAction action);

// The English title, which is also its translation key. The nine favourites share the key
// "Favorite Resolution %1" (filled with favoriteIndex + 1).
std::string_view titleKey(DisplayAction action);
// The English section title, also its translation key.
std::string_view titleKey(DisplayActionSection section);
// The section's stored name, such as "brightness".
std::string_view rawValue(DisplayActionSection section);

// The English title with the favourite number filled in.
std::string englishTitle(DisplayAction action);

} // namespace DisplayActions
} // namespace vistrel
