/*
 * Turns display profiles and their nested records into JSON and back. A profile is read onto a
 * fresh one: each key that is present replaces its member, absent keys leave the default, and the
 * first value that does not read abandons the whole result. The nested DDC settings and custom
 * controls are stricter, since each of their keys has to be there. Writer and reader spell the
 * keys separately, so a key changed in one must change in the other or stored values fall back to
 * defaults or fail to read.
 */
#include "core/model/display_profile.hpp"

#include <charconv>

#include "core/common/text.hpp"

namespace vistrel {

// Uses the same name table as the reading direction, so a name written here is one that can be
// read back.
std::string_view rawValue(DisplayPanelControl control) { return json::nameOf(control, kDisplayPanelControlNames); }

std::optional<DisplayPanelControl> displayPanelControlFromRaw(std::string_view text) {
    return json::fromName(text, kDisplayPanelControlNames);
}

// Leaves out refreshRate, input and preset. A fresh profile starts with this set, so it also
// applies to a stored profile without a "panelControls" key.
std::set<DisplayPanelControl> defaultPanelControls() {
    return {DisplayPanelControl::brightness, DisplayPanelControl::volume, DisplayPanelControl::resolution,
            DisplayPanelControl::hiDPI,      DisplayPanelControl::notch,  DisplayPanelControl::xdr,
            DisplayPanelControl::more};
}

namespace {

// T is deduced from the member passed as out, so the read is made for that member's own width. out
// is assigned only after the read succeeds.
template <typename T>
bool readIntegerMember(const json::Json& object, const char* name, T& out) {
    const auto* v = json::member(object, name);
    // Absence is a failure here, unlike in the helpers inside DisplayProfile::fromJson, where it
    // keeps the default.
    if (!v) return false;
    auto i = json::readInteger<T>(*v);
    if (!i) return false;
    out = *i;
    return true;
}

bool readBoolMember(const json::Json& object, const char* name, bool& out) {
    const auto* v = json::member(object, name);
    if (!v) return false;
    auto b = json::readBool(*v);
    if (!b) return false;
    out = *b;
    return true;
}

// Reads the digits of an unsigned number in `base` with an optional leading sign; a
// minus sign is accepted only for zero. Nothing unless the whole text is used and the
// value fits in 0-255.
std::optional<std::uint8_t> parseByte(std::string_view text, int base) {
    bool negative = false;
    // The sign is removed by hand because std::from_chars accepts no plus sign, and no minus sign
    // for an unsigned type. Only one is removed, so "+-5" still fails below.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Reached for empty input and for a lone sign.
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end check refuses trailing characters, as in "12a". Overflow of unsigned is reported
    // through ec, while 256 parses well and is refused by the range test.
    if (ec != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
    // "-0" gives 0 and "-1" gives nothing.
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

} // namespace

// ---- DDCSettings

json::Json DDCSettings::toJson() const {
    return json::Json{
        {"enabled", enabled},       {"writeDelay", writeDelay},   {"readDelay", readDelay},
        {"writeCount", writeCount}, {"readRetries", readRetries}, {"ignoreReadChecksum", ignoreReadChecksum},
        {"lgInputCode", lgInputCode},
    };
}

std::optional<DDCSettings> DDCSettings::fromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    DDCSettings s;
    // The chain stops at the first member that fails. The defaults in s never reach the caller,
    // because success needs all seven to be overwritten.
    if (!readBoolMember(value, "enabled", s.enabled) || !readIntegerMember(value, "writeDelay", s.writeDelay) ||
        !readIntegerMember(value, "readDelay", s.readDelay) || !readIntegerMember(value, "writeCount", s.writeCount) ||
        !readIntegerMember(value, "readRetries", s.readRetries) ||
        !readBoolMember(value, "ignoreReadChecksum", s.ignoreReadChecksum) ||
        !readBoolMember(value, "lgInputCode", s.lgInputCode))
        return std::nullopt;
    return s;
}

// ---- CustomDDCControl

json::Json CustomDDCControl::toJson() const {
    return json::Json{{"id", id.text()}, {"name", name}, {"code", code}, {"maximum", maximum}, {"value", value}};
}

std::optional<CustomDDCControl> CustomDDCControl::fromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    CustomDDCControl c;
    const auto* id = json::member(value, "id");
    const auto* name = json::member(value, "name");
    // Both types are checked before the string accesses below, which need a JSON string.
    if (!id || !name || !id->is_string() || !name->is_string()) return std::nullopt;
    auto uuid = Uuid::parse(id->get_ref<const std::string&>());
    if (!uuid) return std::nullopt;
    c.id = *uuid;
    c.name = name->get<std::string>();
    if (!readIntegerMember(value, "code", c.code) || !readIntegerMember(value, "maximum", c.maximum) ||
        !readIntegerMember(value, "value", c.value))
        return std::nullopt;
    return c;
}

// " 0XF4 " is trimmed and lowered to "0xf4", then "f4" is read in base 16 as 244. Without the
// prefix the text is decimal, so "f4" gives nothing and "010" gives 10. "0x" alone leaves no
// digits and gives nothing.
std::optional<std::uint8_t> CustomDDCControl::codeFrom(std::string_view from) {
    std::string text(text::trimmedBlanks(from));
    // Lowering lets one prefix test cover both "0x" and "0X".
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string_view t(text);
    if (t.starts_with("0x")) return parseByte(t.substr(2), 16);
    return parseByte(t, 10);
}

// ---- DisplayProfile

json::Json DisplayProfile::toJson() const {
    json::Json j = json::Json::object();
    // An unset optional leaves its key out, so reading back gives an unset optional again.
    if (name) j["name"] = *name;
    j["brightnessMethod"] = std::string(rawValue(brightnessMethod));
    j["combinedBrightness"] = combinedBrightness;
    j["dimToBlack"] = dimToBlack;
    if (brightness) j["brightness"] = *brightness;
    j["picture"] = picture.toJson();
    json::Json favorites = json::Json::array();
    for (const auto& r : favoriteModes) favorites.push_back(r.toJson());
    j["favoriteModes"] = std::move(favorites);
    json::Json controls = json::Json::array();
    // The set iterates in enumerator order, so equal sets give equal arrays.
    for (auto c : panelControls) controls.push_back(std::string(rawValue(c)));
    j["panelControls"] = std::move(controls);
    j["ddc"] = ddc.toJson();
    json::Json inputs = json::Json::array();
    // A map of 15 to "Desk" and 17 to "TV" becomes [15, "Desk", 17, "TV"], in ascending key order.
    for (const auto& [input, text] : inputNames) {
        inputs.push_back(input);
        inputs.push_back(text);
    }
    j["inputNames"] = std::move(inputs);
    json::Json values = json::Json::array();
    for (const auto& [code, value] : ddcValues) {
        values.push_back(code);
        values.push_back(value);
    }
    j["ddcValues"] = std::move(values);
    j["xdrBoost"] = xdrBoost;
    j["xdrMaxNits"] = xdrMaxNits;
    j["syncOffset"] = syncOffset;
    j["peakNits"] = peakNits;
    j["syncExcluded"] = syncExcluded;
    j["ditheringOff"] = ditheringOff;
    json::Json custom = json::Json::array();
    for (const auto& c : customControls) custom.push_back(c.toJson());
    j["customControls"] = std::move(custom);
    return j;
}

std::optional<DisplayProfile> DisplayProfile::fromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    DisplayProfile p = fresh();

    // A member that is absent (or null, as an absent optional is sometimes written)
    // keeps its missing value; a present one must read in full.
    auto present = [&](const char* key) -> const json::Json* {
        const auto* v = json::member(value, key);
        return (v && !v->is_null()) ? v : nullptr;
    };
    // This and the next two helpers return true for an absent key and false only for a present
    // value that does not read, so callers can chain them and reject on false.
    auto boolean = [&](const char* key, bool& out) {
        const auto* v = present(key);
        if (!v) return true;
        auto b = json::readBool(*v);
        if (!b) return false;
        out = *b;
        return true;
    };
    auto integer = [&](const char* key, std::int64_t& out) {
        const auto* v = present(key);
        if (!v) return true;
        auto i = json::readInteger<std::int64_t>(*v);
        if (!i) return false;
        out = *i;
        return true;
    };
    auto real = [&](const char* key, double& out) {
        const auto* v = present(key);
        if (!v) return true;
        auto d = json::readDouble(*v);
        if (!d) return false;
        out = *d;
        return true;
    };

    if (const auto* v = present("name")) {
        if (!v->is_string()) return std::nullopt;
        // Stored or imported: shown as text wherever it goes, never obeyed by a terminal.
        p.name = text::shownName(v->get<std::string>());
    }
    if (const auto* v = present("brightnessMethod")) {
        auto method = json::readEnum(*v, kBrightnessMethodNames);
        if (!method) return std::nullopt;
        p.brightnessMethod = *method;
    }
    if (!boolean("combinedBrightness", p.combinedBrightness) || !boolean("dimToBlack", p.dimToBlack))
        return std::nullopt;
    // Read through a local because the member is optional and the real helper writes to a plain
    // double.
    if (const auto* v = present("brightness")) {
        auto d = json::readDouble(*v);
        if (!d) return std::nullopt;
        p.brightness = *d;
    }
    if (const auto* v = present("picture")) {
        auto picture = PictureAdjustment::fromJson(*v);
        if (!picture) return std::nullopt;
        p.picture = *picture;
    }
    if (const auto* v = present("favoriteModes")) {
        if (!v->is_array()) return std::nullopt;
        p.favoriteModes.clear();
        for (const auto& item : *v) {
            auto r = DisplayResolution::fromJson(item);
            if (!r) return std::nullopt;
            p.favoriteModes.push_back(*r);
        }
    }
    if (const auto* v = present("panelControls")) {
        if (!v->is_array()) return std::nullopt;
        // The fresh profile already holds the default controls. Without clearing, a control the
        // user turned off would come back. An empty array therefore means no controls, while an
        // absent key means the defaults.
        p.panelControls.clear();
        for (const auto& item : *v) {
            auto c = json::readEnum(item, kDisplayPanelControlNames);
            // One unknown name rejects the whole profile, not just that entry.
            if (!c) return std::nullopt;
            p.panelControls.insert(*c);
        }
    }
    // Settings are not merged with the defaults: a "ddc" object holding only "enabled" fails, and
    // the profile with it.
    if (const auto* v = present("ddc")) {
        auto ddc = DDCSettings::fromJson(*v);
        if (!ddc) return std::nullopt;
        p.ddc = *ddc;
    }
    if (const auto* v = present("inputNames")) {
        // An even size ensures that i + 1 is a valid index in the loop below.
        if (!v->is_array() || v->size() % 2 != 0) return std::nullopt;
        p.inputNames.clear();
        for (std::size_t i = 0; i < v->size(); i += 2) {
            auto input = json::readInteger<std::uint16_t>((*v)[i]);
            auto text = json::readString((*v)[i + 1]);
            if (!input || !text) return std::nullopt;
            p.inputNames[*input] = std::move(*text);  // a repeated key keeps the later value
        }
    }
    if (const auto* v = present("ddcValues")) {
        if (!v->is_array() || v->size() % 2 != 0) return std::nullopt;
        p.ddcValues.clear();
        for (std::size_t i = 0; i < v->size(); i += 2) {
            auto code = json::readInteger<std::uint8_t>((*v)[i]);
            auto number = json::readInteger<std::uint16_t>((*v)[i + 1]);
            if (!code || !number) return std::nullopt;
            // With [16, 50, 16, 70] the later pair wins and 16 maps to 70.
            p.ddcValues[*code] = *number;
        }
    }
    // Members set before a failure do not matter, since p is dropped as a whole.
    if (!boolean("xdrBoost", p.xdrBoost) || !integer("xdrMaxNits", p.xdrMaxNits) ||
        !real("syncOffset", p.syncOffset) || !integer("peakNits", p.peakNits) ||
        !boolean("syncExcluded", p.syncExcluded) || !boolean("ditheringOff", p.ditheringOff))
        return std::nullopt;
    if (const auto* v = present("customControls")) {
        if (!v->is_array()) return std::nullopt;
        p.customControls.clear();
        for (const auto& item : *v) {
            auto c = CustomDDCControl::fromJson(item);
            if (!c) return std::nullopt;
            // Array order is kept, so the controls come back in the order they were written.
            p.customControls.push_back(std::move(*c));
        }
    }
    return p;
}

} // namespace vistrel
