/*
 * Turns the JSON description of a simulated machine into a checked `Rig`, or throws a RigError at
 * the first problem found. loadRig and defaultRig only fetch text; parseRig reads the top-level
 * members, passes each display to readDisplay, which reads its modes through readModes and
 * readMode, and then checks what spans several displays. Objects with a fixed set of members are
 * read through an ObjectReader, which notes the names asked for. Its finish() has to come after
 * the last read, or members still to be read would count as unknown. parseRigDisplay enters at
 * readDisplay and so skips the checks between displays.
 */
#include "os/sim/rig.hpp"

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "core/common/json_depth.hpp"

namespace vistrel::os::sim {

extern const char* const kDefaultRigText; // default_rig.cpp, generated from resources/rigs/default.json

namespace {

using Json = nlohmann::json;

// Reads one JSON object member by member; every problem names the member's path.
class ObjectReader {
public:
    // Keeps references to the JSON value and the source name, so both must outlive the reader;
    // only the path is copied. A value that is not an object is refused here, so the readers below
    // can look up members freely.
    ObjectReader(const Json& value, std::string path, const std::string& source)
        : value_(value), path_(std::move(path)), source_(source) {
        if (!value_.is_object()) fail(path_, "expected an object");
    }

    // Every refusal ends here and leaves by exception, which is why callers may dereference an
    // optional right after a failed check has called it. A message reads like "rig my.json:
    // displays[0].modes[2].width: missing".
    [[noreturn]] void fail(const std::string& where, const std::string& problem) const {
        throw RigError(fmt::format("rig {}: {}: {}", source_, where.empty() ? "top level" : where, problem));
    }

    // The top level has an empty path, so its members are named without a leading dot: "main", but
    // "displays[0].origin" further down.
    std::string at(std::string_view name) const {
        return path_.empty() ? std::string(name) : fmt::format("{}.{}", path_, name);
    }

    const Json* get(std::string_view name) {
        // Noted even when the member is absent or null, because finish() accepts exactly the names
        // that were asked for. Optional members therefore have to be looked up on every path that
        // reaches finish().
        seen_.insert(std::string(name));
        const Json* m = json::member(value_, name);
        // An explicit null counts as left out, so the caller's fallback applies, and require()
        // reports it as missing.
        if (m && m->is_null()) return nullptr;
        return m;
    }
    const Json& require(std::string_view name) {
        const Json* m = get(name);
        if (!m) fail(at(name), "missing");
        return *m;
    }

    // Members nobody asked for are typos or members of a newer rig: refuse them rather
    // than run a machine that is not the one described.
    void finish() const {
        // Looks only at this object's own keys; nested objects need a finish() of their own. A
        // member called "comment" is allowed in every object that is read this way.
        for (const auto& [key, _] : value_.items()) {
            if (key == "comment" || seen_.count(key)) continue;
            fail(at(key), "unknown member");
        }
    }

    bool boolean(std::string_view name, bool fallback) {
        const Json* m = get(name);
        if (!m) return fallback;
        auto v = json::readBool(*m);
        if (!v) fail(at(name), "expected true or false");
        return *v;
    }
    // Keeps "not given" apart from false. The fallback passed to boolean() is never returned,
    // since the member is known to be there by then.
    std::optional<bool> optionalBoolean(std::string_view name) {
        const Json* m = get(name);
        if (!m) return std::nullopt;
        return boolean(name, false);
    }
    // Missing text and empty text look the same when the fallback is empty, so callers that need a
    // value test for empty() afterwards.
    std::string string(std::string_view name, std::string fallback = {}) {
        const Json* m = get(name);
        if (!m) return fallback;
        auto v = json::readString(*m);
        if (!v) fail(at(name), "expected text");
        return *v;
    }
    double number(std::string_view name, double fallback) {
        const Json* m = get(name);
        if (!m) return fallback;
        return numberOf(*m, at(name));
    }
    std::optional<double> optionalNumber(std::string_view name) {
        const Json* m = get(name);
        if (!m) return std::nullopt;
        return numberOf(*m, at(name));
    }
    // Takes the location separately because the value may be an array element, as in pair(), and
    // not a named member.
    double numberOf(const Json& v, const std::string& where) const {
        auto d = json::readDouble(v);
        if (!d) fail(where, "expected a number");
        return *d;
    }
    template <typename T>
    T integer(std::string_view name, T fallback) {
        const Json* m = get(name);
        if (!m) return fallback;
        return integerOf<T>(*m, at(name));
    }
    template <typename T>
    T integerOf(const Json& v, const std::string& where) const {
        auto i = json::readInteger<T>(v);
        if (!i) fail(where, "expected a whole number in range");
        return *i;
    }
    // Both ends are allowed. The range check also covers the fallback, so a default outside 0 to 1
    // would be refused.
    double fraction(std::string_view name, double fallback) {
        double v = number(name, fallback);
        if (v < 0 || v > 1) fail(at(name), "expected a number from 0 to 1");
        return v;
    }
    // Used for positions and for sizes alike; the caller gives x and y their meaning. A problem in
    // either element is reported under the name of the whole pair.
    std::optional<Point> pair(std::string_view name) {
        const Json* m = get(name);
        if (!m) return std::nullopt;
        if (!m->is_array() || m->size() != 2) fail(at(name), "expected [x, y]");
        return Point{numberOf((*m)[0], at(name)), numberOf((*m)[1], at(name))};
    }

    const std::string& path() const { return path_; }
    const std::string& source() const { return source_; }

private:
    const Json& value_;
    std::string path_;
    const std::string& source_;
    std::set<std::string> seen_;
};

const std::set<std::string>& kinds() {
    static const std::set<std::string> k = {"builtIn", "external", "tv", "airPlay", "sidecar", "virtual"};
    return k;
}

// Reads one entry of a mode list. Number, width, height and refresh rate are required; a refresh
// rate of 0 is accepted, a negative one is not.
DisplayModeInfo readMode(const Json& value, const std::string& where, const std::string& source) {
    ObjectReader r(value, where, source);
    DisplayModeInfo m;
    m.number = r.integerOf<std::int64_t>(r.require("number"), r.at("number"));
    m.width = r.integerOf<std::int64_t>(r.require("width"), r.at("width"));
    m.height = r.integerOf<std::int64_t>(r.require("height"), r.at("height"));
    if (m.width <= 0 || m.height <= 0) r.fail(where, "width and height must be positive");
    // Without pixel sizes a mode has one pixel per point: 1920 by 1080 gives 1920 by 1080 pixels.
    // The "hiDPI" flag is read on its own and not worked out from these sizes.
    m.pixelWidth = r.integer<std::int64_t>("pixelWidth", m.width);
    m.pixelHeight = r.integer<std::int64_t>("pixelHeight", m.height);
    if (m.pixelWidth <= 0 || m.pixelHeight <= 0) r.fail(where, "pixel sizes must be positive");
    m.refreshRate = r.numberOf(r.require("refreshRate"), r.at("refreshRate"));
    if (m.refreshRate < 0) r.fail(r.at("refreshRate"), "must not be negative");
    m.isHiDPI = r.boolean("hiDPI", false);
    m.isNative = r.boolean("native", false);
    m.isVariableRate = r.boolean("variableRate", false);
    m.isProMotion = r.boolean("proMotion", false);
    m.bitsPerSample = r.integer<std::int64_t>("bitsPerSample", 8);
    r.finish();
    return m;
}

// A null `list` means the member was left out and gives no modes. `owner` is needed only to report
// problems that belong to the list and not to one mode.
std::vector<DisplayModeInfo> readModes(const Json* list, const std::string& where, const std::string& source,
                                  const ObjectReader& owner) {
    std::vector<DisplayModeInfo> modes;
    if (!list) return modes;
    if (!list->is_array()) owner.fail(where, "expected a list of modes");
    std::set<std::int64_t> numbers;
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto at = fmt::format("{}[{}]", where, i);
        auto m = readMode((*list)[i], at, source);
        // Numbers must be unique within one list, because displays refer to a mode by its number.
        // The same number may stand in both "modes" and "publicModes", which are read by separate
        // calls.
        if (!numbers.insert(m.number).second) owner.fail(at, fmt::format("mode number {} appears twice", m.number));
        modes.push_back(m);
    }
    return modes;
}

// Reads and checks one display by itself. Whether its id and connector are unique and its mirror
// target exists can only be told with all displays at hand, so parseRig checks that.
RigDisplay readDisplay(const Json& value, const std::string& where, const std::string& source) {
    ObjectReader r(value, where, source);
    RigDisplay d;
    d.id = r.integerOf<DisplayId>(r.require("id"), r.at("id"));
    if (d.id == 0) r.fail(r.at("id"), "must not be 0");
    d.connector = r.string("connector");
    if (d.connector.empty()) r.fail(r.at("connector"), "missing or empty");
    d.name = r.string("name");
    if (const Json* e = r.get("edid")) {
        auto text = json::readString(*e);
        if (!text) r.fail(r.at("edid"), "expected hex text");
        auto bytes = bytesFromHex(*text);
        if (!bytes) r.fail(r.at("edid"), "not hex text of whole bytes");
        // Empty text passes and leaves the display without EDID bytes. Otherwise 254 hex digits
        // (127 bytes) are refused and 256 digits (128 bytes) are enough.
        if (!bytes->empty() && bytes->size() < 128) r.fail(r.at("edid"), "shorter than one 128-byte block");
        d.edid = std::move(*bytes);
    }
    d.kind = r.string("kind", "external");
    if (!kinds().count(d.kind)) r.fail(r.at("kind"), fmt::format("unknown kind \"{}\"", d.kind));
    d.connected = r.boolean("connected", true);
    d.enabled = r.boolean("enabled", true);
    d.origin = r.pair("origin").value_or(Point{});
    d.rotation = r.integer<int>("rotation", 0);
    // Only these four exact values pass; 360 or -90 is refused and not wrapped round.
    if (d.rotation != 0 && d.rotation != 90 && d.rotation != 180 && d.rotation != 270)
        r.fail(r.at("rotation"), "expected 0, 90, 180 or 270");
    d.canRotate = r.boolean("canRotate", false);
    if (const Json* m = r.get("mirrorOf")) d.mirrorOf = r.integerOf<DisplayId>(*m, r.at("mirrorOf"));
    if (auto size = r.pair("sizeMillimeters")) d.sizeMillimeters = Size{size->x, size->y};
    d.modes = readModes(r.get("modes"), r.at("modes"), source, r);
    if (const Json* pm = r.get("publicModes")) {
        d.publicModes = readModes(pm, r.at("publicModes"), source, r);
    } else {
        // Without a list of its own, the public one is a copy of `modes` with the variable-rate
        // and ProMotion flags cleared. An empty list written in the rig is kept empty and does not
        // lead here.
        d.publicModes = d.modes;
        for (auto& m : d.publicModes) m.isVariableRate = m.isProMotion = false;
    }
    if (const Json* m = r.get("mode")) {
        d.mode = r.integerOf<std::int64_t>(*m, r.at("mode"));
        // The chosen mode may come from either list, so a mode found only among the public ones is
        // valid too.
        bool known = false;
        for (const auto& mode : d.modes) known = known || mode.number == d.mode;
        for (const auto& mode : d.publicModes) known = known || mode.number == d.mode;
        if (!known) r.fail(r.at("mode"), fmt::format("mode {} is not in the display's modes", d.mode));
    } else if (!d.modes.empty() || !d.publicModes.empty()) {
        // With no mode named, the first native one is taken, else the first in the list. If modes
        // 1, 2 and 3 are listed and 2 and 3 are native, the display starts in mode 2. The public
        // list is used only when `modes` is empty.
        const auto& list = d.modes.empty() ? d.publicModes : d.modes;
        d.mode = list.front().number;
        for (const auto& mode : list)
            if (mode.isNative) { d.mode = mode.number; break; }
    }
    // Comes after the mode choice, so a display that names a mode but lists none is refused above
    // with the "not in the display's modes" message.
    if (d.modes.empty() && d.publicModes.empty()) r.fail(r.at("modes"), "a display needs at least one mode");
    // The presence of the object is what gives the display a backlight: an empty object means full
    // level, and no object leaves `backlight` unset.
    if (const Json* b = r.get("backlight")) {
        ObjectReader br(*b, r.at("backlight"), source);
        d.backlight = br.fraction("level", 1.0);
        d.nits = br.optionalNumber("nits");
        br.finish();
    }
    d.gammaSize = r.integer<std::size_t>("gammaSize", 256);
    // 0 is a permitted size, but a ramp of a single entry is not, as it has no separate first and
    // last step.
    if (d.gammaSize == 1 || d.gammaSize > 65536) r.fail(r.at("gammaSize"), "expected 0 or 2 to 65536");
    if (const Json* p = r.get("presets")) {
        ObjectReader pr(*p, r.at("presets"), source);
        PresetList list;
        const Json& items = pr.require("list");
        if (!items.is_array()) pr.fail(pr.at("list"), "expected a list");
        for (std::size_t i = 0; i < items.size(); ++i) {
            ObjectReader ir(items[i], fmt::format("{}[{}]", pr.at("list"), i), source);
            PresetRecord preset;
            preset.index = ir.integerOf<std::int64_t>(ir.require("index"), ir.at("index"));
            preset.name = ir.string("name");
            preset.valid = ir.boolean("valid", true);
            preset.hostMinBrightness = ir.optionalNumber("hostMinBrightness");
            preset.hostMaxBrightness = ir.optionalNumber("hostMaxBrightness");
            ir.finish();
            list.all.push_back(preset);
        }
        if (const Json* a = pr.get("active")) list.active = pr.integerOf<std::int64_t>(*a, pr.at("active"));
        pr.finish();
        d.presets = list;
    }
    if (const Json* h = r.get("hdr")) {
        ObjectReader hr(*h, r.at("hdr"), source);
        d.hdrModes = hr.boolean("modes", false);
        // Stays unset when "prefers" is left out, which differs from an explicit false.
        d.prefersHDR = hr.optionalBoolean("prefers");
        hr.finish();
    }
    d.dithering = r.optionalBoolean("dithering");
    d.edrHeadroom = r.optionalNumber("edrHeadroom");
    if (d.edrHeadroom && *d.edrHeadroom < 1) r.fail(r.at("edrHeadroom"), "must be 1 or more");
    if (const Json* i = r.get("info")) {
        if (!i->is_object()) r.fail(r.at("info"), "expected an object");
        // Kept as raw JSON. The finish() below sees only the name "info", so members inside it are
        // not checked here; the same goes for "ddc" and "connection".
        d.info = *i;
    }
    if (const Json* ddc = r.get("ddc")) d.ddc = *ddc;
    if (const Json* c = r.get("connection")) {
        if (!c->is_object()) r.fail(r.at("connection"), "expected an object");
        d.connection = *c;
    }
    r.finish();
    return d;
}

} // namespace

// Gives nothing for a character that is neither a hex digit nor white space, and for an odd number
// of digits. Empty text is valid and gives an empty list.
std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    // Holds the first digit of a pair, or -1 when none is waiting. For "4A" it becomes 4, then 4 *
    // 16 + 10 = 74 is stored. White space leaves it alone, so a pair may even be split across
    // lines.
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    // A digit still waiting means the text ended in the middle of a byte.
    if (high >= 0) return std::nullopt;
    return bytes;
}

// Reads a single display given outside a rig, with "control command" as the source named in
// problems. The caller has to compare it with the displays that already exist.
RigDisplay parseRigDisplay(const nlohmann::json& value, const std::string& where) {
    static const std::string source = "control command";
    return readDisplay(value, where, source);
}

Rig parseRig(std::string_view text, const std::string& source) {
    Rig rig;
    rig.source = source;
    // Not only syntax: a number beyond a double's range is refused as out of range, and a
    // document nested too deeply is refused before it is built.
    std::string error;
    auto parsed = json::parse(text, error);
    if (!parsed) throw RigError(fmt::format("rig {}: not JSON: {}", source, error));
    Json root = std::move(*parsed);
    // `root` must stay in place until the end of the function: the reader and `list` below refer
    // into it.
    ObjectReader r(root, "", source);
    rig.name = r.string("name");
    rig.richModes = r.boolean("richModes", true);
    if (const Json* m = r.get("main")) rig.main = r.integerOf<DisplayId>(*m, "main");
    rig.pointer = r.pair("pointer");
    if (const Json* l = r.get("lightSensor")) {
        ObjectReader lr(*l, "lightSensor", source);
        // An empty "lightSensor" object means a sensor that reads 0; without the object `lux`
        // stays unset.
        rig.lux = lr.number("lux", 0);
        if (*rig.lux < 0) lr.fail("lightSensor.lux", "must not be negative");
        lr.finish();
    }
    if (const Json* b = r.get("battery")) {
        ObjectReader br(*b, "battery", source);
        // An empty "battery" object describes a full battery on external power that is not
        // charging.
        BatteryState s;
        s.level = br.fraction("level", 1);
        s.charging = br.boolean("charging", false);
        s.onExternalPower = br.boolean("externalPower", true);
        br.finish();
        rig.battery = s;
    }
    rig.keepAwake = r.boolean("keepAwake", true);
    if (const Json* n = r.get("nightLight")) {
        ObjectReader nr(*n, "nightLight", source);
        rig.nightLight = nr.boolean("on", false);
        rig.nightLightStrength = nr.fraction("strength", 0.5);
        nr.finish();
    }
    if (const Json* t = r.get("trueTone")) {
        ObjectReader tr(*t, "trueTone", source);
        rig.trueTone = tr.boolean("on", false);
        tr.finish();
    }
    if (const Json* a = r.get("audioOutput")) {
        ObjectReader ar(*a, "audioOutput", source);
        AudioOutputInfo out;
        out.name = ar.string("name");
        const std::string transport = ar.string("transport", "other");
        if (transport == "hdmi") out.transport = AudioOutputInfo::Transport::hdmi;
        else if (transport == "displayPort") out.transport = AudioOutputInfo::Transport::displayPort;
        else if (transport != "other") ar.fail("audioOutput.transport", "expected hdmi, displayPort or other");
        ar.finish();
        rig.audioOutput = out;
    }
    rig.virtualDisplays = r.boolean("virtualDisplays", false);
    rig.compositor = r.boolean("compositor", true);
    rig.gammaHasNoEffect = r.boolean("gammaHasNoEffect", false);
    if (const Json* t = r.get("tablets")) {
        if (!t->is_array()) r.fail("tablets", "expected a list");
        std::vector<Tablet> tablets;
        for (std::size_t i = 0; i < t->size(); ++i) {
            ObjectReader tr((*t)[i], fmt::format("tablets[{}]", i), source);
            Tablet tablet;
            tablet.name = tr.string("name");
            if (tablet.name.empty()) tr.fail(tr.at("name"), "missing or empty");
            tablet.connected = tr.boolean("connected", false);
            tr.finish();
            tablets.push_back(tablet);
        }
        rig.tablets = tablets;
    }
    if (const Json* s = r.get("system")) {
        ObjectReader sr(*s, "system", source);
        // The values already in `rig` serve as fallbacks, so naming one of the two members leaves
        // the other at its default.
        rig.kernelRelease = sr.string("kernel", rig.kernelRelease);
        rig.processor = sr.string("processor", rig.processor);
        sr.finish();
    }
    rig.overrideFiles = r.boolean("overrideFiles", true);
    if (const Json* f = r.get("fileRoot")) {
        auto text = json::readString(*f);
        if (!text || text->empty()) r.fail("fileRoot", "expected a folder");
        rig.fileRoot = *text;
    }
    // The list must be there but may be empty, as long as "main" names no display.
    const Json& list = r.require("displays");
    if (!list.is_array()) r.fail("displays", "expected a list");
    std::set<DisplayId> ids;
    std::set<std::string> connectors;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto where = fmt::format("displays[{}]", i);
        auto d = readDisplay(list[i], where, source);
        if (!ids.insert(d.id).second) r.fail(where, fmt::format("display id {} appears twice", d.id));
        if (!connectors.insert(d.connector).second)
            r.fail(where, fmt::format("connector \"{}\" appears twice", d.connector));
        rig.displays.push_back(std::move(d));
    }
    r.finish();

    // Waits until all displays are read, since a mirror may name one that comes later in the list.
    for (std::size_t i = 0; i < rig.displays.size(); ++i) {
        const auto& d = rig.displays[i];
        if (d.mirrorOf && (!ids.count(*d.mirrorOf) || *d.mirrorOf == d.id))
            r.fail(fmt::format("displays[{}].mirrorOf", i), fmt::format("no other display has id {}", *d.mirrorOf));
    }
    // A display cannot show what it shows itself: follow each chain of mirrors and refuse
    // one that comes back to where it began.
    std::map<DisplayId, DisplayId> mirrorOf;
    for (const auto& d : rig.displays)
        if (d.mirrorOf) mirrorOf[d.id] = *d.mirrorOf;
    for (std::size_t i = 0; i < rig.displays.size(); ++i) {
        const DisplayId start = rig.displays[i].id;
        std::string path = std::to_string(start);
        DisplayId at = start;
        // The step limit is what ends a walk that enters a loop without its own start in it. With
        // 1 -> 2, 2 -> 3 and 3 -> 2, the walk from 1 goes 2, 3, 2 and stops after three steps
        // without a complaint; the walk from 2 then comes back to 2 and is refused as "2 -> 3 ->
        // 2". No loop is longer than the number of mirrors, so none is missed.
        for (std::size_t step = 0; step < mirrorOf.size(); ++step) {
            const auto next = mirrorOf.find(at);
            if (next == mirrorOf.end()) break;
            at = next->second;
            path += " -> " + std::to_string(at);
            if (at == start)
                r.fail(fmt::format("displays[{}].mirrorOf", i),
                       fmt::format("display {} mirrors itself through {}", start, path));
        }
    }
    // These conditions apply only when the rig names a main display; without one, no display is
    // required to be online or at the origin here.
    if (rig.main) {
        const RigDisplay* main = nullptr;
        for (const auto& d : rig.displays)
            if (d.id == *rig.main) main = &d;
        if (!main) r.fail("main", fmt::format("no display has id {}", *rig.main));
        if (!main->connected || !main->enabled) r.fail("main", "the main display must be connected and switched on");
        if (main->origin.x != 0 || main->origin.y != 0) r.fail("main", "the main display must have origin [0, 0]");
    }
    return rig;
}

// The path also serves as the source name, so every later problem names the file. An empty file is
// not caught here but goes on to parseRig as empty text.
Rig loadRig(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RigError(fmt::format("rig {}: cannot be read", path));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw RigError(fmt::format("rig {}: cannot be read", path));
    return parseRig(text.str(), path);
}

std::string_view defaultRigText() { return kDefaultRigText; }

// The built-in text passes through the same checks as any other rig, so a mistake in it throws
// RigError here, at run time.
Rig defaultRig() { return parseRig(defaultRigText(), "built-in default rig"); }

} // namespace vistrel::os::sim
