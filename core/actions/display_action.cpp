/*
 * Answers questions about display actions from one constant table, whose row number equals the
 * action's enum value. Name, title and section lookups index the table directly, while the way
 * back from a stored name searches it. Compile-time checks hold the table and the enum in the same
 * order, since an index into a shifted table would give another action's data. The favourites
 * share one title with a placeholder, which englishTitle fills from favoriteIndex.
 */
#include "core/actions/display_action.hpp"

namespace vistrel::DisplayActions {
namespace {

using A = DisplayAction;
using S = DisplayActionSection;

// The views point at string literals, so what the lookups return stays valid for the whole run.
struct Row {
    A action;
    std::string_view name;
    std::string_view title;
    S section;
};

// %1 stands for the favourite's number, 1 to 9. Sharing one key means the nine titles need a
// single translation.
constexpr std::string_view kFavorite = "Favorite Resolution %1";

// One row per action, in the order of allCases.
constexpr Row kRows[] = {
    {A::brightnessUp, "brightnessUp", "Increase Brightness", S::brightness},
    {A::brightnessDown, "brightnessDown", "Decrease Brightness", S::brightness},
    {A::volumeUp, "volumeUp", "Increase Display Volume", S::volume},
    {A::volumeDown, "volumeDown", "Decrease Display Volume", S::volume},
    {A::mute, "mute", "Mute or Unmute the Display", S::volume},
    {A::largerResolution, "largerResolution", "More Space", S::modes},
    {A::smallerResolution, "smallerResolution", "Larger Text", S::modes},
    {A::toggleHiDPI, "toggleHiDPI", "Turn HiDPI On or Off", S::modes},
    {A::toggleNotch, "toggleNotch", "Show or Hide the Camera Housing Area", S::modes},
    {A::favorite1, "favorite1", kFavorite, S::modes},
    {A::favorite2, "favorite2", kFavorite, S::modes},
    {A::favorite3, "favorite3", kFavorite, S::modes},
    {A::favorite4, "favorite4", kFavorite, S::modes},
    {A::favorite5, "favorite5", kFavorite, S::modes},
    {A::favorite6, "favorite6", kFavorite, S::modes},
    {A::favorite7, "favorite7", kFavorite, S::modes},
    {A::favorite8, "favorite8", kFavorite, S::modes},
    {A::favorite9, "favorite9", kFavorite, S::modes},
    {A::toggleHDR, "toggleHDR", "Turn HDR On or Off", S::picture},
    {A::nextPreset, "nextPreset", "Next Reference Preset", S::picture},
    {A::toggleXDR, "toggleXDR", "Turn XDR Brightness On or Off", S::picture},
    {A::invertColors, "invertColors", "Invert Colors", S::picture},
    {A::rotate0, "rotate0", "Rotate to 0°", S::arrangement},
    {A::rotate90, "rotate90", "Rotate to 90°", S::arrangement},
    {A::rotate180, "rotate180", "Rotate to 180°", S::arrangement},
    {A::rotate270, "rotate270", "Rotate to 270°", S::arrangement},
    {A::makeMain, "makeMain", "Make This the Main Display", S::arrangement},
    {A::toggleMirror, "toggleMirror", "Mirror or Stop Mirroring", S::arrangement},
    {A::switchOff, "switchOff", "Switch the Display Off", S::arrangement},
    {A::switchAllOn, "switchAllOn", "Switch Every Display Back On", S::arrangement},
    {A::applyLayout, "applyLayout", "Put the Kept Arrangement Back", S::arrangement},
    {A::pictureInPicture, "pictureInPicture", "Show This Display in a Floating Window", S::pictures},
    {A::stopPictures, "stopPictures", "Close Every Picture", S::pictures},
    // The desktop's own names for these switches.
    {A::nightShift, "nightShift", "Turn Night Light On or Off", S::system},
    {A::trueTone, "trueTone", "Turn True Tone On or Off", S::system},
    {A::darkMode, "darkMode", "Switch Between Light and Dark", S::system},
};
// A new action needs a row at its enum position, and this count and the size of allCases (here and
// in the header) must move with it.
static_assert(std::size(kRows) == 36);

// Plain indexing without a bounds check: the action must be one of the enumerators.
constexpr const Row& row(A action) { return kRows[static_cast<std::size_t>(action)]; }

// Evaluated by the compiler through the assert below. A row swapped or inserted in the wrong place
// stops the build instead of mixing up names and titles at run time.
constexpr bool rowsInOrder() {
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (static_cast<std::size_t>(kRows[i].action) != i) return false;
    return true;
}
static_assert(rowsInOrder());

} // namespace

// Copied from the table rather than written out again, so the two can't disagree on order. The
// header's extern declaration gives this const external linkage.
const std::array<DisplayAction, 36> allCases = [] {
    std::array<DisplayAction, 36> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kRows[i].action;
    return out;
}();

const std::array<DisplayActionSection, 7> allSections{S::brightness, S::volume,   S::modes, S::picture,
                                                      S::arrangement, S::pictures, S::system};

std::string_view rawValue(DisplayAction action) { return row(action).name; }

// A linear search that compares whole names, so an empty or unknown text runs through the table
// and gives nothing.
std::optional<DisplayAction> fromRawValue(std::string_view name) {
    for (const Row& r : kRows)
        if (r.name == name) return r.action;
    return std::nullopt;
}

DisplayActionSection section(DisplayAction action) { return row(action).section; }

std::optional<int> favoriteIndex(DisplayAction action) {
    // Relies on favorite1 to favorite9 being consecutive in the enum. favorite1 is 9, so favorite9
    // (17) gives 8, mute (4) gives -5 and toggleHDR (18) gives 9; the last two fall outside the
    // range and yield nothing.
    const int i = static_cast<int>(action) - static_cast<int>(A::favorite1);
    if (i < 0 || i > 8) return std::nullopt;
    return i;
}

// Not the same as the system section: switchAllOn and applyLayout sit under arrangement and
// stopPictures under pictures. An action not listed here counts as acting on one display.
bool actsOnSystem(DisplayAction action) {
    switch (action) {
    case A::switchAllOn:
    case A::applyLayout:
    case A::stopPictures:
    case A::nightShift:
    case A::trueTone:
    case A::darkMode: return true;
    default: return false;
    }
}

std::string_view titleKey(DisplayAction action) { return row(action).title; }

std::string_view titleKey(DisplayActionSection section) {
    switch (section) {
    case S::brightness: return "Brightness";
    case S::volume: return "Volume";
    case S::modes: return "Resolution";
    case S::picture: return "Picture";
    case S::arrangement: return "Arrangement";
    case S::pictures: return "Picture in Picture";
    case S::system: return "System";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new section lacks its case.
    return "";
}

std::string_view rawValue(DisplayActionSection section) {
    switch (section) {
    case S::brightness: return "brightness";
    case S::volume: return "volume";
    case S::modes: return "modes";
    case S::picture: return "picture";
    case S::arrangement: return "arrangement";
    case S::pictures: return "pictures";
    case S::system: return "system";
    }
    return "";
}

std::string englishTitle(DisplayAction action) {
    std::string title(titleKey(action));
    // The index test matters: other titles hold no %1, so find would return npos and replace would
    // throw. For favorite3 the index is 2 and the title becomes "Favorite Resolution 3".
    if (auto index = favoriteIndex(action)) title.replace(title.find("%1"), 2, std::to_string(*index + 1));
    return title;
}

} // namespace vistrel::DisplayActions
