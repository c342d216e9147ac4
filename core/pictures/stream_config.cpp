/*
 * Reads and writes the JSON form of a stored picture, tests it against the rules for a usable one,
 * and turns a screen selection into a crop. Decoding runs from fromJson through fromJsonOrThrow
 * into one reader per nested value, and these use the small typed readers, which report trouble
 * through fail. The exception climbs out of the whole decode, and fromJson turns it into an empty
 * result. Decoding checks shape and type, while ranges are left to isValid, so a decoded picture
 * can still be refused there.
 */
#include "core/pictures/stream_config.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/common/clamp01.hpp"
#include "core/common/text.hpp"
#include "core/pictures/stream_geometry.hpp"

namespace vistrel {

namespace {

const char* const kInvalidKeyCount = "Invalid number of keys found, expected one.";

// Since this never returns, a reader may dereference its pointer or optional straight after the
// check that calls it.
[[noreturn]] void fail(const std::string& what) { throw StreamConfigError(what); }

const json::Json& required(const json::Json& object, const char* name) {
    const json::Json* m = json::member(object, name);
    if (!m) fail(std::string("missing key \"") + name + "\"");
    return *m;
}

bool readBool(const json::Json& object, const char* name) {
    auto v = json::readBool(required(object, name));
    if (!v) fail(std::string("\"") + name + "\" is not a Bool");
    return *v;
}

// An absent key and a null both read as false, but a value of another type still fails instead of
// being taken as false.
bool readOptionalBool(const json::Json& object, const char* name) {
    const json::Json* m = json::member(object, name);
    if (!m || m->is_null()) return false;
    auto v = json::readBool(*m);
    if (!v) fail(std::string("\"") + name + "\" is not a Bool");
    return *v;
}

double readNumber(const json::Json& object, const char* name) {
    auto v = json::readDouble(required(object, name));
    if (!v) fail(std::string("\"") + name + "\" is not a number");
    return *v;
}

// The value is not held to a range here: a rotation of 45 decodes and is refused later by isValid.
int readInt(const json::Json& object, const char* name) {
    auto v = json::readInteger<int>(required(object, name));
    if (!v) fail(std::string("\"") + name + "\" is not an integer");
    return *v;
}

std::string readText(const json::Json& object, const char* name) {
    const json::Json& m = required(object, name);
    if (!m.is_string()) fail(std::string("\"") + name + "\" is not a string");
    return m.get<std::string>();
}

// The single case key of a tagged object ("display", "window", "floatingWindow").
std::string caseKey(const json::Json& value, std::initializer_list<const char*> cases) {
    if (!value.is_object()) fail("expected an object");
    std::string found;
    int count = 0;
    // Only the listed cases are counted, so an unknown extra key is ignored. An object with both
    // "display" and "window" counts 2 and fails, and an empty one counts 0 and fails too.
    for (const char* c : cases)
        if (value.contains(c)) {
            found = c;
            ++count;
        }
    if (count != 1) fail(kInvalidKeyCount);
    return found;
}

// Tests the UTF-8 bytes starting at i, which must be inside s. `length` is written only when the
// result is true. A carriage return followed by a line feed counts as two breaks of one byte each.
bool isLineBreakAt(std::string_view s, std::size_t i, std::size_t& length) {
    // Plain char may be signed, and a byte such as 0xC2 would then be negative and never equal the
    // constant.
    auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    char c = s[i];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        length = 1;
        return true;
    }
    if (u(i) == 0xC2 && i + 1 < s.size() && u(i + 1) == 0x85) { // U+0085
        length = 2;
        return true;
    }
    if (u(i) == 0xE2 && i + 2 < s.size() && u(i + 1) == 0x80 && (u(i + 2) == 0xA8 || u(i + 2) == 0xA9)) {
        length = 3; // U+2028, U+2029
        return true;
    }
    return false;
}

} // namespace

// Blanks and line breaks can alternate, so both trims repeat until a round removes nothing; each
// other round shortens the view, so the loop ends. The result points into the caller's text and
// must not outlive it.
std::string_view trimmedName(std::string_view s) {
    for (;;) {
        std::string_view before = s;
        s = text::trimmedBlanks(s);
        std::size_t len = 0;
        while (!s.empty() && isLineBreakAt(s, 0, len)) s.remove_prefix(len);
        // Trailing breaks: try each possible width ending at the end.
        bool again = true;
        while (again && !s.empty()) {
            again = false;
            for (std::size_t w : {1u, 2u, 3u}) {
                // The break must fill exactly the last w bytes. For a text ending in "\nA", w = 2
                // finds the line feed with length 1, and without the length test the A would be
                // cut off as well.
                if (s.size() >= w && isLineBreakAt(s, s.size() - w, len) && len == w) {
                    s.remove_suffix(w);
                    again = true;
                    break;
                }
            }
        }
        if (s == before) return s;
    }
}

// A selection dragged backwards is first turned to positive sides: x 300 with width -200 becomes x
// 100 with width 200. Then y is flipped, so the upper edge (maxY) gives y0. In a 1000 × 500 frame,
// x 100, y 50, width 200, height 100 gives x0 0.1, y0 1 − 150/500 = 0.7, x1 0.3 and y1 1 − 50/500
// = 0.9.
UnitRect UnitRect::fromSelection(Rect selection, Size frame) {
    if (selection.width < 0) {
        selection.x += selection.width;
        selection.width = -selection.width;
    }
    if (selection.height < 0) {
        selection.y += selection.height;
        selection.height = -selection.height;
    }
    // The lower bound keeps an empty frame from dividing by zero.
    const double w = std::max(frame.width, 1.0);
    const double h = std::max(frame.height, 1.0);
    return {clamp01(selection.minX() / w), clamp01(1 - selection.maxY() / h), clamp01(selection.maxX() / w),
            clamp01(1 - selection.minY() / h)};
}

// The comparisons are exact, so a hue of 360 counts as a filter although it is a full turn.
// isValid relies on this answer to let a display be shown on itself.
bool StreamFilters::isNeutral() const {
    return !monochrome && !invert && saturation == 1 && hue == 0 && blur == 0 && sharpen == 0 && !lutPath;
}

StreamConfig StreamConfig::makeNew(Uuid id, std::string name, Source source) {
    StreamConfig c;
    c.id = id;
    c.name = std::move(name);
    c.source = std::move(source);
    return c;
}

bool StreamConfig::isAllowedFrameRate(int fps) {
    return std::find(allowedFrameRates.begin(), allowedFrameRates.end(), fps) != allowedFrameRates.end();
}

bool StreamConfig::isValid() const {
    // Both pointers are set only when a display is shown on a display; a window source or a
    // floating target gives null and skips the test on the next line.
    const std::string* from = displayKey(source);
    const std::string* to = displayKey(target);
    if (from && to && *from == *to && filters.isNeutral()) return false;
    if (trimmedName(name).empty()) return false;
    if (!StreamGeometry::isUsable(crop)) return false;
    // Angles are not normalised: 360 and -90 are refused.
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return false;
    return isAllowedFrameRate(framesPerSecond);
}

std::string StreamConfig::key() const {
    std::string text = id.text();
    // std::toupper is undefined for negative values other than EOF, hence the cast through
    // unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The pointer refers to the string held inside the variant, so it dangles once the source is
// reassigned or destroyed.
const std::string* displayKey(const StreamConfig::Source& source) {
    if (auto* d = std::get_if<StreamConfig::DisplaySource>(&source)) return &d->key;
    return nullptr;
}

const std::string* displayKey(const StreamConfig::Target& target) {
    if (auto* d = std::get_if<StreamConfig::DisplayTarget>(&target)) return &d->key;
    return nullptr;
}

json::Json toJson(const UnitRect& r) { return json::Json{{"x0", r.x0}, {"y0", r.y0}, {"x1", r.x1}, {"y1", r.y1}}; }

json::Json toJson(const StreamFilters& f) {
    json::Json j{{"monochrome", f.monochrome}, {"invert", f.invert}, {"saturation", f.saturation},
                 {"hue", f.hue},               {"blur", f.blur},     {"sharpen", f.sharpen}};
    // The key is left out when no path is set, but an empty path is written, so the difference
    // isNeutral sees survives storing and loading.
    if (f.lutPath) j["lutPath"] = *f.lutPath;
    return j;
}

json::Json toJson(const StreamConfig::Source& s) {
    // The doubled inner braces make an object with one member; a single pair would make an array
    // of two strings.
    if (auto* d = std::get_if<StreamConfig::DisplaySource>(&s)) return json::Json{{"display", {{"_0", d->key}}}};
    const auto& w = std::get<StreamConfig::WindowSource>(s);
    return json::Json{{"window", {{"bundleID", w.bundleID}, {"title", w.title}}}};
}

json::Json toJson(const StreamConfig::Target& t) {
    if (auto* d = std::get_if<StreamConfig::DisplayTarget>(&t)) return json::Json{{"display", {{"_0", d->key}}}};
    return json::Json{{"floatingWindow", json::Json::object()}};
}

UnitRect unitRectFromJson(const json::Json& v) {
    if (!v.is_object()) fail("\"crop\" is not an object");
    // Braced initialisers are evaluated left to right, so the first bad side in this order is the
    // one named in the error.
    return {readNumber(v, "x0"), readNumber(v, "y0"), readNumber(v, "x1"), readNumber(v, "y1")};
}

StreamFilters streamFiltersFromJson(const json::Json& v) {
    if (!v.is_object()) fail("\"filters\" is not an object");
    StreamFilters f;
    f.monochrome = readBool(v, "monochrome");
    f.invert = readBool(v, "invert");
    f.saturation = readNumber(v, "saturation");
    f.hue = readNumber(v, "hue");
    f.blur = readNumber(v, "blur");
    f.sharpen = readNumber(v, "sharpen");
    // An absent or null path leaves the field unset, while an empty string is kept as a path.
    if (const json::Json* lut = json::member(v, "lutPath"); lut && !lut->is_null()) {
        if (!lut->is_string()) fail("\"lutPath\" is not a string");
        f.lutPath = lut->get<std::string>();
    }
    return f;
}

StreamConfig::Source streamSourceFromJson(const json::Json& v) {
    std::string which = caseKey(v, {"display", "window"});
    // caseKey has just found this key, so at() cannot miss.
    const json::Json& payload = v.at(which);
    if (!payload.is_object()) fail("source payload is not an object");
    if (which == "display") return StreamConfig::DisplaySource{readText(payload, "_0")};
    return StreamConfig::WindowSource{readText(payload, "bundleID"), readText(payload, "title")};
}

StreamConfig::Target streamTargetFromJson(const json::Json& v) {
    std::string which = caseKey(v, {"display", "floatingWindow"});
    const json::Json& payload = v.at(which);
    // The payload is checked for a display alone, so {"floatingWindow": null} is accepted too.
    if (which == "display") {
        if (!payload.is_object()) fail("target payload is not an object");
        return StreamConfig::DisplayTarget{readText(payload, "_0")};
    }
    return StreamConfig::FloatingWindow{}; // its content is ignored
}

json::Json StreamConfig::toJson() const {
    // The nested calls are qualified because inside this member the plain name toJson finds the
    // member itself and hides the free functions.
    return json::Json{
        {"id", key()},
        {"name", name},
        {"source", vistrel::toJson(source)},
        {"target", vistrel::toJson(target)},
        {"crop", vistrel::toJson(crop)},
        {"rotation", rotation},
        {"flipHorizontal", flipHorizontal},
        {"flipVertical", flipVertical},
        {"scaling", std::string(json::nameOf(scaling, kStreamScalingNames))},
        {"framesPerSecond", framesPerSecond},
        {"showsCursor", showsCursor},
        {"clickThrough", clickThrough},
        {"filters", vistrel::toJson(filters)},
        {"hdr", hdr},
        {"hidesPointerOnTarget", hidesPointerOnTarget},
    };
}

// The first bad field ends the decode, and the picture is built in a local, so no half-read one
// reaches the caller.
StreamConfig StreamConfig::fromJsonOrThrow(const json::Json& v) {
    if (!v.is_object()) fail("a picture is not an object");
    StreamConfig c;
    auto id = Uuid::parse(readText(v, "id"));
    if (!id) fail("\"id\" is not a UUID");
    c.id = *id;
    c.name = readText(v, "name");
    c.source = streamSourceFromJson(required(v, "source"));
    c.target = streamTargetFromJson(required(v, "target"));
    c.crop = unitRectFromJson(required(v, "crop"));
    c.rotation = readInt(v, "rotation");
    c.flipHorizontal = readBool(v, "flipHorizontal");
    c.flipVertical = readBool(v, "flipVertical");
    auto scaling = json::readEnum(required(v, "scaling"), kStreamScalingNames);
    if (!scaling) fail("unknown \"scaling\"");
    c.scaling = *scaling;
    c.framesPerSecond = readInt(v, "framesPerSecond");
    c.showsCursor = readBool(v, "showsCursor");
    c.clickThrough = readBool(v, "clickThrough");
    c.filters = streamFiltersFromJson(required(v, "filters"));
    // These last two flags may be missing from a document; they then read as false, which is also
    // their default in a new picture.
    c.hdr = readOptionalBool(v, "hdr");
    c.hidesPointerOnTarget = readOptionalBool(v, "hidesPointerOnTarget");
    return c;
}

std::optional<StreamConfig> StreamConfig::fromJson(const json::Json& value) {
    try {
        return fromJsonOrThrow(value);
    } catch (const StreamConfigError&) {
        return std::nullopt;
    }
}

} // namespace vistrel
