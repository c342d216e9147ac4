#pragma once
// The software picture settings of one display and the two brightness choices.
// The formulas that use these fields live with the gamma composition; this file
// only holds the values, their neutral form and their JSON.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/common/json.hpp"

namespace vistrel {

// How a display's brightness is changed.
enum class BrightnessMethod { automatic, apple, ddc, gamma, overlay };

// What the other displays' brightness follows.
enum class BrightnessSyncSource { off, builtIn, ambientLight };

// Case names, in case order (the order pickers show them in).
inline constexpr json::NameTable<BrightnessMethod, 5> kBrightnessMethodNames{{
    {BrightnessMethod::automatic, "automatic"},
    {BrightnessMethod::apple, "apple"},
    {BrightnessMethod::ddc, "ddc"},
    {BrightnessMethod::gamma, "gamma"},
    {BrightnessMethod::overlay, "overlay"},
}};

inline constexpr json::NameTable<BrightnessSyncSource, 3> kBrightnessSyncSourceNames{{
    {BrightnessSyncSource::off, "off"},
    {BrightnessSyncSource::builtIn, "builtIn"},
    {BrightnessSyncSource::ambientLight, "ambientLight"},
}};

// The stored text of a case.
std::string_view rawValue(BrightnessMethod method);
std::string_view rawValue(BrightnessSyncSource source);
// The case whose stored text equals `text` exactly (case-sensitive); nothing otherwise.
std::optional<BrightnessMethod> brightnessMethodFromRaw(std::string_view text);
std::optional<BrightnessSyncSource> brightnessSyncSourceFromRaw(std::string_view text);

struct PictureAdjustment {
    double brightness = 1;    // software brightness factor
    double contrast = 0;      // contrast change
    double gamma = 1;         // gamma exponent
    double redGain = 1;
    double greenGain = 1;
    double blueGain = 1;
    double temperature = 6500; // white point in kelvin
    bool invert = false;
    std::int64_t quantization = 0; // output levels to posterise to; 0 is off
    double boost = 1;          // extended-brightness factor

    // Field-wise; a NaN field never equals anything.
    bool operator==(const PictureAdjustment&) const = default;

    // (1, 0, 1, 1, 1, 1, 6500, false, 0, 1): the picture of a new display.
    static PictureAdjustment neutral() { return PictureAdjustment{}; }

    // All ten fields exactly neutral.
    bool isNeutral() const { return *this == neutral(); }

    // Every field back to neutral except brightness and boost, so resetting the picture
    // keeps software dimming and extended brightness.
    PictureAdjustment withoutPictureChanges() const;
    // Every field exactly neutral except brightness and boost, whatever they hold: nothing
    // for a reset to undo, and no colour table needed beyond dimming and boost (which the
    // gamma controller fills in itself).
    bool pictureIsNeutral() const;

    // All ten members. A non-finite field stays non-finite here; json::dump refuses it.
    json::Json toJson() const;
    // Needs all ten members with their types (numbers finite, quantization integral);
    // nothing otherwise. Unknown members are ignored.
    static std::optional<PictureAdjustment> fromJson(const json::Json& value);
};

} // namespace vistrel
