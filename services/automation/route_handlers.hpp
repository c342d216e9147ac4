#pragma once
// What each name of set, toggle and perform does to the environment it is handed (the
// router's); the router's table (automation_router.cpp) names them with the service they
// need, and runs them only when it is there. An error is the reply text; none is "ok".
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command/display_command.hpp"
#include "core/ddc/vcp.hpp"
#include "services/automation/automation_environment.hpp"

namespace vistrel::route_handlers {

using Displays = std::vector<AutomationDisplay>;
using Error = std::optional<std::string>; // none on success, else the reply text

// "text" in double quotes, as replies name what they did not find.
std::string quoted(const std::string& text);
// Case-insensitive comparison by Unicode case folding, as the user's names are written.
bool sameName(const std::string& a, const std::string& b);
// The monitor named has no DDC connection.
std::string noDDC(const AutomationDisplay& d);
// The monitor answered that it has no such control ("volume", "contrast").
std::string noControl(const AutomationDisplay& d, const std::string& control);
// A name this machine cannot carry out at all.
std::string notOnThisMachine(const std::string& name);

Error setResolution(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setRefresh(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setHiDPI(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setNotch(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setRotation(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setHDR(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setPreset(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setMirror(AutomationEnvironment& env, const std::string& name, const std::string& value, const Displays& displays);
// The displays whose mirroring "stop mirroring" of `targets` ends: each target that mirrors
// another, and for one that others mirror, those others; each once, in order.
Displays mirrorsEnding(const Displays& targets, const Displays& all);
Error setConnected(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setDarkModeSwitch(AutomationEnvironment& env, const std::string& name, const std::string& value, const Displays&);
Error setBrightness(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
// The refusal of a brightness change on a display whose reference preset holds it.
Error heldByPreset(AutomationEnvironment& env, const AutomationDisplay& d);
Error setMute(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setInput(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setVCP(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setInvert(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error setXDR(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d);
Error reconnectAll(AutomationEnvironment& env, const std::string&, const std::string&, const Displays&);
std::string hidpiToggled(AutomationEnvironment& env, const AutomationDisplay& d);
std::string notchToggled(AutomationEnvironment& env, const AutomationDisplay& d);
std::string hdrToggled(AutomationEnvironment& env, const AutomationDisplay& d);
std::string connectedToggled(AutomationEnvironment&, const AutomationDisplay&);
std::string muteToggled(AutomationEnvironment& env, const AutomationDisplay& d);
std::string xdrToggled(AutomationEnvironment& env, const AutomationDisplay& d);
std::string invertToggled(AutomationEnvironment& env, const AutomationDisplay& d);
Error togglePicture(AutomationEnvironment& env, const std::string&, const AutomationDisplay& d);
Error stopPictures(AutomationEnvironment& env, const std::string&, const std::string&, const Displays&);
Error toggleDarkMode(AutomationEnvironment& env, const std::string& name, const std::string&, const Displays& displays);
Error setMain(AutomationEnvironment& env, const std::string&, const AutomationDisplay& d);
Error panic(AutomationEnvironment& env, const std::string&, const std::string&, const Displays&);
Error restoreLayout(AutomationEnvironment& env, const std::string&, const std::string&, const Displays&);
Error keepLayout(AutomationEnvironment& env, const std::string&, const std::string&, const Displays&);

// Whole-system switches: the target displays play no part. A switch this system does not
// have is answered as such; "ok" would tell a script it worked.
template <bool (AutomationEnvironment::SystemSwitches::*setter)(bool)>
Error setSwitch(AutomationEnvironment& env, const std::string& name, const std::string& value, const Displays&) {
    auto on = DisplayCommand::flag(value);
    if (!on) return name + " takes on or off";
    if (!(env.systemSwitches()->*setter)(*on)) return notOnThisMachine(name);
    return std::nullopt;
}

template <VCPCode code>
Error setLevel(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    const std::string name = code == VCPCode::volume ? "volume" : "contrast";
    auto level = DisplayCommand::fraction(value);
    if (!level || *level > 1) return name + " takes 0 to 1, or a percentage";
    auto* ddc = env.ddc();
    if (!ddc->isReachable(d)) return noDDC(d);
    // Sent anyway, the monitor would ignore it, and the saved value would later pass for
    // a control it has.
    if (ddc->lacks(code, d)) return noControl(d, name);
    ddc->setFraction(*level, code, d);
    return std::nullopt;
}

// Toggles decide their value from present state, then go through set, so they answer
// exactly like the set they stand for.
template <Error (*set)(AutomationEnvironment&, const std::string&, const AutomationDisplay&),
          std::string (*decide)(AutomationEnvironment&, const AutomationDisplay&)>
Error toggleEach(AutomationEnvironment& env, const std::string&, const AutomationDisplay& d) {
    return set(env, decide(env, d), d);
}

// A step never starts from a guess: before a monitor has answered (and with nothing saved)
// the script hears why nothing moved.
template <bool up>
Error stepBrightness(AutomationEnvironment& env, const std::string&, const AutomationDisplay& d) {
    // Refused like set brightness=: the step would quietly change nothing.
    if (auto locked = heldByPreset(env, d)) return locked;
    if (!env.actions()->stepBrightness(d, up))
        return d.shownName() + " has not reported its brightness yet, try again in a moment";
    return std::nullopt;
}

template <bool up>
Error changeVolume(AutomationEnvironment& env, const std::string&, const AutomationDisplay& d) {
    // Refused like set volume=: the step itself would quietly do nothing.
    if (auto* ddc = env.ddc()) {
        if (!ddc->isReachable(d)) return noDDC(d);
        if (ddc->lacks(VCPCode::volume, d)) return noControl(d, "volume");
    }
    if (!env.actions()->changeVolume(d, up))
        return d.shownName() + " has not reported its volume yet, try again in a moment";
    return std::nullopt;
}

template <std::optional<bool> (AutomationEnvironment::SystemSwitches::*read)(),
          Error (*set)(AutomationEnvironment&, const std::string&, const std::string&, const Displays&)>
Error toggleSwitch(AutomationEnvironment& env, const std::string& name, const std::string&, const Displays& displays) {
    // A state that cannot be read counts as off (the set then says when the switch is
    // missing altogether).
    const bool on = (env.systemSwitches()->*read)().value_or(false);
    return set(env, name, on ? "off" : "on", displays);
}

} // namespace vistrel::route_handlers
