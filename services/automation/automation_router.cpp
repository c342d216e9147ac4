#include "services/automation/automation_router.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <QString>

#include "core/common/text.hpp"
#include "core/common/json.hpp"
#include "core/common/log.hpp"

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
    if (!modes) return unknownSetting("resolution");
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
    if (!modes) return unknownSetting("refresh");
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
    if (!modes) return unknownSetting("hidpi");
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
    if (!modes) return unknownSetting("notch");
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
    if (!configuration) return unknownSetting("rotation");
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
    if (!configuration) return unknownSetting("hdr");
    auto on = DisplayCommand::flag(value);
    if (!on) return std::string("hdr takes on or off");
    configuration->setHDR(*on, d);
    return std::nullopt;
}

Error setPreset(const std::string& value, const AutomationDisplay& d) {
    auto* configuration = environment().configuration();
    auto* panel = environment().panelFacts();
    if (!configuration || !panel) return unknownSetting("preset");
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
    if (!configuration) return unknownSetting("mirror");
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
    if (!connection) return unknownSetting("connected");
    if (DisplayCommand::flag(value) != false) return std::string("connected takes on or off");
    if (connection->refusal(d)) return d.shownName() + " can't be switched off";
    // A switch-off that did not happen is never reported as done.
    if (auto failed = connection->disconnect(d, true)) return d.shownName() + " was not switched off. " + *failed;
    return std::nullopt;
}

// One display.
Error set(const std::string& name, const std::string& value, const AutomationDisplay& d) {
    if (name == "resolution") return setResolution(value, d);
    if (name == "refresh") return setRefresh(value, d);
    if (name == "hidpi") return setHiDPI(value, d);
    if (name == "notch") return setNotch(value, d);
    if (name == "rotation") return setRotation(value, d);
    if (name == "hdr") return setHDR(value, d);
    if (name == "preset") return setPreset(value, d);
    if (name == "mirror") return setMirror(value, d);
    if (name == "connected") return setConnected(value, d);
    // brightness, volume, contrast, mute, input, vcp, invert, xdr: their services are not
    // part of this build.
    return unknownSetting(name);
}

// The list of target displays.
Error set(const std::string& name, const std::string& value, const Displays& displays) {
    if (name == "nightshift" || name == "truetone" || name == "darkmode") {
        // Whole-system switches: the target displays play no part, and the service's own
        // outcome is not reported back.
        auto* switches = environment().systemSwitches();
        if (!switches) return unknownSetting(name);
        auto on = DisplayCommand::flag(value);
        if (!on) return name + " takes on or off";
        if (name == "nightshift") switches->setNightShift(*on);
        else if (name == "truetone") switches->setTrueTone(*on);
        else switches->setDarkMode(*on);
        return std::nullopt;
    }
    if (name == "connected" && DisplayCommand::flag(value) == true) {
        auto* connection = environment().connection();
        if (!connection) return unknownSetting(name);
        for (const auto& off : connection->disconnected()) connection->reconnect(off.id);
        return std::nullopt;
    }
    if (displays.empty()) return kNoDisplay;
    for (const auto& d : displays)
        if (auto error = set(name, value, d)) return error;
    return std::nullopt;
}

// ---- toggle and perform ---------------------------------------------------------------------

Error toggle(const std::string& name, const Displays& displays) {
    if (name == "nightshift" || name == "truetone" || name == "darkmode") {
        auto* switches = environment().systemSwitches();
        if (!switches) return unknownSetting(name);
        bool on = false; // a state that cannot be read counts as off
        if (name == "nightshift") on = switches->nightShift().value_or(false);
        else if (name == "truetone") on = switches->trueTone().value_or(false);
        else on = switches->darkMode();
        return set(name, on ? "off" : "on", displays);
    }
    // Toggles decide their value from present state, then go through set, so they answer
    // exactly like the set they stand for.
    using Decide = std::optional<std::string> (*)(const AutomationDisplay&);
    Decide decide = nullptr;
    if (name == "hidpi" && environment().modes()) {
        decide = [](const AutomationDisplay& d) -> std::optional<std::string> {
            auto current = environment().modes()->current(d.id);
            return std::string(current && current->isHiDPI ? "off" : "on");
        };
    } else if (name == "notch" && environment().modes()) {
        decide = [](const AutomationDisplay& d) -> std::optional<std::string> {
            auto* modes = environment().modes();
            auto current = modes->current(d.id);
            if (current) {
                const auto list = modes->modes(d.id);
                if (auto twin = DisplayModes::notchTwin(*current, list); twin && twin->height < current->height)
                    return std::string("off");
            }
            return std::string("on");
        };
    } else if (name == "hdr" && environment().configuration()) {
        decide = [](const AutomationDisplay& d) -> std::optional<std::string> {
            auto* panel = environment().panelFacts();
            const bool on = panel && panel->prefersHDR(d.id) == true;
            return std::string(on ? "off" : "on");
        };
    } else if (name == "connected" && environment().connection()) {
        decide = [](const AutomationDisplay&) -> std::optional<std::string> { return std::string("off"); };
    }
    if (!decide) return unknownSetting(name);
    if (displays.empty()) return kNoDisplay;
    for (const auto& d : displays)
        if (auto error = set(name, *decide(d), d)) return error;
    return std::nullopt;
}

Error perform(const std::string& name, const Displays& displays) {
    auto& env = environment();
    if (name == "reconnectall") {
        auto* connection = env.connection();
        if (!connection) return unknownAction(name);
        for (const auto& off : connection->disconnected()) connection->reconnect(off.id);
        return std::nullopt;
    }
    if (name == "panic") {
        auto* safety = env.safety();
        if (!safety) return unknownAction(name);
        safety->panic();
        return std::nullopt;
    }
    if (name == "main") {
        auto* configuration = env.configuration();
        if (!configuration) return unknownAction(name);
        if (displays.empty()) return kNoDisplay;
        for (const auto& d : displays) configuration->setMain(d);
        return std::nullopt;
    }
    if (name == "layout" || name == "keeplayout") {
        auto* layouts = env.layouts();
        if (!layouts) return unknownAction(name);
        if (name == "layout") layouts->restore(); // nothing saved: nothing happens, still "ok"
        else layouts->keepCurrent();
        return std::nullopt;
    }
    // pip, stoppictures, brightnessup/down, volumeup/down: not part of this build.
    return unknownAction(name);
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
    o["kind"] = safeText(d.kind);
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
    const bool reportAll = command.verb == DisplayCommand::Verb::get && command.target.kind == DisplayCommand::Target::Kind::pointer;
    const auto displays = reportAll ? environment().displays() : targets(command.target);
    log::info("command %s for %ld displays", std::string(verbName(command.verb)), static_cast<long>(displays.size()));
    switch (command.verb) {
    case DisplayCommand::Verb::set:
        for (const auto& pair : command.values)
            if (auto error = set(pair.name, pair.value, displays)) return {false, *error};
        break;
    case DisplayCommand::Verb::toggle:
        for (const auto& name : command.names)
            if (auto error = toggle(name, displays)) return {false, *error};
        break;
    case DisplayCommand::Verb::perform:
        for (const auto& name : command.names)
            if (auto error = perform(name, displays)) return {false, *error};
        break;
    case DisplayCommand::Verb::get:
        return {true, report(displays)};
    }
    return {true, "ok"};
}

std::vector<std::string> unavailableNames() {
    auto& env = environment();
    std::vector<std::string> names{"set brightness", "set volume", "set contrast", "set mute",
                                   "set input",      "set vcp",    "set invert",   "set xdr"};
    if (!env.systemSwitches()) names.insert(names.end(), {"set nightshift", "set truetone", "set darkmode"});
    if (!env.modes()) names.insert(names.end(), {"set resolution", "set refresh", "set hidpi", "set notch"});
    if (!env.configuration()) names.insert(names.end(), {"set rotation", "set hdr", "set mirror"});
    if (!env.configuration() || !env.panelFacts()) names.push_back("set preset");
    if (!env.connection()) names.push_back("set connected");
    for (const char* t : {"mute", "xdr", "invert", "pip"}) names.push_back(std::string("toggle ") + t);
    if (!env.systemSwitches()) names.insert(names.end(), {"toggle nightshift", "toggle truetone", "toggle darkmode"});
    if (!env.modes()) names.insert(names.end(), {"toggle hidpi", "toggle notch"});
    if (!env.configuration()) names.push_back("toggle hdr");
    if (!env.connection()) names.push_back("toggle connected");
    for (const char* a : {"pip", "stoppictures", "brightnessup", "brightnessdown", "volumeup", "volumedown"})
        names.push_back(std::string("perform ") + a);
    if (!env.layouts()) names.insert(names.end(), {"perform layout", "perform keeplayout"});
    if (!env.configuration()) names.push_back("perform main");
    if (!env.connection()) names.push_back("perform reconnectall");
    if (!env.safety()) names.push_back("perform panic");
    return names;
}

} // namespace vistrel::AutomationRouter
