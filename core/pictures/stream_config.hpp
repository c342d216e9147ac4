#pragma once
// One stored picture: a live view of a display or of an application window, shown in a
// floating window or across a whole display, with crop, rotation, flips, scaling and colour
// filters. Plain values; the JSON form below is the only stored form (table stream_config
// and the settings archive), so its shape never changes: the tagged cases are written as
// {"display": {"_0": key}} and {"floatingWindow": {}}.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/common/geometry.hpp"
#include "core/common/json.hpp"
#include "core/records/uuid.hpp"

namespace vistrel {

// A rectangle in fractions of its source; origin top-left, y downward.
struct UnitRect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 1;
    double y1 = 1;

    static constexpr UnitRect whole() { return {0, 0, 1, 1}; }
    // A selection on a screen whose frame has `frame` size, given with a bottom-left origin
    // (the area picker's coordinates). Each side is clamped to 0...1; a NaN becomes 0; a
    // frame side below 1 counts as 1. Not checked for usability.
    static UnitRect fromSelection(Rect selection, Size frame);

    bool operator==(const UnitRect&) const = default;
};

struct StreamFilters {
    bool monochrome = false;
    bool invert = false;
    double saturation = 1;
    double hue = 0;     // degrees
    double blur = 0;    // radius
    double sharpen = 0; // luminance sharpness
    std::optional<std::string> lutPath;

    // Every field at its neutral value; any lutPath (the empty text too) is not neutral.
    bool isNeutral() const;
    bool operator==(const StreamFilters&) const = default;
};

struct StreamConfig {
    // What is shown.
    struct DisplaySource {
        std::string key;
        bool operator==(const DisplaySource&) const = default;
    };
    struct WindowSource {
        std::string bundleID; // on X11 the WM_CLASS class of the window's application
        std::string title;    // the window to prefer; may be empty
        bool operator==(const WindowSource&) const = default;
    };
    using Source = std::variant<DisplaySource, WindowSource>;

    // Where it is shown.
    struct DisplayTarget {
        std::string key;
        bool operator==(const DisplayTarget&) const = default;
    };
    struct FloatingWindow {
        bool operator==(const FloatingWindow&) const = default;
    };
    using Target = std::variant<DisplayTarget, FloatingWindow>;

    enum class Scaling { fit, fill, stretch };

    static constexpr std::array<int, 7> allowedFrameRates{5, 10, 15, 24, 30, 60, 120};

    Uuid id;
    std::string name;
    Source source = DisplaySource{};
    Target target = FloatingWindow{};
    UnitRect crop = UnitRect::whole();
    int rotation = 0; // degrees clockwise
    bool flipHorizontal = false;
    bool flipVertical = false;
    Scaling scaling = Scaling::fit;
    int framesPerSecond = 30;
    bool showsCursor = true;
    bool clickThrough = false;
    StreamFilters filters;
    bool hdr = false;
    bool hidesPointerOnTarget = false;

    // A new picture with the defaults of a fresh one (floating window, whole crop,
    // 30 frames per second, pointer shown, neutral filters).
    static StreamConfig makeNew(Uuid id, std::string name, Source source);

    // The rule every edit must pass: not a display shown on itself unfiltered, a name that
    // is not blank, a usable crop, a quarter-turn rotation, an allowed frame rate.
    bool isValid() const;
    static bool isAllowedFrameRate(int fps);

    // The row key: the identifier's upper-case text.
    std::string key() const;

    bool operator==(const StreamConfig&) const = default;

    json::Json toJson() const;
    // Throws StreamConfigError on a malformed document (no validity test runs).
    static StreamConfig fromJsonOrThrow(const json::Json& value);
    // Nothing on a malformed document (the store skips such rows).
    static std::optional<StreamConfig> fromJson(const json::Json& value);
};

class StreamConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr json::NameTable<StreamConfig::Scaling, 3> kStreamScalingNames{{
    {StreamConfig::Scaling::fit, "fit"},
    {StreamConfig::Scaling::fill, "fill"},
    {StreamConfig::Scaling::stretch, "stretch"},
}};

// The display key of a display source or target; nothing for the other case.
const std::string* displayKey(const StreamConfig::Source& source);
const std::string* displayKey(const StreamConfig::Target& target);

// A name with white space and line breaks trimmed from both ends: a record whose name
// trims to nothing is refused.
std::string_view trimmedName(std::string_view name);

json::Json toJson(const UnitRect& rect);
json::Json toJson(const StreamFilters& filters);
json::Json toJson(const StreamConfig::Source& source);
json::Json toJson(const StreamConfig::Target& target);
// These throw StreamConfigError.
UnitRect unitRectFromJson(const json::Json& value);
StreamFilters streamFiltersFromJson(const json::Json& value);
StreamConfig::Source streamSourceFromJson(const json::Json& value);
StreamConfig::Target streamTargetFromJson(const json::Json& value);

} // namespace vistrel
