/*
 * Turns words or a URL into a checked DisplayCommand. A URL is first rewritten as words, so both
 * entries share one path: the verb is read, each further word is sorted into selector, value or
 * bare name, and a last step applies the verb's rules and either builds the command or throws
 * ParseError. The parsers keep values as text; the readers for fractions, flags, sizes and VCP
 * writes are separate and run only when a caller asks.
 */
#include "core/command/display_command.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/text.hpp"

namespace vistrel {
namespace {

// Words with these names choose the target and never land in the command's values, so they need no
// place in the settings table.
const std::vector<std::string>& selectorNames() {
    static const std::vector<std::string> table{"display", "name", "key", "group"};
    return table;
}

bool contains(const std::vector<std::string>& table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

// Only the "display" selector knows the keywords: display=all means every display, while name=all
// means one called "all". Any other display text is taken as a name with its case kept.
DisplayCommand::Target targetFor(std::string_view name, const std::string& value) {
    using Target = DisplayCommand::Target;
    if (name == "name") return Target::name(value);
    if (name == "key") return Target::key(value);
    if (name == "group") return Target::group(value);
    const std::string lower = text::lowercased(value);
    if (lower == "main") return Target::main();
    if (lower == "pointer") return Target::pointer();
    if (lower == "builtin" || lower == "built-in") return Target::builtIn();
    if (lower == "all") return Target::all();
    return Target::name(value);
}

// The checks both parsers share, in their fixed order.
DisplayCommand checked(DisplayCommand::Verb verb, DisplayCommand::Target target, std::vector<DisplayCommand::Value> values,
                       std::vector<std::string> names) {
    using Error = DisplayCommand::ParseError;
    // Names are checked before the form, so an unknown setting is reported as unknown even under a
    // verb that takes no values.
    for (const auto& pair : values)
        if (!contains(DisplayCommand::settings(), pair.name)) throw Error(Error::Kind::unknownSetting, pair.name);

    switch (verb) {
    // A get without names is accepted; getDisplays in the shortcut actions builds just such a
    // command.
    case DisplayCommand::Verb::get:
        if (!values.empty()) throw Error(Error::Kind::wrongForm, values.front().name);
        break;
    case DisplayCommand::Verb::set:
        // Bare names are tested before emptiness, so "set mute" is answered with wrongForm and the
        // word itself, not with nothingToDo.
        if (!names.empty()) throw Error(Error::Kind::wrongForm, names.front());
        if (values.empty()) throw Error(Error::Kind::nothingToDo);
        break;
    case DisplayCommand::Verb::toggle:
    case DisplayCommand::Verb::perform: {
        if (!values.empty()) throw Error(Error::Kind::wrongForm, values.front().name);
        if (names.empty()) throw Error(Error::Kind::nothingToDo);
        // The two verbs have their own tables, and a word may stand in both, as "pip" does.
        const auto& table = verb == DisplayCommand::Verb::toggle ? DisplayCommand::toggles() : DisplayCommand::actions();
        for (const auto& name : names)
            if (!contains(table, name)) throw Error(Error::Kind::unknownSetting, name);
        break;
    }
    }
    return DisplayCommand(verb, std::move(target), std::move(values), std::move(names));
}

// A decimal integer, or after "0x" (any case) a hexadecimal one; each with an optional sign.
std::optional<std::int64_t> vcpNumber(std::string_view piece) {
    const std::string lower = text::lowercased(piece);
    if (lower.starts_with("0x")) {
        // The prefix is recognised in the lower-case copy, but the digits are cut from the
        // original text. "0x10" gives 16, "10" gives 10, and "0x" alone gives nothing.
        std::string_view rest = piece.substr(2);
        if (rest.empty()) return std::nullopt;
        return text::readInteger(rest, 16);
    }
    return text::readInteger(piece, 10);
}

} // namespace

std::string_view verbName(DisplayCommand::Verb verb) {
    switch (verb) {
    case DisplayCommand::Verb::get: return "get";
    case DisplayCommand::Verb::set: return "set";
    case DisplayCommand::Verb::toggle: return "toggle";
    case DisplayCommand::Verb::perform: return "perform";
    }
    return "get";
}

// Searches through verbName, so each spelling is kept in one place. The match is exact;
// fromArguments lower-cases the word first.
std::optional<DisplayCommand::Verb> verbFromName(std::string_view name) {
    for (auto verb : {DisplayCommand::Verb::get, DisplayCommand::Verb::set, DisplayCommand::Verb::toggle,
                      DisplayCommand::Verb::perform})
        if (verbName(verb) == name) return verb;
    return std::nullopt;
}

const std::vector<std::string>& DisplayCommand::settings() {
    static const std::vector<std::string> table{
        "brightness", "volume", "contrast", "mute",   "resolution", "refresh",   "hidpi",
        "rotation",   "hdr",    "xdr",      "invert", "preset",     "input",     "mirror",
        "connected",  "notch",  "nightshift", "truetone", "darkmode", "vcp"};
    return table;
}

const std::vector<std::string>& DisplayCommand::toggles() {
    static const std::vector<std::string> table{"mute",      "hidpi",      "hdr",      "xdr",      "invert", "notch",
                                                "connected", "nightshift", "truetone", "darkmode", "pip"};
    return table;
}

const std::vector<std::string>& DisplayCommand::actions() {
    static const std::vector<std::string> table{"main",         "pip",   "stoppictures",   "layout",
                                                "keeplayout",   "reconnectall", "panic",   "brightnessup",
                                                "brightnessdown", "volumeup", "volumedown"};
    return table;
}

DisplayCommand DisplayCommand::fromArguments(const std::vector<std::string>& words) {
    if (words.empty()) throw ParseError(ParseError::Kind::noVerb);
    auto verb = verbFromName(text::lowercased(words.front()));
    if (!verb) throw ParseError(ParseError::Kind::unknownVerb, words.front());

    // Without a selector the command goes to the display under the pointer.
    Target target = Target::pointer();
    std::vector<Value> values;
    std::vector<std::string> names;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Only the first "=" splits the word. "vcp=0x10=50" therefore keeps "0x10=50" as its
        // value, the form that vcp() splits again.
        auto eq = word.find('=');
        if (eq == std::string::npos) {
            names.push_back(text::lowercased(word));
            continue;
        }
        // Names are lower-cased for the table lookups; the value keeps its case, since it may be a
        // display's name or key.
        std::string name = text::lowercased(std::string_view(word).substr(0, eq));
        std::string value = word.substr(eq + 1);
        if (contains(selectorNames(), name)) {
            target = targetFor(name, value); // the last selector wins
        } else {
            values.push_back({std::move(name), std::move(value)});
        }
    }
    return checked(*verb, std::move(target), std::move(values), std::move(names));
}

DisplayCommand DisplayCommand::fromUrl(const Url& url) {
    std::vector<std::string> components;
    for (const auto& c : url.pathComponents)
        if (c != "/") components.push_back(c);
    if (url.host && text::lowercased(*url.host) == "display") components.insert(components.begin(), "display");
    if (components.size() < 2 || text::lowercased(components[0]) != "display") throw ParseError(ParseError::Kind::noVerb);

    std::vector<std::string> words{components[1]};
    for (const auto& item : url.queryItems) {
        if (text::lowercased(item.name) == "token") continue; // the HTTP token never reaches a command
        // An item without a value becomes a bare name, as toggle and perform need. One with an
        // empty value keeps its "=" and so counts as a value.
        words.push_back(item.value ? item.name + "=" + *item.value : item.name);
    }
    return fromArguments(words);
}

DisplayCommand DisplayCommand::fromUrl(std::string_view text) {
    auto url = Url::parse(text);
    if (!url) throw ParseError(ParseError::Kind::noVerb);
    return fromUrl(*url);
}

// With a percent sign the number is always divided by 100, so "2%" is 0.02. Without one, up to 2
// is taken as a factor and above that as percent: "2" is 2, "50" is 0.5. Anything negative or
// above 200 gives nothing, and the negated tests refuse NaN too.
std::optional<double> DisplayCommand::fraction(std::string_view input) {
    std::string_view t = text::trimmedBlanks(input);
    if (t.ends_with('%')) {
        auto number = text::readDouble(t.substr(0, t.size() - 1));
        if (!number || !(*number >= 0 && *number <= 200)) return std::nullopt;
        return *number / 100;
    }
    auto number = text::readDouble(t);
    if (!number || !(*number >= 0)) return std::nullopt;
    if (*number <= 2) return *number;
    if (*number <= 200) return *number / 100;
    return std::nullopt;
}

// Case is ignored, but blanks are not trimmed, so " on" is not read.
std::optional<bool> DisplayCommand::flag(std::string_view input) {
    const std::string t = text::lowercased(input);
    if (t == "on" || t == "true" || t == "1" || t == "yes") return true;
    if (t == "off" || t == "false" || t == "0" || t == "no") return false;
    return std::nullopt;
}

// Cuts the text at each "x" or multiplication sign and wants exactly two numbers, both at least 1:
// "1920x1080" gives 1920 and 1080.
std::optional<DisplayCommand::Size> DisplayCommand::size(std::string_view input) {
    const std::string t = text::lowercased(input);
    static constexpr std::string_view times = "\xC3\x97"; // U+00D7
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    // Reads the piece from `start` up to `end`. An empty piece or one that is no integer adds
    // nothing; the count at the end decides.
    auto take = [&](std::size_t end) {
        std::string_view piece = std::string_view(t).substr(start, end - start);
        if (!piece.empty())
            if (auto n = text::readInteger(piece)) numbers.push_back(*n);
    };
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] == 'x') {
            take(i);
            start = ++i;
        } else if (std::string_view(t).substr(i).starts_with(times)) {
            take(i);
            // The sign takes two bytes in UTF-8, so the index must step over both.
            i += times.size();
            start = i;
        } else {
            ++i;
        }
    }
    // The last piece has no separator after it and is taken here.
    take(t.size());
    if (numbers.size() != 2 || numbers[0] < 1 || numbers[1] < 1) return std::nullopt;
    return Size{numbers[0], numbers[1]};
}

std::optional<DisplayCommand::VCPWrite> DisplayCommand::vcp(std::string_view input) {
    std::vector<std::string_view> pieces;
    auto eq = input.find('=');
    if (eq == std::string_view::npos) {
        if (!input.empty()) pieces.push_back(input);
    } else {
        // Empty sides are not collected, so "=5" and "16=" fail the count of two below.
        if (eq > 0) pieces.push_back(input.substr(0, eq));
        if (eq + 1 < input.size()) pieces.push_back(input.substr(eq + 1));
    }
    if (pieces.size() != 2) return std::nullopt;
    auto code = vcpNumber(pieces[0]);
    auto value = vcpNumber(pieces[1]);
    if (!code || !value) return std::nullopt;
    // The range check must come before the casts, which would otherwise wrap: 256 as a code would
    // turn into 0.
    if (*code < 0 || *code > 255 || *value < 0 || *value > 65535) return std::nullopt;
    return VCPWrite{static_cast<std::uint8_t>(*code), static_cast<std::uint16_t>(*value)};
}

// Names and values are compared in order, so the same words in another order make a different
// command.
bool DisplayCommand::operator==(const DisplayCommand& other) const {
    return verb == other.verb && target == other.target && names == other.names && values == other.values;
}

std::string describe(const DisplayCommand::ParseError& error) {
    using Kind = DisplayCommand::ParseError::Kind;
    switch (error.kind) {
    case Kind::unknownVerb: return "unknown command \"" + error.text + "\": use get, set, toggle or perform";
    case Kind::unknownSetting: return "unknown setting \"" + error.text + "\"";
    case Kind::wrongForm:
        return "\"" + error.text + "\" is in the wrong form: set takes name=value, toggle and perform take names";
    // The escaped bytes are the ellipsis U+2026 in UTF-8.
    case Kind::noVerb: return "usage: display get|set|toggle|perform [display=\xE2\x80\xA6] [name=value\xE2\x80\xA6]";
    case Kind::nothingToDo: return "nothing to do: name a setting";
    }
    return {};
}

} // namespace vistrel
