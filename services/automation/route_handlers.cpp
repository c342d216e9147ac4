/*
 * Carries out the names a command can set, toggle or run, each as a function over the environment.
 * An empty Error means done, and a text is the sentence the caller gets back. A handler typically
 * reads the value, checks what the display or machine allows, and makes the change last, so a
 * refused command leaves things as they were. Most parts of the environment are used without a
 * null check, so a name may be routed here only when its part exists. The toggle helpers change
 * nothing: they give the "on" or "off" that the matching set handler would need to flip the
 * present state.
 */
#include "services/automation/route_handlers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <QString>

#include "core/common/text.hpp"
#include "core/common/json.hpp"
#include "core/common/log.hpp"
#include "core/ddc/vcp.hpp"
#include "services/automation/automation_router.hpp"

namespace vistrel::route_handlers {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Case-insensitive comparison by Unicode case folding, as the user's names are written.
bool sameName(const std::string& a, const std::string& b) {
    return QString::compare(QString::fromUtf8(a), QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

namespace {

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return QString::fromUtf8(text).contains(QString::fromUtf8(part), Qt::CaseInsensitive);
}

std::optional<std::int64_t> integer(const std::string& value) { return text::readInteger(value); }

} // namespace

// ---- set: the mode and configuration names ------------------------------------------------

Error setResolution(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto* modes = env.modes();
    auto size = DisplayCommand::size(value);
    if (!size) return std::string("resolution takes a size such as 1920x1080");
    const auto list = modes->modes(d.id);
    const auto current = modes->current(d.id);
    // A size can exist both with and without HiDPI. The kind in use now is tried first, and HiDPI
    // first when the current mode is unknown.
    const bool preferred = current ? current->isHiDPI : true;
    // For 1920x1080 on a display now in a HiDPI mode, the HiDPI mode of that size is taken if
    // listed, and the plain one only if it is not. The refresh rate is looked for near the current
    // one, or near 60 when there is none.
    for (bool hiDPI : {preferred, !preferred}) {
        bool listed = false;
        for (const auto& m : list) listed = listed || (m.width == size->width && m.height == size->height && m.isHiDPI == hiDPI);
        if (!listed) continue;
        const double near = current ? current->refreshRate : 60.0;
        if (auto mode = DisplayModes::mode(DisplayResolution{size->width, size->height, hiDPI}, near, list)) modes->set(*mode, d);
        return std::nullopt;
    }
    return d.shownName() + " has no " + value + " mode";
}

Error setRefresh(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto* modes = env.modes();
    auto rate = integer(value);
    if (!rate) return std::string("refresh takes a number such as 60");
    if (auto current = modes->current(d.id)) {
        const auto list = modes->modes(d.id);
        // Starts from the current mode, so the request changes the rate and not the size.
        auto mode = DisplayModes::mode(*current, *rate, list);
        // Answering "ok" for a rate the display cannot show would tell a script it worked.
        if (!mode) return d.shownName() + " has no " + std::to_string(*rate) + " Hz mode";
        modes->set(*mode, d);
    }
    return std::nullopt;
}

Error setHiDPI(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto* modes = env.modes();
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("hidpi takes on or off");
    auto current = modes->current(d.id);
    // A display already in the wanted state is left alone, which spares it a needless mode change.
    // Otherwise the same width and height are looked up with the other HiDPI setting, near the
    // current refresh rate.
    if (current && current->isHiDPI != *on) {
        const auto list = modes->modes(d.id);
        auto mode = DisplayModes::mode(DisplayResolution{current->width, current->height, *on}, current->refreshRate, list);
        // Answering "ok" for a mode the display does not have would tell a script it worked.
        if (!mode) {
            const std::string size = std::to_string(current->width) + "x" + std::to_string(current->height);
            return d.shownName() + (*on ? " has no HiDPI mode at " + size : " has no " + size + " mode without HiDPI");
        }
        modes->set(*mode, d);
    }
    return std::nullopt;
}

Error setNotch(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto* modes = env.modes();
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("notch takes on or off");
    auto shows = modes->showsNotch(d);
    // Acts only when showsNotch has an answer and it differs from the wish. The switch is made by
    // moving to the twin of the current mode, the one that differs in how it treats the notch.
    if (shows && *shows != *on) {
        auto current = modes->current(d.id);
        const auto list = modes->modes(d.id);
        if (current)
            if (auto twin = DisplayModes::notchTwin(*current, list)) modes->set(*twin, d);
    }
    return std::nullopt;
}

Error setRotation(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto* configuration = env.configuration();
    auto degrees = integer(value);
    // Only the four quarter turns pass, so 360 and -90 are refused. That also keeps the cast to
    // int below from losing anything.
    if (!degrees || (*degrees != 0 && *degrees != 90 && *degrees != 180 && *degrees != 270))
        return std::string("rotation takes 0, 90, 180 or 270");
    // Asked before the controller is called, so the built-in display is not turned at all while
    // advanced settings are off. Other displays need no such setting.
    if (d.isBuiltIn() && !env.advancedSettings())
        return std::string("rotating the built-in display is a risky setting, off in Vistrel");
    if (!configuration->setRotation(static_cast<int>(*degrees), d)) return d.shownName() + " can't be rotated";
    return std::nullopt;
}

Error setHDR(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto* configuration = env.configuration();
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("hdr takes on or off");
    configuration->setHDR(*on, d);
    return std::nullopt;
}

Error setPreset(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto* configuration = env.configuration();
    auto* panel = env.panelFacts();
    const auto presets = panel->presets(d.id);
    std::optional<std::int64_t> chosen;
    // Names go first, by part and ignoring case, and the first match in the panel's order wins. A
    // value of "2" therefore picks a preset with a 2 in its name before the one whose id is 2.
    for (const auto& p : presets) {
        if (containsIgnoringCase(p.name, value)) {
            chosen = p.id;
            break;
        }
    }
    if (!chosen) {
        // The id is a fallback, reached only when no name contained the value.
        if (auto number = integer(value)) {
            for (const auto& p : presets) {
                if (p.id == *number) {
                    chosen = p.id;
                    break;
                }
            }
        }
    }
    if (!chosen) return "no preset matches " + quoted(value);
    // The last argument is the settle time in seconds that the configuration part takes.
    configuration->setPreset(*chosen, d, 1.5);
    return std::nullopt;
}

// Turns the targets into the displays whose mirroring has to end. Say displays 2 and 3 both mirror
// 1, and the targets are 1 and 2: target 1 adds 2 and 3, target 2 is already there, and the result
// is 2 and 3. Display 1 is not in it, since it mirrors nothing itself.
Displays mirrorsEnding(const Displays& targets, const Displays& all) {
    Displays out;
    // Compares by id, so a display reached through several targets is added once.
    auto add = [&](const AutomationDisplay& d) {
        for (const auto& taken : out)
            if (taken.id == d.id) return;
        out.push_back(d);
    };
    for (const auto& d : targets) {
        if (d.mirrorOf) {
            add(d);
            continue;
        }
        // The display others show: their mirroring is what ends.
        bool mirrored = false;
        for (const auto& other : all)
            if (other.mirrorOf == d.id) {
                mirrored = true;
                add(other);
            }
        // Neither side of a mirror: asked as it stands, which changes nothing.
        if (!mirrored) add(d);
    }
    return out;
}

Error setMirror(AutomationEnvironment& env, const std::string&, const std::string& value, const Displays& displays) {
    if (displays.empty()) return std::string("no display matches");
    auto* configuration = env.configuration();
    // Compares an optional with false: a value that is no flag is empty, not false, and goes on to
    // be read as a display name.
    if (DisplayCommand::flag(value) == false) {
        // "Stop mirroring" names either side of a mirrored pair, and each mirror ends once,
        // however many of the targets belong to it.
        for (const auto& d : mirrorsEnding(displays, env.displays())) configuration->setMirror(d, std::nullopt);
        return std::nullopt;
    }
    // Uses the router's own target lookup, so a mirror source is named by the same rules as a
    // command's target. If several displays match, the first is used.
    const auto found = AutomationRouter(env).targets(DisplayCommand::Target::name(value));
    for (const auto& d : displays) {
        // A display cannot mirror itself, so finding the display being changed counts as finding
        // nothing.
        if (found.empty() || found.front().id == d.id) return "no display to mirror matches " + quoted(value);
        configuration->setMirror(d, found.front());
    }
    return std::nullopt;
}

Error setConnected(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto* connection = env.connection();
    if (DisplayCommand::flag(value) != false) return std::string("connected takes on or off");
    // Asked before the attempt, so a display that may not be switched off is never tried. The
    // attempt below can still fail, and then its own reason is passed on.
    if (connection->refusal(d)) return d.shownName() + " can't be switched off";
    // A switch-off that did not happen is never reported as done.
    if (auto failed = connection->disconnect(d, true)) return d.shownName() + " was not switched off. " + *failed;
    return std::nullopt;
}

// The value is checked before the machine, so a misspelt flag is reported as such even where dark
// mode does not exist.
Error setDarkModeSwitch(AutomationEnvironment& env, const std::string& name, const std::string& value, const Displays&) {
    auto on = DisplayCommand::flag(value);
    if (!on) return name + " takes on or off";
    auto* switches = env.systemSwitches();
    if (!switches->hasDarkMode()) return notOnThisMachine(name);
    // The desktop may refuse (no session bus, a settings store it cannot write): a script
    // must not hear "ok" then.
    if (!switches->setDarkMode(*on)) return name + " was not changed: the desktop refused the change";
    return std::nullopt;
}

// ---- set: brightness, monitor controls, colour --------------------------------------------

std::string noDDC(const AutomationDisplay& d) { return d.shownName() + " has no DDC connection"; }
std::string noControl(const AutomationDisplay& d, const std::string& control) {
    return d.shownName() + " has no " + control + " control";
}
std::string notOnThisMachine(const std::string& name) { return name + " is not available on this machine"; }

Error setBrightness(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto* brightness = env.brightness();
    // May be null where there is no extended brightness, and then the range is the plain one. Both
    // the capability and the switch are needed for the wider range.
    auto* xdr = env.extendedBrightness();
    // Where extended brightness is on, the range runs to 2 (200 %): the text says so.
    const bool extended = xdr && xdr->isCapable(d) && xdr->isBoostOn(d);
    auto level = DisplayCommand::fraction(value);
    if (!level)
        return std::string(extended ? "brightness takes 0 to 2, or a percentage up to 200%"
                                    : "brightness takes 0 to 1, or a percentage");
    // The controller would ignore the value silently; a script must hear why.
    if (auto locked = heldByPreset(env, d)) return locked;
    // A level above 1 that extended brightness cannot give now would be kept and reported
    // while nothing brightens the screen.
    if (extended && *level > 1)
        if (auto why = xdr->heldBack(d)) return d.shownName() + " can't go above 100% now: " + *why;
    // Reached only when the value was readable, no reference preset holds the display and nothing
    // stops a level above 1.
    brightness->set(*level, d);
    return std::nullopt;
}

// Accepts an environment without a brightness part, unlike most handlers here, and then reports
// nothing held.
Error heldByPreset(AutomationEnvironment& env, const AutomationDisplay& d) {
    auto* brightness = env.brightness();
    if (brightness && brightness->isLocked(d)) return d.shownName() + "'s brightness is held by its reference preset";
    return std::nullopt;
}

Error setMute(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("mute takes on or off");
    auto* ddc = env.ddc();
    // Comes after the value check and before the write, so an unreachable monitor is reported
    // rather than written to.
    if (!ddc->isReachable(d)) return noDDC(d);
    ddc->set(*on ? 1 : 2, VCPCode::mute, d); // MCCS: 1 muted, 2 sounding
    return std::nullopt;
}

Error setInput(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto* ddc = env.ddc();
    if (!ddc->isReachable(d)) return noDDC(d);
    const auto names = ddc->inputNames(d);
    std::optional<std::uint16_t> input;
    for (const DDCInput& common : DDCInput::common()) {
        auto own = names.find(common.value);
        // A name the user gave an input replaces the standard one. An input renamed "Laptop" is
        // found by "laptop" and no longer by its standard name.
        const std::string name = own != names.end() ? own->second : common.standardName();
        if (sameName(name, value)) {
            input = common.value;
            break;
        }
    }
    // No name matched, so the value is taken as the raw input number. The range is that of the
    // 16-bit value sent: 17 passes, 70000 is refused, and the cast below loses nothing.
    if (!input) {
        auto number = integer(value);
        if (!number || *number < 0 || *number > 65535) return "no input matches " + quoted(value);
        input = static_cast<std::uint16_t>(*number);
    }
    // Some monitors take the input under another code, and the display's profile says which one to
    // use. The number sent is the same either way.
    ddc->set(*input, ddc->alternateInputCode(d) ? VCPCode::lgInputSource : VCPCode::inputSource, d);
    return std::nullopt;
}

Error setVCP(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto write = DisplayCommand::vcp(value);
    if (!write) return std::string("vcp takes code=value, such as 0x10=50");
    // Power (0xD6) can switch a monitor off, so it is as risky as a code nobody knows: a
    // link on a web page must not be able to do that.
    const bool risky = !vcpCode(write->code) || write->code == static_cast<std::uint8_t>(VCPCode::power);
    // Stands before the DDC lookup, so a risky write is refused in the same words whether or not
    // the monitor can be reached.
    if (risky && !env.advancedSettings())
        return std::string("writing any VCP code is a risky setting, off in Vistrel");
    auto* ddc = env.ddc();
    if (!ddc->isReachable(d)) return noDDC(d);
    // Sends the code as a plain byte, because with advanced settings on it may be one that VCPCode
    // has no name for.
    ddc->write(write->code, write->value, d);
    return std::nullopt;
}

Error setInvert(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("invert takes on or off");
    env.brightness()->setInverted(*on, d);
    return std::nullopt;
}

Error setXDR(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& d) {
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("xdr takes on or off");
    auto* xdr = env.extendedBrightness();
    if (!xdr->isCapable(d)) return d.shownName() + " is not an XDR display";
    xdr->setEnabled(*on, d);
    auto* brightness = env.brightness();
    // Without the boost the range ends at 1, so a higher level is brought down: 1.4 becomes 1,
    // while 0.8 stays. It runs after the switch, and only when turning off.
    if (!*on && brightness && brightness->value(d) > 1) brightness->set(1, d);
    return std::nullopt;
}

Error reconnectAll(AutomationEnvironment& env, const std::string&, const std::string&, const Displays&) {
    env.connection()->reconnectAll();
    return std::nullopt;
}

// With no current mode to read, the answer is "on".
std::string hidpiToggled(AutomationEnvironment& env, const AutomationDisplay& d) {
    auto current = env.modes()->current(d.id);
    return current && current->isHiDPI ? "off" : "on";
}

std::string notchToggled(AutomationEnvironment& env, const AutomationDisplay& d) {
    auto* modes = env.modes();
    if (auto current = modes->current(d.id)) {
        const auto list = modes->modes(d.id);
        // The notch state is worked out from heights: the mode that reaches around the notch is
        // the taller of the two. A current height of 1117 with a twin of 1080 gives "off"; the
        // other way round gives "on". No current mode or no twin gives "on" as well.
        if (auto twin = DisplayModes::notchTwin(*current, list); twin && twin->height < current->height) return "off";
    }
    return "on";
}

std::string hdrToggled(AutomationEnvironment& env, const AutomationDisplay& d) {
    auto* panel = env.panelFacts();
    // The preference may be unknown. Only a definite true gives "off", so an unknown one is
    // treated as HDR being off.
    return panel && panel->prefersHDR(d.id) == true ? "off" : "on";
}

// Needs no look at the display, since "off" is the one value setConnected acts on.
std::string connectedToggled(AutomationEnvironment&, const AutomationDisplay&) { return "off"; }

std::string muteToggled(AutomationEnvironment& env, const AutomationDisplay& d) {
    // 1 is the muted value setMute writes. A 2, or no reading from the monitor, gives "on".
    return env.ddc()->value(VCPCode::mute, d) == 1 ? "off" : "on";
}

std::string xdrToggled(AutomationEnvironment& env, const AutomationDisplay& d) {
    auto* xdr = env.extendedBrightness();
    // The same two conditions that open the wider range in setBrightness, so a display that cannot
    // boost never counts as on.
    return xdr->isCapable(d) && xdr->isBoostOn(d) ? "off" : "on";
}

std::string invertToggled(AutomationEnvironment& env, const AutomationDisplay& d) { return env.brightness()->inverted(d) ? "off" : "on"; }

// The picture switch is a display action, not a set.
Error togglePicture(AutomationEnvironment& env, const std::string&, const AutomationDisplay& d) {
    env.actions()->perform(DisplayAction::pictureInPicture, d);
    return std::nullopt;
}

Error stopPictures(AutomationEnvironment& env, const std::string&, const std::string&, const Displays&) {
    env.pictures()->stopAll();
    return std::nullopt;
}

Error toggleDarkMode(AutomationEnvironment& env, const std::string& name, const std::string&, const Displays& displays) {
    // Goes through the set handler with the opposite word, so its checks and refusal texts hold
    // for the toggle too.
    return setDarkModeSwitch(env, name, env.systemSwitches()->darkMode() ? "off" : "on", displays);
}

Error setMain(AutomationEnvironment& env, const std::string&, const AutomationDisplay& d) {
    env.configuration()->setMain(d);
    return std::nullopt;
}

Error panic(AutomationEnvironment& env, const std::string&, const std::string&, const Displays&) {
    env.safety()->panic();
    return std::nullopt;
}

// Nothing saved for the connected displays: nothing happens, still "ok".
Error restoreLayout(AutomationEnvironment& env, const std::string&, const std::string&, const Displays&) {
    // A text from the layouts part is the reason it failed, and it is added to the sentence the
    // caller reads.
    if (auto why = env.layouts()->restore()) return "the saved layout could not be put back: " + *why;
    return std::nullopt;
}

// A layout the database did not take is not reported as kept.
Error keepLayout(AutomationEnvironment& env, const std::string&, const std::string&, const Displays&) {
    if (auto failed = env.layouts()->keepCurrent()) return "layout not kept. " + *failed;
    return std::nullopt;
}

} // namespace vistrel::route_handlers
