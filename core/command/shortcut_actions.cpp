/*
 * Builds commands straight from typed choices instead of passing words through the parser. The
 * DisplayCommand constructor checks nothing, so the raw words in the two tables here must
 * themselves be ones that DisplayCommand lists as toggles and actions. Each table also carries the
 * text to show, and both lookups, from choice to words and from raw word to choice, read the same
 * rows. Most builders pass their optional display text through target().
 */
#include "core/command/shortcut_actions.hpp"

#include "core/common/text.hpp"

namespace vistrel::ShortcutActions {
namespace {

using Verb = DisplayCommand::Verb;
using Target = DisplayCommand::Target;

struct ToggleRow {
    ToggleSetting setting;
    std::string_view raw;
    std::string_view text;
};
// The rows must stand in the order of the enum's values, since row() uses the value as the index.
// A row out of place would give a setting another one's word and text.
constexpr ToggleRow kToggles[] = {
    {ToggleSetting::hdr, "hdr", "HDR"},
    {ToggleSetting::xdr, "xdr", "XDR Brightness"},
    {ToggleSetting::hidpi, "hidpi", "HiDPI"},
    {ToggleSetting::notch, "notch", "Area Beside the Camera Housing"},
    {ToggleSetting::invert, "invert", "Inverted Colors"},
    {ToggleSetting::mute, "mute", "Mute"},
    {ToggleSetting::pip, "pip", "Picture in Picture"},
    {ToggleSetting::nightshift, "nightshift", "Night Light"},
    {ToggleSetting::truetone, "truetone", "True Tone"},
    {ToggleSetting::darkmode, "darkmode", "Dark Mode"},
};

struct ActionRow {
    ActionChoice choice;
    std::string_view raw;
    std::string_view text;
};
constexpr ActionRow kActions[] = {
    {ActionChoice::main, "main", "Make It the Main Display"},
    {ActionChoice::layout, "layout", "Put the Kept Arrangement Back"},
    {ActionChoice::keeplayout, "keeplayout", "Keep the Current Arrangement"},
    {ActionChoice::reconnectall, "reconnectall", "Switch Every Display Back On"},
    {ActionChoice::stoppictures, "stoppictures", "Close Every Picture"},
    {ActionChoice::panic, "panic", "Undo Everything on Displays"},
};

// There is no range check, so the value must have a row in the table.
const ToggleRow& row(ToggleSetting s) { return kToggles[static_cast<std::size_t>(s)]; }
const ActionRow& row(ActionChoice c) { return kActions[static_cast<std::size_t>(c)]; }

} // namespace

const std::array<ToggleSetting, 10> allToggleSettings{
    ToggleSetting::hdr,    ToggleSetting::xdr, ToggleSetting::hidpi,      ToggleSetting::notch,    ToggleSetting::invert,
    ToggleSetting::mute,   ToggleSetting::pip, ToggleSetting::nightshift, ToggleSetting::truetone, ToggleSetting::darkmode};
const std::array<ActionChoice, 6> allActionChoices{ActionChoice::main,         ActionChoice::layout,
                                                   ActionChoice::keeplayout,   ActionChoice::reconnectall,
                                                   ActionChoice::stoppictures, ActionChoice::panic};

std::string_view rawValue(ToggleSetting setting) { return row(setting).raw; }
std::string_view rawValue(ActionChoice choice) { return row(choice).raw; }
std::string_view displayText(ToggleSetting setting) { return row(setting).text; }
std::string_view displayText(ActionChoice choice) { return row(choice).text; }

// The match is exact, case included; an unknown word gives nothing.
std::optional<ToggleSetting> toggleSetting(std::string_view raw) {
    for (const auto& r : kToggles)
        if (r.raw == raw) return r.setting;
    return std::nullopt;
}

std::optional<ActionChoice> actionChoice(std::string_view raw) {
    for (const auto& r : kActions)
        if (r.raw == raw) return r.choice;
    return std::nullopt;
}

// Blanks and line breaks only.
static bool blank(const std::string& text) {
    // Trimming is repeated after each line break removed, because more blanks may follow it, as in
    // a text of line breaks and spaces in turn.
    std::string_view rest = text::trimmedBlanks(text);
    while (!rest.empty() && (rest.front() == '\n' || rest.front() == '\r' || rest.front() == '\v' || rest.front() == '\f'))
        rest = text::trimmedBlanks(rest.substr(1));
    return rest.empty();
}

// No display, or a blank one, means the main display, whereas the parser falls back to the
// pointer. Of the keywords only "all" is known here, in any case; "pointer" would be taken as a
// display's name.
Target target(const std::optional<std::string>& display) {
    if (!display || blank(*display)) return Target::main();
    if (text::lowercased(*display) == "all") return Target::all();
    return Target::name(*display);
}

DisplayCommand setBrightness(const std::optional<std::string>& display, std::int64_t percent) {
    // The percent sign matters: DisplayCommand::fraction reads "1%" as 0.01 but a bare "1" as full
    // brightness. The range is left to that reader, which refuses values outside 0 … 200.
    return {Verb::set, target(display), {{"brightness", std::to_string(percent) + "%"}}};
}

DisplayCommand setResolution(const std::optional<std::string>& display, std::int64_t width, std::int64_t height) {
    // Written in the form DisplayCommand::size reads, for example "1920x1080".
    return {Verb::set, target(display), {{"resolution", std::to_string(width) + "x" + std::to_string(height)}}};
}

DisplayCommand toggle(ToggleSetting setting, const std::optional<std::string>& display) {
    // The empty braces are the values: toggle and perform carry their words as names.
    return {Verb::toggle, target(display), {}, {std::string(rawValue(setting))}};
}

DisplayCommand switchInput(const std::optional<std::string>& display, const std::string& input) {
    return {Verb::set, target(display), {{"input", input}}};
}

DisplayCommand perform(ActionChoice action, const std::optional<std::string>& display) {
    return {Verb::perform, target(display), {}, {std::string(rawValue(action))}};
}

// Takes the text as a name without going through target(), so "all" or a blank text cannot widen
// the command to every display or to the main one.
DisplayCommand switchOff(const std::string& display) {
    return {Verb::set, Target::name(display), {{"connected", "off"}}};
}

DisplayCommand getDisplays() { return {Verb::get, Target::all()}; }

} // namespace vistrel::ShortcutActions
