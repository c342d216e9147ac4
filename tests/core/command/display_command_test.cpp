/*
 * Checks the parser that turns command words or a link into one DisplayCommand, made of a verb, a
 * target, name=value pairs and bare names, and the readers that later interpret the value texts.
 * Parsing keeps values as text, so a bad number is not a parse error; only the readers refuse it.
 * Failures are thrown as ParseError, which the helpers below turn into ordinary results so that
 * successes and errors share one table. The last tests cover equality, messages, text helpers and
 * the token comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "core/command/constant_time.hpp"
#include "core/command/display_command.hpp"
#include "core/common/text.hpp"

using vistrel::DisplayCommand;
using Error = DisplayCommand::ParseError;
using EK = Error::Kind;
using Target = DisplayCommand::Target;
using Verb = DisplayCommand::Verb;

namespace {

using Outcome = std::variant<DisplayCommand, Error>;

// Returns the thrown error as a value, so a table row can expect either a command or an error. Any
// other exception still escapes and fails the test.
Outcome parseWords(const std::vector<std::string>& words) {
    try {
        return DisplayCommand::fromArguments(words);
    } catch (const Error& e) {
        return e;
    }
}

Outcome parseUrl(const std::string& url) {
    try {
        return DisplayCommand::fromUrl(url);
    } catch (const Error& e) {
        return e;
    }
}

// Writes an outcome as one line that takes in every part compared: error kind and text, or verb,
// target, pairs and names in their order. Comparing these lines makes a mismatch readable in the
// test output. Kinds appear as their numbers.
std::string show(const Outcome& o) {
    if (auto* e = std::get_if<Error>(&o)) return "error " + std::to_string(int(e->kind)) + " '" + e->text + "'";
    const auto& c = std::get<DisplayCommand>(o);
    std::string s = std::string(vistrel::verbName(c.verb)) + " target " + std::to_string(int(c.target.kind)) + ":" +
                    c.target.text;
    for (const auto& v : c.values) s += " " + v.name + "=" + v.value;
    for (const auto& n : c.names) s += " " + n;
    return s;
}

} // namespace

TEST(DisplayCommandWords, ParsesAndReportsTheFirstProblem) {
    struct Case {
        std::vector<std::string> words;
        Outcome expected;
    };
    // Verbs, setting names and bare names ignore case and come out in lower case, while values and
    // target names keep theirs. A word splits at its first "=", so vcp=0x10=50 has the value
    // 0x10=50. Only display= knows the special words: name=main is a display called main. The last
    // target word wins, as key=abc does over display=pointer, and without one the target is the
    // pointer's display. A target alone is nothing to do for set, but enough for get.
    const std::vector<Case> cases{
        {{}, Error(EK::noVerb)},
        {{"SET", "Brightness=50%"}, DisplayCommand(Verb::set, Target::pointer(), {{"brightness", "50%"}})},
        {{"Jump"}, Error(EK::unknownVerb, "Jump")},
        {{"set", "display=Main", "brightness=1"}, DisplayCommand(Verb::set, Target::main(), {{"brightness", "1"}})},
        {{"set", "display=Desk", "brightness=1"}, DisplayCommand(Verb::set, Target::name("Desk"), {{"brightness", "1"}})},
        {{"set", "name=main", "brightness=1"}, DisplayCommand(Verb::set, Target::name("main"), {{"brightness", "1"}})},
        {{"set", "display=pointer", "key=abc", "brightness=1"},
         DisplayCommand(Verb::set, Target::key("abc"), {{"brightness", "1"}})},
        {{"set", "DISPLAY=Built-In", "hdr=on"}, DisplayCommand(Verb::set, Target::builtIn(), {{"hdr", "on"}})},
        {{"set", "display=BUILTIN", "hdr=on"}, DisplayCommand(Verb::set, Target::builtIn(), {{"hdr", "on"}})},
        {{"get", "display=ALL"}, DisplayCommand(Verb::get, Target::all())},
        {{"get", "display="}, DisplayCommand(Verb::get, Target::name(""))},
        {{"get", "group=Desk"}, DisplayCommand(Verb::get, Target::group("Desk"))},
        {{"set", "vcp=0x10=50"}, DisplayCommand(Verb::set, Target::pointer(), {{"vcp", "0x10=50"}})},
        {{"set", "input=HDMI 1", "input="},
         DisplayCommand(Verb::set, Target::pointer(), {{"input", "HDMI 1"}, {"input", ""}})},
        {{"get", "brightness=1"}, Error(EK::wrongForm, "brightness")},
        {{"get", "foo=1"}, Error(EK::unknownSetting, "foo")},
        {{"get", "Whatever"}, DisplayCommand(Verb::get, Target::pointer(), {}, {"whatever"})},
        {{"toggle", "brightness"}, Error(EK::unknownSetting, "brightness")},
        {{"toggle", "hdr=on"}, Error(EK::wrongForm, "hdr")},
        {{"toggle", "foo=on"}, Error(EK::unknownSetting, "foo")},
        {{"set", "hdr"}, Error(EK::wrongForm, "hdr")},
        {{"set"}, Error(EK::nothingToDo)},
        {{"set", "display=main"}, Error(EK::nothingToDo)},
        {{"perform"}, Error(EK::nothingToDo)},
        {{"perform", "mute"}, Error(EK::unknownSetting, "mute")},
        {{"perform", "Main", "pip"}, DisplayCommand(Verb::perform, Target::pointer(), {}, {"main", "pip"})},
        {{"toggle", "HDR", "pip"}, DisplayCommand(Verb::toggle, Target::pointer(), {}, {"hdr", "pip"})},
        {{"set", "=5"}, Error(EK::unknownSetting, "")},
    };
    // An unknown setting is reported before a wrong form: toggle foo=on complains about foo,
    // toggle hdr=on about the form. For get, bare names are not checked against a table, so
    // Whatever passes.
    for (const auto& c : cases) {
        std::string words;
        // Brackets make an empty word or a stray space visible in the failure message.
        for (const auto& w : c.words) words += "[" + w + "]";
        EXPECT_EQ(show(parseWords(c.words)), show(c.expected)) << words;
    }
}

TEST(DisplayCommandUrl, LinksAndRequestTargets) {
    struct Case {
        std::string url;
        Outcome expected;
    };
    // The command starts at the first host or path segment that is exactly "display" in any case,
    // and the next segment is the verb: display/display/set therefore has the unknown verb
    // "display". Empty segments, segments after the verb and the fragment are skipped. The query
    // supplies the words, percent-decoded, with token left out in any case, so the third link
    // fails on mute and not on token. A link that cannot be decoded has no verb at all.
    const std::vector<Case> cases{
        {"vistrel://display", Error(EK::noVerb)},
        {"vistrel://display/set", Error(EK::nothingToDo)},
        {"vistrel://display/set?brightness=0.3&token=abc&TOKEN=x&mute", Error(EK::wrongForm, "mute")},
        {"vistrel://display/display/set", Error(EK::unknownVerb, "display")},
        {"vistrel://display/set?brightness=0.3&display=Main",
         DisplayCommand(Verb::set, Target::main(), {{"brightness", "0.3"}})},
        {"vistrel://DISPLAY/get", DisplayCommand(Verb::get, Target::pointer())},
        {"vistrel://other/display/get", DisplayCommand(Verb::get, Target::pointer())},
        {"vistrel://other/get", Error(EK::noVerb)},
        {"/display/get", DisplayCommand(Verb::get, Target::pointer())},
        {"http://localhost/display/set?name=Desk%20Left&brightness=50%25",
         DisplayCommand(Verb::set, Target::name("Desk Left"), {{"brightness", "50%"}})},
        {"http://localhost/display/set/extra?input=", DisplayCommand(Verb::set, Target::pointer(), {{"input", ""}})},
        {"http://localhost/display//toggle?hdr", DisplayCommand(Verb::toggle, Target::pointer(), {}, {"hdr"})},
        {"http://localhost/Display/Perform?panic#frag", DisplayCommand(Verb::perform, Target::pointer(), {}, {"panic"})},
        {"http://localhost/display/set?brightness=50%", Error(EK::noVerb)}, // bare "%" does not read
        {"http://localhost/displays/get", Error(EK::noVerb)},
    };
    for (const auto& c : cases) EXPECT_EQ(show(parseUrl(c.url)), show(c.expected)) << c.url;
}

TEST(DisplayCommandReaders, Fraction) {
    struct Case {
        std::string text;
        std::optional<double> expected;
    };
    // Without a percent sign, numbers up to 2 are taken as they are and larger ones as percent: 2
    // gives 2.0, but 2.5 gives 0.025 and 1e1 gives 0.1. The result must lie within 0 to 2, so 200
    // is the last percentage that reads. Spaces, tabs and no-break spaces around the text are
    // dropped; line breaks are not.
    const std::vector<Case> cases{
        {"0.5", 0.5},   {"50", 0.5},     {"50%", 0.5},    {"2", 2.0},      {"150%", 1.5},   {"2.5", 0.025},
        {"201", {}},    {" 0.5 ", 0.5},  {"\t1\xC2\xA0", 1.0}, {"50 %", {}},   {"200%", 2.0},   {"-0", 0.0},
        {"201%", {}},   {"-1%", {}},     {"-0.5", {}},    {"abc", {}},     {"", {}},        {"%", {}},
        {"nan", {}},    {"inf", {}},     {"1e400", {}},   {"+1", 1.0},     {"1e1", 0.1},    {"\n1", {}},
        {"0.5\n", {}},  {"200", 2.0},    {"1,5", {}},
    };
    for (const auto& c : cases) {
        auto got = DisplayCommand::fraction(c.text);
        // Stops the test on a mismatch; the comparison below then has both values or is skipped.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << "[" << c.text << "]";
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << "[" << c.text << "]";
        }
    }
}

TEST(DisplayCommandReaders, FlagSizeVcp) {
    // Case is ignored but spaces are not trimmed, unlike in fraction.
    const std::vector<std::pair<std::string, std::optional<bool>>> flags{
        {"on", true}, {"YES", true}, {"True", true}, {"1", true},   {"off", false}, {"No", false},
        {"0", false}, {"FALSE", false}, {" on", {}}, {"on ", {}}, {"", {}},      {"2", {}}};
    for (const auto& [t, e] : flags) EXPECT_EQ(DisplayCommand::flag(t), e) << "[" << t << "]";

    using Size = DisplayCommand::Size;
    // The text is cut at x, X or the multiplication sign, and pieces that are not numbers are
    // dropped. Exactly two must remain, both above 0: 1920xabcx1080 reads, 1920x1080x60 has three,
    // and the overlong number leaves only one. The literal with the multiplication sign is in two
    // parts because a hex escape would otherwise swallow the digits after it.
    const std::vector<std::pair<std::string, std::optional<Size>>> sizes{
        {"1920x1080", Size{1920, 1080}}, {"1920X1080", Size{1920, 1080}}, {"1920\xC3\x97" "1080", Size{1920, 1080}},
        {"x1920x1080", Size{1920, 1080}}, {"1920xx1080", Size{1920, 1080}}, {"1920xabcx1080", Size{1920, 1080}},
        {"+1920x1080", Size{1920, 1080}}, {"0x1080", {}}, {"1920x1080x60", {}}, {"1920", {}}, {"axbxc", {}},
        {"-5x10", {}}, {"", {}}, {"99999999999999999999x5", {}}};
    for (const auto& [t, e] : sizes) EXPECT_EQ(DisplayCommand::size(t), e) << "[" << t << "]";

    using W = DisplayCommand::VCPWrite;
    // The code must fit 0 to 255 and the value 0 to 65535, each decimal or hex after 0x or 0X:
    // 0xE0=0x1F4 is 14 * 16 = 224 and 500. A plus sign may come first, even behind the 0x. Spaces,
    // an empty side or a second "=" refuse the whole write.
    const std::vector<std::pair<std::string, std::optional<W>>> writes{
        {"0x10=50", W{16, 50}}, {"0xE0=0x1F4", W{224, 500}}, {"0X10=+5", W{16, 5}}, {"16=65535", W{16, 65535}},
        {"255=0", W{255, 0}},   {"0x+10=1", W{16, 1}},       {"256=1", {}},         {"-1=5", {}},
        {"16=70000", {}},       {"0x=5", {}},                {"=5", {}},            {"5=", {}},
        {"5", {}},              {"", {}},                    {"0x10=5=6", {}},      {"0xg=1", {}},
        {"1 =2", {}}};
    for (const auto& [t, e] : writes) EXPECT_EQ(DisplayCommand::vcp(t), e) << "[" << t << "]";
}

// Each unequal command differs from the first in one respect: the case of the name, the order of
// the pairs, or the verb.
TEST(DisplayCommand, EqualityIsOrderedAndCaseSensitive) {
    DisplayCommand a(Verb::set, Target::name("Desk"), {{"brightness", "1"}, {"contrast", "0.5"}});
    EXPECT_EQ(a, DisplayCommand(Verb::set, Target::name("Desk"), {{"brightness", "1"}, {"contrast", "0.5"}}));
    EXPECT_NE(a, DisplayCommand(Verb::set, Target::name("desk"), {{"brightness", "1"}, {"contrast", "0.5"}}));
    EXPECT_NE(a, DisplayCommand(Verb::set, Target::name("Desk"), {{"contrast", "0.5"}, {"brightness", "1"}}));
    EXPECT_NE(a, DisplayCommand(Verb::get, Target::name("Desk"), {{"brightness", "1"}, {"contrast", "0.5"}}));
    // The kind of target counts too, so the same text as a name and as a key is not equal.
    EXPECT_NE(Target::name("x"), Target::key("x"));
    EXPECT_EQ(DisplayCommand(Verb::toggle, Target::all(), {}, {"hdr"}), DisplayCommand(Verb::toggle, Target::all(), {}, {"hdr"}));
}

TEST(DisplayCommand, TablesAndDescriptions) {
    // The sizes are pinned, so a setting, toggle or action added to its table has to be counted
    // here as well.
    EXPECT_EQ(DisplayCommand::settings().size(), 20u);
    EXPECT_EQ(DisplayCommand::toggles().size(), 11u);
    EXPECT_EQ(DisplayCommand::actions().size(), 11u);
    // The messages are compared word for word, and the offending text appears in the spelling it
    // was given.
    EXPECT_EQ(vistrel::describe(Error(EK::unknownVerb, "Jump")), "unknown command \"Jump\": use get, set, toggle or perform");
    EXPECT_EQ(vistrel::describe(Error(EK::unknownSetting, "foo")), "unknown setting \"foo\"");
    EXPECT_EQ(vistrel::describe(Error(EK::wrongForm, "hdr")),
              "\"hdr\" is in the wrong form: set takes name=value, toggle and perform take names");
    EXPECT_EQ(vistrel::describe(Error(EK::noVerb)), "usage: display get|set|toggle|perform [display=\u2026] [name=value\u2026]");
    EXPECT_EQ(vistrel::describe(Error(EK::nothingToDo)), "nothing to do: name a setting");
}

TEST(Text, LowercasingAndUtf8) {
    // Lowercasing covers accented Latin, Vietnamese, Greek and Cyrillic letters, not just ASCII.
    EXPECT_EQ(vistrel::text::lowercased("ÉCRAN Đèn ƠI Ứ"), "écran đèn ơi ứ");
    EXPECT_EQ(vistrel::text::lowercased("ΑΒΓ ПРИВЕТ"), "αβγ привет");
    // A byte that is not valid UTF-8 passes through unchanged, and the letters around it are still
    // lowered.
    EXPECT_EQ(vistrel::text::lowercased("A\xFF" "B"), "a\xFF" "b");
    // Each bad byte here becomes one replacement character, including a lead byte cut off by the
    // end of the text. The literal is split because b would be read as another hex digit.
    EXPECT_EQ(vistrel::text::replacingInvalidUtf8("a\xFF" "b\xC3"), "a\uFFFDb\uFFFD");
    EXPECT_FALSE(vistrel::text::isValidUtf8("\xED\xA0\x80")); // a surrogate
    EXPECT_TRUE(vistrel::text::isValidUtf8("Màn hình"));
}

TEST(ConstantTime, Equal) {
    const std::string token(64, 'a');
    EXPECT_TRUE(vistrel::ConstantTime::equal(token, token));
    EXPECT_FALSE(vistrel::ConstantTime::equal(token, token + "a"));
    EXPECT_FALSE(vistrel::ConstantTime::equal(token, ""));
    // Same length, different only in the last byte: the comparison has to reach the end to notice.
    EXPECT_FALSE(vistrel::ConstantTime::equal(token, std::string(63, 'a') + "b"));
    // The explicit length keeps the zero byte in the string. A comparison that padded the shorter
    // text with zeros would wrongly call these two equal.
    EXPECT_FALSE(vistrel::ConstantTime::equal(std::string("a\0", 2), "a")); // a missing byte is not a zero byte
    EXPECT_TRUE(vistrel::ConstantTime::equal("", ""));
}
