#pragma once
// What each name of set, toggle and perform does to the installed environment
// (AutomationRouter::environment()); the router's table (automation_router.cpp) names them
// with the service they need, and runs them only when it is there. An error is the reply
// text; none is "ok". Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command/display_command.hpp"
#include "core/ddc/vcp.hpp"
#include "services/automation/automation_router.hpp"

namespace vistrel::AutomationRouter::handlers {

using Displays = std::vector<AutomationDisplay>;
using Error = std::optional<std::string>; // none on success, else the reply text

// "text" in double quotes, as replies name what they did not find.
std::string quoted(const std::string& text);
// Case-insensitive comparison by Unicode case folding, as the user's names are written.
bool sameName(const std::string& a, const std::string& b);
// The monitor named has no DDC connection.
std::string noDDC(const AutomationDisplay& d);

Error setResolution(const std::string& value, const AutomationDisplay& d);
Error setRefresh(const std::string& value, const AutomationDisplay& d);
Error setHiDPI(const std::string& value, const AutomationDisplay& d);
Error setNotch(const std::string& value, const AutomationDisplay& d);
Error setRotation(const std::string& value, const AutomationDisplay& d);
Error setHDR(const std::string& value, const AutomationDisplay& d);
Error setPreset(const std::string& value, const AutomationDisplay& d);
Error setMirror(const std::string& value, const AutomationDisplay& d);
Error setConnected(const std::string& value, const AutomationDisplay& d);
Error setDarkModeSwitch(const std::string& name, const std::string& value, const Displays&);
Error setBrightness(const std::string& value, const AutomationDisplay& d);
Error setMute(const std::string& value, const AutomationDisplay& d);
Error setInput(const std::string& value, const AutomationDisplay& d);
Error setVCP(const std::string& value, const AutomationDisplay& d);
Error setInvert(const std::string& value, const AutomationDisplay& d);
Error setXDR(const std::string& value, const AutomationDisplay& d);
Error reconnectAll(const std::string&, const std::string&, const Displays&);
std::string hidpiToggled(const AutomationDisplay& d);
std::string notchToggled(const AutomationDisplay& d);
std::string hdrToggled(const AutomationDisplay& d);
std::string connectedToggled(const AutomationDisplay&);
std::string muteToggled(const AutomationDisplay& d);
std::string xdrToggled(const AutomationDisplay& d);
std::string invertToggled(const AutomationDisplay& d);
Error togglePicture(const std::string&, const AutomationDisplay& d);
Error stopPictures(const std::string&, const std::string&, const Displays&);
Error toggleDarkMode(const std::string& name, const std::string&, const Displays& displays);
Error setMain(const std::string&, const AutomationDisplay& d);
Error panic(const std::string&, const std::string&, const Displays&);
Error restoreLayout(const std::string&, const std::string&, const Displays&);
Error keepLayout(const std::string&, const std::string&, const Displays&);

// Whole-system switches: the target displays play no part. A switch this system does not
// have is answered as such; "ok" would tell a script it worked.
template <bool (AutomationEnvironment::SystemSwitches::*setter)(bool)>
Error setSwitch(const std::string& name, const std::string& value, const Displays&) {
    auto on = DisplayCommand::flag(value);
    if (!on) return name + " takes on or off";
    if (!(environment().systemSwitches()->*setter)(*on)) return name + " is not available";
    return std::nullopt;
}

template <VCPCode code>
Error setLevel(const std::string& value, const AutomationDisplay& d) {
    const std::string name = code == VCPCode::volume ? "volume" : "contrast";
    auto level = DisplayCommand::fraction(value);
    if (!level || *level > 1) return name + " takes 0 to 1, or a percentage";
    auto* ddc = environment().ddc();
    if (!ddc->isReachable(d)) return noDDC(d);
    ddc->setFraction(*level, code, d);
    return std::nullopt;
}

// Toggles decide their value from present state, then go through set, so they answer
// exactly like the set they stand for.
template <Error (*set)(const std::string&, const AutomationDisplay&), std::string (*decide)(const AutomationDisplay&)>
Error toggleEach(const std::string&, const AutomationDisplay& d) {
    return set(decide(d), d);
}

// A step never starts from a guess: before a monitor has answered (and with nothing saved)
// the script hears why nothing moved.
template <bool up>
Error stepBrightness(const std::string&, const AutomationDisplay& d) {
    if (!environment().actions()->stepBrightness(d, up))
        return d.shownName() + " has not reported its brightness yet, try again in a moment";
    return std::nullopt;
}

template <bool up>
Error changeVolume(const std::string&, const AutomationDisplay& d) {
    if (!environment().actions()->changeVolume(d, up))
        return d.shownName() + " has not reported its volume yet, try again in a moment";
    return std::nullopt;
}

template <std::optional<bool> (AutomationEnvironment::SystemSwitches::*read)(),
          Error (*set)(const std::string&, const std::string&, const Displays&)>
Error toggleSwitch(const std::string& name, const std::string&, const Displays& displays) {
    // A state that cannot be read counts as off (the set then says when the switch is
    // missing altogether).
    const bool on = (environment().systemSwitches()->*read)().value_or(false);
    return set(name, on ? "off" : "on", displays);
}

} // namespace vistrel::AutomationRouter::handlers
