// The system shortcut actions' parameters → command mapping.

#include <gtest/gtest.h>

#include "core/command/shortcut_actions.hpp"

namespace vistrel {
namespace {

using namespace ShortcutActions;
using T = DisplayCommand::Target;
using V = DisplayCommand::Verb;

// Text that is missing, empty or only white space means the main display, and "all" matches in
// either case. The text is not trimmed before that match: " all" is a display name that keeps its
// space. "main", "pointer" and "builtin" get no special meaning here and stay plain names.
TEST(ShortcutActions, DisplayTextBecomesTheTarget) {
    struct Case {
        std::optional<std::string> text;
        T target;
    };
    for (const Case& c : {Case{std::nullopt, T::main()}, Case{"", T::main()}, Case{"  \t ", T::main()},
                          Case{"\n", T::main()}, Case{"all", T::all()}, Case{"ALL", T::all()}, Case{"aLl", T::all()},
                          Case{" all", T::name(" all")}, Case{"all ", T::name("all ")}, Case{"main", T::name("main")},
                          Case{"pointer", T::name("pointer")}, Case{"builtin", T::name("builtin")},
                          Case{"Office", T::name("Office")}})
        EXPECT_EQ(target(c.text), c.target) << (c.text ? *c.text : "none");
}

// Whole commands are compared, so verb, target, settings and names must all agree. A set carries
// key and value pairs in the third member; toggle and perform leave those empty and put their word
// in the fourth.
TEST(ShortcutActions, EachActionBuildsItsCommand) {
    EXPECT_EQ(setBrightness(std::nullopt, 0), (DisplayCommand{V::set, T::main(), {{"brightness", "0%"}}}));
    // The percentage is written out as given: 200 becomes "200%" and is not limited to 100 at this
    // step.
    EXPECT_EQ(setBrightness("all", 200), (DisplayCommand{V::set, T::all(), {{"brightness", "200%"}}}));
    EXPECT_EQ(setBrightness("Desk", 60), (DisplayCommand{V::set, T::name("Desk"), {{"brightness", "60%"}}}));
    EXPECT_EQ(setResolution("", 1280, 800), (DisplayCommand{V::set, T::main(), {{"resolution", "1280x800"}}}));
    // The input goes through as text, whether a number or a label, and is not looked up here.
    EXPECT_EQ(switchInput(std::nullopt, "17"), (DisplayCommand{V::set, T::main(), {{"input", "17"}}}));
    EXPECT_EQ(switchInput("x", "HDMI 1"), (DisplayCommand{V::set, T::name("x"), {{"input", "HDMI 1"}}}));
    EXPECT_EQ(toggle(ToggleSetting::nightshift, "Desk"), (DisplayCommand{V::toggle, T::name("Desk"), {}, {"nightshift"}}));
    EXPECT_EQ(perform(ActionChoice::keeplayout, std::nullopt), (DisplayCommand{V::perform, T::main(), {}, {"keeplayout"}}));
    // Switching off never means every display or the main one: the text is a name.
    EXPECT_EQ(switchOff("all"), (DisplayCommand{V::set, T::name("all"), {{"connected", "off"}}}));
    // Empty text stays an empty name, where the other builders would fall back to the main
    // display.
    EXPECT_EQ(switchOff(""), (DisplayCommand{V::set, T::name(""), {{"connected", "off"}}}));
    EXPECT_EQ(getDisplays(), (DisplayCommand{V::get, T::all()}));

    // What they build parses back like a typed command.
    EXPECT_EQ(DisplayCommand::fraction("60%"), 0.6);
    ASSERT_TRUE(DisplayCommand::size("1280x800"));
}

TEST(ShortcutActions, ChoicesAreCommandNames) {
    // The fixed counts keep the loops below from passing on an empty list, and make a new choice
    // fail here until the number is updated.
    ASSERT_EQ(allToggleSettings.size(), 10u);
    ASSERT_EQ(allActionChoices.size(), 6u);
    for (auto s : allToggleSettings) {
        EXPECT_EQ(toggleSetting(rawValue(s)), s);
        // The raw value is also the word after the verb in a typed command, so the command parser
        // has to accept each one that is offered.
        EXPECT_NO_THROW(DisplayCommand::fromArguments({"toggle", std::string(rawValue(s))})) << rawValue(s);
    }
    for (auto a : allActionChoices) {
        EXPECT_EQ(actionChoice(rawValue(a)), a);
        EXPECT_NO_THROW(DisplayCommand::fromArguments({"perform", std::string(rawValue(a))})) << rawValue(a);
    }
    // Lookup is exact: a different case, a trailing space or an empty string gives no choice.
    for (const char* other : {"connected", "NightShift", "", "brightnessup", "pip "}) {
        EXPECT_FALSE(toggleSetting(other)) << other;
        EXPECT_FALSE(actionChoice(other)) << other;
    }
    EXPECT_FALSE(actionChoice("pip")); // a toggle, not offered as an action
    EXPECT_EQ(displayText(ToggleSetting::notch), "Area Beside the Camera Housing");
    EXPECT_EQ(displayText(ActionChoice::panic), "Undo Everything on Displays");
}

} // namespace
} // namespace vistrel
