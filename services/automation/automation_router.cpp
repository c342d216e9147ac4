#include "services/automation/automation_router.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <QString>

#include "core/common/text.hpp"
#include "core/common/json.hpp"
#include "core/common/log.hpp"
#include "core/ddc/vcp.hpp"

namespace vistrel::AutomationRouter {
namespace {

using Displays = std::vector<AutomationDisplay>;
using Error = std::optional<std::string>; // none on success, else the reply text

// Without an installed environment nothing is known: no display, no service.
class EmptyEnvironment final : public AutomationEnvironment {
public:
    std::vector<AutomationDisplay> displays() override { return {}; }
    std::optional<std::uint32_t> displayUnderPointer() override { return std::nullopt; }
    std::vector<AutomationGroup> displayGroups() override { return {}; }
    bool advancedSettings() override { return false; }
};

AutomationEnvironment* installed = nullptr;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }
std::string unknownSetting(const std::string& name) { return "unknown setting " + quoted(name); }
std::string unknownAction(const std::string& name) { return "unknown action " + quoted(name); }
const std::string kNoDisplay = "no display matches";

// Case-insensitive comparison by Unicode case folding, as the user's names are written.
bool sameName(const std::string& a, const std::string& b) {
    return QString::compare(QString::fromUtf8(a), QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return QString::fromUtf8(text).contains(QString::fromUtf8(part), Qt::CaseInsensitive);
}

std::optional<std::int64_t> integer(const std::string& value) { return text::readInteger(value); }

// ---- set: the mode and configuration names ------------------------------------------------

Error setResolution(const std::string& value, const AutomationDisplay& d) {
    auto* modes = environment().modes();
    auto size = DisplayCommand::size(value);
    if (!size) return std::string("resolution takes a size such as 1920x1080");
    const auto list = modes->modes(d.id);
    const auto current = modes->current(d.id);
    const bool preferred = current ? current->isHiDPI : true;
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

Error setRefresh(const std::string& value, const AutomationDisplay& d) {
    auto* modes = environment().modes();
    auto rate = integer(value);
    if (!rate) return std::string("refresh takes a number such as 60");
    if (auto current = modes->current(d.id)) {
        const auto list = modes->modes(d.id);
        auto mode = DisplayModes::mode(*current, *rate, list);
        // Answering "ok" for a rate the display cannot show would tell a script it worked.
        if (!mode) return d.shownName() + " has no " + std::to_string(*rate) + " Hz mode";
        modes->set(*mode, d);
    }
    return std::nullopt;
}

Error setHiDPI(const std::string& value, const AutomationDisplay& d) {
    auto* modes = environment().modes();
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("hidpi takes on or off");
    auto current = modes->current(d.id);
    if (current && current->isHiDPI != *on) {
        const auto list = modes->modes(d.id);
        if (auto mode = DisplayModes::mode(DisplayResolution{current->width, current->height, *on}, current->refreshRate, list))
            modes->set(*mode, d);
    }
    return std::nullopt;
}

Error setNotch(const std::string& value, const AutomationDisplay& d) {
    auto* modes = environment().modes();
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("notch takes on or off");
    auto shows = modes->showsNotch(d);
    if (shows && *shows != *on) {
        auto current = modes->current(d.id);
        const auto list = modes->modes(d.id);
        if (current)
            if (auto twin = DisplayModes::notchTwin(*current, list)) modes->set(*twin, d);
    }
    return std::nullopt;
}

Error setRotation(const std::string& value, const AutomationDisplay& d) {
    auto* configuration = environment().configuration();
    auto degrees = integer(value);
    if (!degrees || (*degrees != 0 && *degrees != 90 && *degrees != 180 && *degrees != 270))
        return std::string("rotation takes 0, 90, 180 or 270");
    if (d.isBuiltIn() && !environment().advancedSettings())
        return std::string("rotating the built-in display is a risky setting, off in Vistrel");
    if (!configuration->setRotation(static_cast<int>(*degrees), d)) return d.shownName() + " can't be rotated";
    return std::nullopt;
}

Error setHDR(const std::string& value, const AutomationDisplay& d) {
    auto* configuration = environment().configuration();
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("hdr takes on or off");
    configuration->setHDR(*on, d);
    return std::nullopt;
}

Error setPreset(const std::string& value, const AutomationDisplay& d) {
    auto* configuration = environment().configuration();
    auto* panel = environment().panelFacts();
    const auto presets = panel->presets(d.id);
    std::optional<std::int64_t> chosen;
    for (const auto& p : presets) {
        if (containsIgnoringCase(p.name, value)) {
            chosen = p.id;
            break;
        }
    }
    if (!chosen) {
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
    configuration->setPreset(*chosen, d, 1.5);
    return std::nullopt;
}

Error setMirror(const std::string& value, const AutomationDisplay& d) {
    auto* configuration = environment().configuration();
    if (DisplayCommand::flag(value) == false) {
        configuration->setMirror(d, std::nullopt);
        return std::nullopt;
    }
    const auto found = targets(DisplayCommand::Target::name(value));
    if (!found.empty() && found.front().id != d.id) {
        configuration->setMirror(d, found.front());
        return std::nullopt;
    }
    return "no display to mirror matches " + quoted(value);
}

Error setConnected(const std::string& value, const AutomationDisplay& d) {
    auto* connection = environment().connection();
    if (DisplayCommand::flag(value) != false) return std::string("connected takes on or off");
    if (connection->refusal(d)) return d.shownName() + " can't be switched off";
    // A switch-off that did not happen is never reported as done.
    if (auto failed = connection->disconnect(d, true)) return d.shownName() + " was not switched off. " + *failed;
    return std::nullopt;
}

// Whole-system switches: the target displays play no part. A switch this system does not
// have is answered as such; "ok" would tell a script it worked.
template <bool (AutomationEnvironment::SystemSwitches::*setter)(bool)>
Error setSwitch(const std::string& name, const std::string& value, const Displays&) {
    auto on = DisplayCommand::flag(value);
    if (!on) return name + " takes on or off";
    if (!(environment().systemSwitches()->*setter)(*on)) return name + " is not available";
    return std::nullopt;
}

Error setDarkModeSwitch(const std::string& name, const std::string& value, const Displays&) {
    auto on = DisplayCommand::flag(value);
    if (!on) return name + " takes on or off";
    environment().systemSwitches()->setDarkMode(*on);
    return std::nullopt;
}

// ---- set: brightness, monitor controls, colour --------------------------------------------

std::string noDDC(const AutomationDisplay& d) { return d.shownName() + " has no DDC connection"; }

Error setBrightness(const std::string& value, const AutomationDisplay& d) {
    auto* brightness = environment().brightness();
    auto level = DisplayCommand::fraction(value);
    if (!level) return std::string("brightness takes 0 to 1, or a percentage");
    // The controller would ignore the value silently; a script must hear why.
    if (brightness->isLocked(d)) return d.shownName() + "'s brightness is held by its reference preset";
    brightness->set(*level, d);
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

Error setMute(const std::string& value, const AutomationDisplay& d) {
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("mute takes on or off");
    auto* ddc = environment().ddc();
    if (!ddc->isReachable(d)) return noDDC(d);
    ddc->set(*on ? 1 : 2, VCPCode::mute, d); // MCCS: 1 muted, 2 sounding
    return std::nullopt;
}

Error setInput(const std::string& value, const AutomationDisplay& d) {
    auto* ddc = environment().ddc();
    if (!ddc->isReachable(d)) return noDDC(d);
    const auto names = ddc->inputNames(d);
    std::optional<std::uint16_t> input;
    for (const DDCInput& common : DDCInput::common()) {
        auto own = names.find(common.value);
        const std::string name = own != names.end() ? own->second : common.standardName();
        if (sameName(name, value)) {
            input = common.value;
            break;
        }
    }
    if (!input) {
        auto number = integer(value);
        if (!number || *number < 0 || *number > 65535) return "no input matches " + quoted(value);
        input = static_cast<std::uint16_t>(*number);
    }
    ddc->set(*input, ddc->alternateInputCode(d) ? VCPCode::lgInputSource : VCPCode::inputSource, d);
    return std::nullopt;
}

Error setVCP(const std::string& value, const AutomationDisplay& d) {
    auto write = DisplayCommand::vcp(value);
    if (!write) return std::string("vcp takes code=value, such as 0x10=50");
    // Power (0xD6) can switch a monitor off, so it is as risky as a code nobody knows: a
    // link on a web page must not be able to do that.
    const bool risky = !vcpCode(write->code) || write->code == static_cast<std::uint8_t>(VCPCode::power);
    if (risky && !environment().advancedSettings())
        return std::string("writing any VCP code is a risky setting, off in Vistrel");
    auto* ddc = environment().ddc();
    if (!ddc->isReachable(d)) return noDDC(d);
    ddc->write(write->code, write->value, d);
    return std::nullopt;
}

Error setInvert(const std::string& value, const AutomationDisplay& d) {
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("invert takes on or off");
    environment().brightness()->setInverted(*on, d);
    return std::nullopt;
}

Error setXDR(const std::string& value, const AutomationDisplay& d) {
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("xdr takes on or off");
    auto* xdr = environment().extendedBrightness();
    if (!xdr->isCapable(d)) return d.shownName() + " is not an XDR display";
    xdr->setEnabled(*on, d);
    auto* brightness = environment().brightness();
    if (!*on && brightness && brightness->value(d) > 1) brightness->set(1, d);
    return std::nullopt;
}

Error reconnectAll(const std::string&, const std::string&, const Displays&) {
    auto* connection = environment().connection();
    for (const auto& off : connection->disconnected()) connection->reconnect(off.id);
    return std::nullopt;
}

// Toggles decide their value from present state, then go through set, so they answer
// exactly like the set they stand for.
template <Error (*set)(const std::string&, const AutomationDisplay&), std::string (*decide)(const AutomationDisplay&)>
Error toggleEach(const std::string&, const AutomationDisplay& d) {
    return set(decide(d), d);
}

std::string hidpiToggled(const AutomationDisplay& d) {
    auto current = environment().modes()->current(d.id);
    return current && current->isHiDPI ? "off" : "on";
}

std::string notchToggled(const AutomationDisplay& d) {
    auto* modes = environment().modes();
    if (auto current = modes->current(d.id)) {
        const auto list = modes->modes(d.id);
        if (auto twin = DisplayModes::notchTwin(*current, list); twin && twin->height < current->height) return "off";
    }
    return "on";
}

std::string hdrToggled(const AutomationDisplay& d) {
    auto* panel = environment().panelFacts();
    return panel && panel->prefersHDR(d.id) == true ? "off" : "on";
}

std::string connectedToggled(const AutomationDisplay&) { return "off"; }

std::string muteToggled(const AutomationDisplay& d) {
    return environment().ddc()->value(VCPCode::mute, d) == 1 ? "off" : "on";
}

std::string xdrToggled(const AutomationDisplay& d) {
    auto* xdr = environment().extendedBrightness();
    return xdr->isCapable(d) && xdr->isBoostOn(d) ? "off" : "on";
}

std::string invertToggled(const AutomationDisplay& d) { return environment().brightness()->inverted(d) ? "off" : "on"; }

// The picture switch is a display action, not a set.
Error togglePicture(const std::string&, const AutomationDisplay& d) {
    environment().actions()->perform(DisplayAction::pictureInPicture, d);
    return std::nullopt;
}

Error stopPictures(const std::string&, const std::string&, const Displays&) {
    environment().pictures()->stopAll();
    return std::nullopt;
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

Error toggleDarkMode(const std::string& name, const std::string&, const Displays& displays) {
    return setDarkModeSwitch(name, environment().systemSwitches()->darkMode() ? "off" : "on", displays);
}

Error setMain(const std::string&, const AutomationDisplay& d) {
    environment().configuration()->setMain(d);
    return std::nullopt;
}

Error panic(const std::string&, const std::string&, const Displays&) {
    environment().safety()->panic();
    return std::nullopt;
}

// Nothing saved for the connected displays: nothing happens, still "ok".
Error restoreLayout(const std::string&, const std::string&, const Displays&) {
    if (auto why = environment().layouts()->restore()) return "the saved layout could not be put back: " + *why;
    return std::nullopt;
}

// A layout the database did not take is not reported as kept.
Error keepLayout(const std::string&, const std::string&, const Displays&) {
    if (auto failed = environment().layouts()->keepCurrent()) return "layout not kept. " + *failed;
    return std::nullopt;
}

// ---- the table ------------------------------------------------------------------------------

// The service a name needs. A name whose service is absent from the environment answers
// the unknown-name error, never "ok".
enum class Need { modes, configuration, presets, connection, systemSwitches, safety, brightness, extendedBrightness, ddc, pictures, layouts, actions, volumeKeys };

bool present(Need need) {
    auto& env = environment();
    switch (need) {
    case Need::modes: return env.modes() != nullptr;
    case Need::configuration: return env.configuration() != nullptr;
    case Need::presets: return env.configuration() && env.panelFacts();
    case Need::connection: return env.connection() != nullptr;
    case Need::systemSwitches: return env.systemSwitches() != nullptr;
    case Need::safety: return env.safety() != nullptr;
    case Need::layouts: return env.layouts() != nullptr;
    case Need::brightness: return env.brightness() != nullptr;
    case Need::extendedBrightness: return env.extendedBrightness() != nullptr;
    case Need::ddc: return env.ddc() != nullptr;
    case Need::pictures: return env.pictures() != nullptr;
    case Need::actions: return env.actions() != nullptr && env.brightness() != nullptr;
    case Need::volumeKeys: return env.actions() != nullptr && env.actions()->canChangeVolume();
    }
    return false;
}

using Verb = DisplayCommand::Verb;
// A handler over the whole target list (`name` is the row's name, for its messages) ...
using ListHandler = Error (*)(const std::string& name, const std::string& value, const Displays& displays);
// ... or over one display at a time: the router runs it for each target in order and
// stops at the first error; no target at all answers "no display matches".
using DisplayHandler = Error (*)(const std::string& value, const AutomationDisplay& display);

struct Route {
    Verb verb;
    std::string_view name;
    Need need;
    ListHandler list = nullptr;
    DisplayHandler each = nullptr;
    // Only for values that read as on (set connected=on switches every display back on).
    bool onlyWhenOn = false;

    bool stillToCome() const { return !list && !each; }
};

// Every name of set, toggle and perform. A row without a handler is a name whose service
// is still to come; it joins with its handler.
const Route kRoutes[] = {
    {Verb::set, "resolution", Need::modes, nullptr, setResolution},
    {Verb::set, "refresh", Need::modes, nullptr, setRefresh},
    {Verb::set, "hidpi", Need::modes, nullptr, setHiDPI},
    {Verb::set, "notch", Need::modes, nullptr, setNotch},
    {Verb::set, "rotation", Need::configuration, nullptr, setRotation},
    {Verb::set, "hdr", Need::configuration, nullptr, setHDR},
    {Verb::set, "preset", Need::presets, nullptr, setPreset},
    {Verb::set, "mirror", Need::configuration, nullptr, setMirror},
    {Verb::set, "connected", Need::connection, reconnectAll, nullptr, true},
    {Verb::set, "connected", Need::connection, nullptr, setConnected},
    {Verb::set, "nightshift", Need::systemSwitches, setSwitch<&AutomationEnvironment::SystemSwitches::setNightShift>},
    {Verb::set, "truetone", Need::systemSwitches, setSwitch<&AutomationEnvironment::SystemSwitches::setTrueTone>},
    {Verb::set, "darkmode", Need::systemSwitches, setDarkModeSwitch},
    {Verb::set, "brightness", Need::brightness, nullptr, setBrightness},
    {Verb::set, "volume", Need::ddc, nullptr, setLevel<VCPCode::volume>},
    {Verb::set, "contrast", Need::ddc, nullptr, setLevel<VCPCode::contrast>},
    {Verb::set, "mute", Need::ddc, nullptr, setMute},
    {Verb::set, "input", Need::ddc, nullptr, setInput},
    {Verb::set, "vcp", Need::ddc, nullptr, setVCP},
    {Verb::set, "invert", Need::brightness, nullptr, setInvert},
    {Verb::set, "xdr", Need::extendedBrightness, nullptr, setXDR},

    {Verb::toggle, "nightshift", Need::systemSwitches,
     toggleSwitch<&AutomationEnvironment::SystemSwitches::nightShift,
                  setSwitch<&AutomationEnvironment::SystemSwitches::setNightShift>>},
    {Verb::toggle, "truetone", Need::systemSwitches,
     toggleSwitch<&AutomationEnvironment::SystemSwitches::trueTone,
                  setSwitch<&AutomationEnvironment::SystemSwitches::setTrueTone>>},
    {Verb::toggle, "darkmode", Need::systemSwitches, toggleDarkMode},
    {Verb::toggle, "hidpi", Need::modes, nullptr, toggleEach<setHiDPI, hidpiToggled>},
    {Verb::toggle, "notch", Need::modes, nullptr, toggleEach<setNotch, notchToggled>},
    {Verb::toggle, "hdr", Need::configuration, nullptr, toggleEach<setHDR, hdrToggled>},
    {Verb::toggle, "connected", Need::connection, nullptr, toggleEach<setConnected, connectedToggled>},
    {Verb::toggle, "mute", Need::ddc, nullptr, toggleEach<setMute, muteToggled>},
    {Verb::toggle, "xdr", Need::extendedBrightness, nullptr, toggleEach<setXDR, xdrToggled>},
    {Verb::toggle, "invert", Need::brightness, nullptr, toggleEach<setInvert, invertToggled>},
    {Verb::toggle, "pip", Need::actions, nullptr, togglePicture},

    {Verb::perform, "reconnectall", Need::connection, reconnectAll},
    {Verb::perform, "panic", Need::safety, panic},
    {Verb::perform, "main", Need::configuration, nullptr, setMain},
    {Verb::perform, "pip", Need::actions, nullptr, togglePicture},
    {Verb::perform, "stoppictures", Need::pictures, stopPictures},
    {Verb::perform, "layout", Need::layouts, restoreLayout},
    {Verb::perform, "keeplayout", Need::layouts, keepLayout},
    {Verb::perform, "brightnessup", Need::actions, nullptr, stepBrightness<true>},
    {Verb::perform, "brightnessdown", Need::actions, nullptr, stepBrightness<false>},
    {Verb::perform, "volumeup", Need::volumeKeys, nullptr, changeVolume<true>},
    {Verb::perform, "volumedown", Need::volumeKeys, nullptr, changeVolume<false>},
};

const Route* route(Verb verb, const std::string& name, const std::string& value) {
    for (const Route& r : kRoutes) {
        if (r.verb != verb || r.name != name) continue;
        if (r.onlyWhenOn && DisplayCommand::flag(value) != true) continue;
        return &r;
    }
    return nullptr;
}

bool usable(const Route& r) { return !r.stillToCome() && present(r.need); }

Error runRoute(const Route& r, const std::string& name, const std::string& value, const Displays& displays) {
    if (r.list) return r.list(name, value, displays);
    if (displays.empty()) return kNoDisplay;
    for (const auto& d : displays)
        if (auto error = r.each(value, d)) return error;
    return std::nullopt;
}

// One name of a command (with its value for set).
Error dispatch(Verb verb, const std::string& name, const std::string& value, const Displays& displays) {
    const Route* r = route(verb, name, value);
    // set looks for a display before it looks at the name; toggle and perform the other way.
    if (verb == Verb::set && (!r || !r->list) && displays.empty()) return kNoDisplay;
    if (!r || !usable(*r)) return verb == Verb::perform ? unknownAction(name) : unknownSetting(name);
    // A change the database refused is lost at quit: a script hears so, never "ok".
    const std::uint64_t refused = environment().refusedWrites();
    if (auto error = runRoute(*r, name, value, displays)) return error;
    if (environment().refusedWrites() != refused)
        return name + " was changed but could not be saved (is the disk full or the data folder read-only?)";
    return std::nullopt;
}

// ---- report ---------------------------------------------------------------------------------

std::optional<std::int64_t> roundedInteger(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value);
    if (r < -9.2e18 || r > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

std::string safeText(const std::string& text) { return text::replacingInvalidUtf8(text); }

json::Json displayObject(const AutomationDisplay& d, const Displays& all) {
    auto& env = environment();
    json::Json o = json::Json::object();
    o["name"] = safeText(d.shownName());
    o["key"] = safeText(d.key);
    o["kind"] = std::string(rawValue(d.kind));
    o["main"] = d.isMain;
    o["rotation"] = d.rotation;
    if (auto* brightness = env.brightness()) {
        const double level = brightness->value(d);
        if (std::isfinite(level)) o["brightness"] = std::round(level * 1000) / 1000;
        o["brightnessMethod"] = safeText(brightness->method(d));
    }
    if (auto current = env.currentMode(d.id)) {
        o["resolution"] = std::to_string(current->width) + "x" + std::to_string(current->height);
        o["hidpi"] = current->isHiDPI;
        if (auto rate = roundedInteger(current->refreshRate)) o["refresh"] = *rate;
    }
    auto* xdr = env.extendedBrightness();
    auto* panel = env.panelFacts();
    std::optional<double> nits;
    if (xdr) nits = xdr->nits(d);
    if (!nits && d.isBuiltIn() && panel && !(xdr && xdr->anyRunning())) nits = panel->builtInNits();
    if (nits)
        if (auto n = roundedInteger(*nits)) o["nits"] = *n;
    if (d.mirrorOf) {
        for (const auto& other : all) {
            if (other.id == *d.mirrorOf) {
                o["mirrors"] = safeText(other.shownName());
                break;
            }
        }
    }
    if (panel && panel->hasHDRModes(d.id)) o["hdr"] = panel->prefersHDR(d.id) == true;
    if (xdr && xdr->isCapable(d)) o["xdr"] = xdr->isBoostOn(d);
    return o;
}

} // namespace

void setEnvironment(AutomationEnvironment* e) { installed = e; }

AutomationEnvironment& environment() {
    static EmptyEnvironment empty;
    return installed ? *installed : empty;
}

std::string describe(const DisplayCommand::ParseError& error) { return vistrel::describe(error); }

std::vector<AutomationDisplay> targets(const DisplayCommand::Target& target) {
    using Kind = DisplayCommand::Target::Kind;
    auto& env = environment();
    const auto all = env.displays();
    Displays out;
    switch (target.kind) {
    case Kind::name:
        for (const auto& d : all)
            if (sameName(d.shownName(), target.text) || sameName(d.systemName, target.text)) out.push_back(d);
        break;
    case Kind::key:
        for (const auto& d : all)
            if (d.key == target.text) out.push_back(d);
        break;
    case Kind::group: {
        for (const auto& group : env.displayGroups()) {
            if (!sameName(group.name, target.text)) continue;
            for (const auto& d : all)
                if (std::find(group.displays.begin(), group.displays.end(), d.key) != group.displays.end()) out.push_back(d);
            break; // only the first group of that name
        }
        break;
    }
    case Kind::main:
        for (const auto& d : all)
            if (d.isMain) out.push_back(d);
        break;
    case Kind::pointer:
        if (auto id = env.displayUnderPointer())
            for (const auto& d : all)
                if (d.id == *id) {
                    out.push_back(d);
                    break;
                }
        break;
    case Kind::builtIn:
        for (const auto& d : all)
            if (d.isBuiltIn()) out.push_back(d);
        break;
    case Kind::all: out = all; break;
    }
    return out;
}

std::string report(const Displays& displays) {
    try {
        auto& env = environment();
        const auto all = env.displays();
        json::Json list = json::Json::array();
        for (const auto& d : displays) list.push_back(displayObject(d, all));
        json::Json document = json::Json::object();
        document["displays"] = std::move(list);
        if (auto* connection = env.connection()) {
            json::Json off = json::Json::array();
            for (const auto& entry : connection->disconnected()) off.push_back(safeText(entry.name));
            if (!off.empty()) document["switchedOff"] = std::move(off);
        }
        if (!json::allFinite(document)) return "{}";
        return document.dump(2, ' ', false, json::Json::error_handler_t::replace);
    } catch (...) {
        return "{}";
    }
}

AutomationReply run(const DisplayCommand& command) {
    // A get for the pointer's display reports every display anyway: the pointer is asked
    // for only where it picks what a command changes (on X11 that is a server round trip).
    const bool reportAll = command.verb == Verb::get && command.target.kind == DisplayCommand::Target::Kind::pointer;
    const auto displays = reportAll ? environment().displays() : targets(command.target);
    log::debug("command %s for %ld displays", std::string(verbName(command.verb)), static_cast<long>(displays.size()));
    switch (command.verb) {
    case Verb::set:
        for (const auto& pair : command.values)
            if (auto error = dispatch(command.verb, pair.name, pair.value, displays)) return {false, *error};
        break;
    case Verb::toggle:
    case Verb::perform:
        for (const auto& name : command.names)
            if (auto error = dispatch(command.verb, name, {}, displays)) return {false, *error};
        break;
    case Verb::get:
        return {true, report(displays)};
    }
    return {true, "ok"};
}

std::vector<std::string> unavailableNames() {
    std::vector<std::string> names;
    for (const Route& r : kRoutes) {
        if (usable(r)) continue;
        std::string name = std::string(verbName(r.verb)) + " " + std::string(r.name);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

} // namespace vistrel::AutomationRouter
