#include "services/automation/automation_router.hpp"
#include "services/automation/route_handlers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <QString>

#include "core/common/text.hpp"
#include "core/common/json_writer.hpp"
#include "core/common/log.hpp"
#include "core/ddc/vcp.hpp"

namespace vistrel {
namespace {

using namespace route_handlers;

std::string unknownSetting(const std::string& name) { return "unknown setting " + quoted(name); }
std::string unknownAction(const std::string& name) { return "unknown action " + quoted(name); }
const std::string kNoDisplay = "no display matches";

// ---- the table ------------------------------------------------------------------------------

// The service a name needs. A name whose service is absent from the environment answers
// the unknown-name error, never "ok".
enum class Need { modes, configuration, presets, connection, systemSwitches, safety, brightness, extendedBrightness, ddc, pictures, layouts, actions, volumeKeys };

bool present(AutomationEnvironment& env, Need need) {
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
using ListHandler = Error (*)(AutomationEnvironment& env, const std::string& name, const std::string& value, const Displays& displays);
// ... or over one display at a time: the router runs it for each target in order and
// stops at the first error; no target at all answers "no display matches".
using DisplayHandler = Error (*)(AutomationEnvironment& env, const std::string& value, const AutomationDisplay& display);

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
    {Verb::set, "mirror", Need::configuration, setMirror},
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

bool usable(AutomationEnvironment& env, const Route& r) { return !r.stillToCome() && present(env, r.need); }

// The names that need something a machine may lack altogether (X11 has no HiDPI or
// camera-housing modes, no HDR and no presets), with the display action that says so.
std::optional<DisplayAction> machineAction(std::string_view name) {
    if (name == "hidpi") return DisplayAction::toggleHiDPI;
    if (name == "notch") return DisplayAction::toggleNotch;
    if (name == "hdr") return DisplayAction::toggleHDR;
    if (name == "preset") return DisplayAction::nextPreset;
    return std::nullopt;
}

Error runRoute(AutomationEnvironment& env, const Route& r, const std::string& name, const std::string& value, const Displays& displays) {
    if (r.list) return r.list(env, name, value, displays);
    if (displays.empty()) return kNoDisplay;
    for (const auto& d : displays)
        if (auto error = r.each(env, value, d)) return error;
    return std::nullopt;
}

// One name of a command (with its value for set).
Error dispatch(AutomationEnvironment& env, Verb verb, const std::string& name, const std::string& value, const Displays& displays) {
    const Route* r = route(verb, name, value);
    // set looks for a display before it looks at the name; toggle and perform the other way.
    if (verb == Verb::set && (!r || !r->list) && displays.empty()) return kNoDisplay;
    if (!r || !usable(env, *r)) return verb == Verb::perform ? unknownAction(name) : unknownSetting(name);
    // "ok" for a change that cannot happen here would tell a script it worked.
    if (auto action = machineAction(r->name); action && !env.offers(*action)) return notOnThisMachine(name);
    // A change the database refused is lost at quit: a script hears so, never "ok".
    const std::uint64_t refused = env.refusedWrites();
    if (auto error = runRoute(env, *r, name, value, displays)) return error;
    if (env.refusedWrites() != refused)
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

// One display's object. Every value is read first, in the order the services have always
// been asked; then the members are written in key order, as the report sorts them. Text is
// made valid UTF-8 by the writer (each invalid sequence becomes U+FFFD).
void writeDisplay(AutomationEnvironment& env, json::Writer& w, const AutomationDisplay& d, const Displays& all) {
    auto* brightness = env.brightness();
    std::optional<double> level;
    std::string method;
    if (brightness) {
        const double value = brightness->value(d);
        if (std::isfinite(value)) level = std::round(value * 1000) / 1000;
        method = brightness->method(d);
    }
    const auto current = env.currentMode(d.id);
    const auto refresh = current ? roundedInteger(current->refreshRate) : std::nullopt;
    auto* xdr = env.extendedBrightness();
    auto* panel = env.panelFacts();
    std::optional<double> nits;
    if (xdr) nits = xdr->nits(d);
    if (!nits && d.isBuiltIn() && panel && !(xdr && xdr->anyRunning())) nits = panel->builtInNits();
    const auto roundedNits = nits ? roundedInteger(*nits) : std::nullopt;
    const AutomationDisplay* mirrored = nullptr;
    if (d.mirrorOf)
        for (const auto& other : all)
            if (other.id == *d.mirrorOf) {
                mirrored = &other;
                break;
            }
    std::optional<bool> hdr;
    if (panel && panel->hasHDRModes(d.id)) hdr = panel->prefersHDR(d.id) == true;
    std::optional<bool> boost;
    if (xdr && xdr->isCapable(d)) boost = xdr->isBoostOn(d);

    w.beginObject();
    if (level) w.member("brightness", *level);
    if (brightness) w.member("brightnessMethod", method);
    if (hdr) w.member("hdr", *hdr);
    if (current) w.member("hidpi", current->isHiDPI);
    w.member("key", d.key);
    w.member("kind", rawValue(d.kind));
    w.member("main", d.isMain);
    if (mirrored) w.member("mirrors", mirrored->shownName());
    w.member("name", d.shownName());
    if (roundedNits) w.member("nits", *roundedNits);
    if (refresh) w.member("refresh", *refresh);
    if (current) {
        char size[48];
        char* end = std::to_chars(size, size + 20, current->width).ptr;
        *end++ = 'x';
        end = std::to_chars(end, size + sizeof size, current->height).ptr;
        w.member("resolution", std::string_view(size, static_cast<std::size_t>(end - size)));
    }
    w.member("rotation", d.rotation);
    if (boost) w.member("xdr", *boost);
    w.endObject();
}

} // namespace

std::string AutomationRouter::describe(const DisplayCommand::ParseError& error) { return vistrel::describe(error); }

namespace {

// The targets among the displays as read once for the command.
Displays targetsAmong(AutomationEnvironment& env, const DisplayCommand::Target& target, const Displays& all) {
    using Kind = DisplayCommand::Target::Kind;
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

std::string reportAmong(AutomationEnvironment& env, const Displays& displays, const Displays& all) {
    try {
        std::string out;
        out.reserve(512 * (displays.size() + 1));
        json::Writer w(out);
        w.beginObject();
        w.key("displays");
        w.beginArray();
        for (const auto& d : displays) writeDisplay(env, w, d, all);
        w.endArray();
        if (auto* connection = env.connection()) {
            const auto off = connection->disconnected();
            if (!off.empty()) {
                w.key("switchedOff");
                w.beginArray();
                for (const auto& entry : off) w.string(entry.name);
                w.endArray();
            }
        }
        w.endObject();
        // A number that is not finite would be written as null: no report rather than one
        // that says something else.
        if (!w.allFinite()) return "{}";
        return out;
    } catch (...) {
        return "{}";
    }
}

} // namespace

std::vector<AutomationDisplay> AutomationRouter::targets(const DisplayCommand::Target& target) {
    return targetsAmong(environment_, target, environment_.displays());
}

std::string AutomationRouter::report(const Displays& displays) {
    try {
        return reportAmong(environment_, displays, environment_.displays());
    } catch (...) {
        return "{}";
    }
}

AutomationReply AutomationRouter::run(const DisplayCommand& command) {
    // A get for the pointer's display reports every display anyway: the pointer is asked
    // for only where it picks what a command changes (on X11 that is a server round trip).
    const bool reportAll = command.verb == Verb::get && command.target.kind == DisplayCommand::Target::Kind::pointer;
    // The displays are read once per command: the report and the targets come from one list.
    const auto all = environment_.displays();
    Displays chosen;
    if (!reportAll) chosen = targetsAmong(environment_, command.target, all);
    const Displays& displays = reportAll ? all : chosen;
    log::debug(log::Area::automation, "command %s for %s", std::string(verbName(command.verb)), text::counted(displays.size(), "display", "displays"));
    switch (command.verb) {
    case Verb::set:
        for (const auto& pair : command.values)
            if (auto error = dispatch(environment_, command.verb, pair.name, pair.value, displays)) return {false, *error};
        break;
    case Verb::toggle:
    case Verb::perform:
        for (const auto& name : command.names)
            if (auto error = dispatch(environment_, command.verb, name, {}, displays)) return {false, *error};
        break;
    case Verb::get:
        return {true, reportAmong(environment_, displays, all)};
    }
    return {true, "ok"};
}

std::vector<std::string> AutomationRouter::unavailableNames() {
    std::vector<std::string> names;
    for (const Route& r : kRoutes) {
        if (usable(environment_, r)) continue;
        std::string name = std::string(verbName(r.verb)) + " " + std::string(r.name);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

} // namespace vistrel
