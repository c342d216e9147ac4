#pragma once
// The system shortcut actions (offered on the session bus): each turns its parameters into
// one DisplayCommand, which the router runs like any other; a successful reply is the
// action's result (only reading the displays keeps its text), a failed one becomes the
// action's error with the router's text. They work whatever the automation switches say.
// Pure.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/display_command.hpp"

namespace vistrel::ShortcutActions {

// The settings the toggle action offers (raw values are toggle names of the command language).
enum class ToggleSetting { hdr, xdr, hidpi, notch, invert, mute, pip, nightshift, truetone, darkmode };
// The actions the perform action offers (raw values are perform names).
enum class ActionChoice { main, layout, keeplayout, reconnectall, stoppictures, panic };

extern const std::array<ToggleSetting, 10> allToggleSettings;
extern const std::array<ActionChoice, 6> allActionChoices;

std::string_view rawValue(ToggleSetting setting);
std::string_view rawValue(ActionChoice choice);
// Exactly a raw value (case-sensitive); nothing for other text.
std::optional<ToggleSetting> toggleSetting(std::string_view raw);
std::optional<ActionChoice> actionChoice(std::string_view raw);
// The English text shown for a case (also its translation key).
std::string_view displayText(ToggleSetting setting);
std::string_view displayText(ActionChoice choice);

// A display typed by the user: none, empty or blanks only mean the main display; "all" in
// any case means every display; anything else is a display name exactly as typed.
DisplayCommand::Target target(const std::optional<std::string>& display);

DisplayCommand setBrightness(const std::optional<std::string>& display, std::int64_t percent);
DisplayCommand setResolution(const std::optional<std::string>& display, std::int64_t width, std::int64_t height);
DisplayCommand toggle(ToggleSetting setting, const std::optional<std::string>& display);
DisplayCommand switchInput(const std::optional<std::string>& display, const std::string& input);
DisplayCommand perform(ActionChoice action, const std::optional<std::string>& display);
// The display is a name as typed: never the main display, never every display.
DisplayCommand switchOff(const std::string& display);
DisplayCommand getDisplays();

} // namespace vistrel::ShortcutActions
