/*
 * Maps the brightness choices to their stored names, separates dimming and boost from the rest of
 * the picture settings, and converts a picture to and from JSON. The name lookups in both
 * directions share one table per enum. The two picture helpers work on copies and build on neutral
 * and isNeutral, so the neutral values come from the field initialisers in the header.
 */
#include "core/records/picture_adjustment.hpp"

namespace vistrel {

std::string_view rawValue(BrightnessMethod method) { return json::nameOf(method, kBrightnessMethodNames); }

std::string_view rawValue(BrightnessSyncSource source) { return json::nameOf(source, kBrightnessSyncSourceNames); }

std::optional<BrightnessMethod> brightnessMethodFromRaw(std::string_view text) {
    return json::fromName(text, kBrightnessMethodNames);
}

std::optional<BrightnessSyncSource> brightnessSyncSourceFromRaw(std::string_view text) {
    return json::fromName(text, kBrightnessSyncSourceNames);
}

// Starts from neutral and copies two fields back, so a field added later is reset without a change
// here.
PictureAdjustment PictureAdjustment::withoutPictureChanges() const {
    PictureAdjustment copy = neutral();
    copy.brightness = brightness;
    copy.boost = boost;
    return copy;
}

bool PictureAdjustment::pictureIsNeutral() const {
    PictureAdjustment p = *this;
    // These two values must match the neutral brightness and boost, or the comparison below would
    // always fail. With them masked, brightness 0.4 and boost 1.5 still give true, while contrast
    // 0.1 gives false.
    p.brightness = 1;
    p.boost = 1;
    return p.isNeutral();
}

json::Json PictureAdjustment::toJson() const {
    return json::Json{
        {"brightness", brightness}, {"contrast", contrast},   {"gamma", gamma},
        {"redGain", redGain},       {"greenGain", greenGain}, {"blueGain", blueGain},
        {"temperature", temperature}, {"invert", invert},     {"quantization", quantization},
        {"boost", boost},
    };
}

std::optional<PictureAdjustment> PictureAdjustment::fromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    PictureAdjustment p;
    // The pointers lead into p, so the loop fills the record directly; a failure returns nothing
    // and discards the partly filled p. invert and quantization have other types and are read
    // separately below.
    const std::pair<const char*, double*> doubles[] = {
        {"brightness", &p.brightness}, {"contrast", &p.contrast},   {"gamma", &p.gamma},
        {"redGain", &p.redGain},       {"greenGain", &p.greenGain}, {"blueGain", &p.blueGain},
        {"temperature", &p.temperature}, {"boost", &p.boost},
    };
    for (const auto& [name, field] : doubles) {
        const json::Json* m = json::member(value, name);
        if (!m) return std::nullopt;
        auto d = json::readDouble(*m);
        if (!d) return std::nullopt;
        *field = *d;
    }
    const json::Json* invert = json::member(value, "invert");
    if (!invert) return std::nullopt;
    auto b = json::readBool(*invert);
    if (!b) return std::nullopt;
    p.invert = *b;
    const json::Json* quantization = json::member(value, "quantization");
    if (!quantization) return std::nullopt;
    auto q = json::readInteger<std::int64_t>(*quantization);
    if (!q) return std::nullopt;
    p.quantization = *q;
    return p;
}

} // namespace vistrel
