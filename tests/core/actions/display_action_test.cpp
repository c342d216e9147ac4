// The named display actions: order, stored names, sections and titles.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/actions/display_action.hpp"

namespace vistrel {
namespace {

using namespace DisplayActions;

// The counts and the first and last entries pin both tables, so an action added, removed or moved
// at either end has to be changed here too.
TEST(DisplayActionTable, OrderNamesAndSections) {
    // An assertion that stops the test, because front() and back() have no meaning on an empty
    // table. The section count below is guarded the same way.
    ASSERT_EQ(allCases.size(), 36u);
    EXPECT_EQ(rawValue(allCases.front()), "brightnessUp");
    EXPECT_EQ(rawValue(allCases.back()), "darkMode");
    ASSERT_EQ(allSections.size(), 7u);
    EXPECT_EQ(rawValue(allSections.front()), "brightness");
    EXPECT_EQ(rawValue(allSections.back()), "system");

    // Every stored name reads back as its action, and no two actions share one.
    std::set<std::string_view> names;
    // A section without actions never gets an entry here, so it would fail the comparison just as
    // a wrong count does.
    std::map<DisplayActionSection, int> sizes;
    for (DisplayAction a : allCases) {
        EXPECT_EQ(fromRawValue(rawValue(a)), a) << rawValue(a);
        names.insert(rawValue(a));
        ++sizes[section(a)];
    }
    // The set drops repeats: 36 names from 36 actions means none is shared.
    EXPECT_EQ(names.size(), 36u);
    // The sizes add up to the whole table: 2 + 3 + 13 + 4 + 9 + 2 + 3 = 36.
    const std::map<DisplayActionSection, int> expected{
        {DisplayActionSection::brightness, 2}, {DisplayActionSection::volume, 3},
        {DisplayActionSection::modes, 13},     {DisplayActionSection::picture, 4},
        {DisplayActionSection::arrangement, 9}, {DisplayActionSection::pictures, 2},
        {DisplayActionSection::system, 3}};
    EXPECT_EQ(sizes, expected);
    // Sections come in page order: an action never belongs to a section before its predecessor's.
    for (std::size_t i = 1; i < allCases.size(); ++i)
        EXPECT_LE(static_cast<int>(section(allCases[i - 1])), static_cast<int>(section(allCases[i])));
}

TEST(DisplayActionTable, NamesOutsideTheTableGiveNoAction) {
    // Matching is exact in case, and favourites run from 1 to 9, so both neighbours, 0 and 10,
    // give nothing.
    for (const char* name : {"Favorite1", "favorite0", "favorite10", "", "BRIGHTNESSUP", "togglePanel", "panic"})
        EXPECT_FALSE(fromRawValue(name).has_value()) << name;
    EXPECT_EQ(fromRawValue("favorite9"), DisplayAction::favorite9);
}

TEST(DisplayActionTable, FavouriteNumbersAndTitles) {
    // Indices count from 0 while the names count from 1: favorite9 has index 8.
    EXPECT_EQ(favoriteIndex(DisplayAction::favorite1), 0);
    EXPECT_EQ(favoriteIndex(DisplayAction::favorite9), 8);
    EXPECT_FALSE(favoriteIndex(DisplayAction::toggleHiDPI));
    EXPECT_FALSE(favoriteIndex(DisplayAction::toggleHDR));
    EXPECT_EQ(englishTitle(DisplayAction::favorite3), "Favorite Resolution 3");
    EXPECT_EQ(englishTitle(DisplayAction::rotate180), "Rotate to 180°");
    EXPECT_EQ(englishTitle(DisplayAction::invertColors), "Invert Colors");
    EXPECT_EQ(titleKey(DisplayActionSection::modes), "Resolution");
    EXPECT_EQ(titleKey(DisplayActionSection::pictures), "Picture in Picture");
}

TEST(DisplayActionTable, SystemActions) {
    std::set<std::string_view> system;
    for (DisplayAction a : allCases)
        if (actsOnSystem(a)) system.insert(rawValue(a));
    // Comparing whole sets catches an extra action as well as a missing one. Six names against the
    // three actions of the system section: at least three of them sit in other sections.
    EXPECT_EQ(system, (std::set<std::string_view>{"switchAllOn", "applyLayout", "stopPictures", "nightShift",
                                                   "trueTone", "darkMode"}));
}

} // namespace
} // namespace vistrel
