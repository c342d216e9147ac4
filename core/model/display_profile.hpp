#pragma once
// Everything remembered about one display between launches, stored as one JSON
// document per display key. Every member is optional when read and takes the value
// of a fresh profile when missing, but a member that is present must decode in full,
// else the whole profile does not decode.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/model/display_modes.hpp"
#include "core/records/picture_adjustment.hpp"
#include "core/records/uuid.hpp"

namespace vistrel {

// Which controls a display's block in the menu-bar panel shows.
enum class DisplayPanelControl { brightness, volume, resolution, refreshRate, input, preset, hiDPI, notch, xdr, more };

inline constexpr json::NameTable<DisplayPanelControl, 10> kDisplayPanelControlNames{{
    {DisplayPanelControl::brightness, "brightness"},
    {DisplayPanelControl::volume, "volume"},
    {DisplayPanelControl::resolution, "resolution"},
    {DisplayPanelControl::refreshRate, "refreshRate"},
    {DisplayPanelControl::input, "input"},
    {DisplayPanelControl::preset, "preset"},
    {DisplayPanelControl::hiDPI, "hiDPI"},
    {DisplayPanelControl::notch, "notch"},
    {DisplayPanelControl::xdr, "xdr"},
    {DisplayPanelControl::more, "more"},
}};

inline constexpr std::array<DisplayPanelControl, 10> kAllDisplayPanelControls = {
    DisplayPanelControl::brightness, DisplayPanelControl::volume, DisplayPanelControl::resolution,
    DisplayPanelControl::refreshRate, DisplayPanelControl::input, DisplayPanelControl::preset,
    DisplayPanelControl::hiDPI, DisplayPanelControl::notch, DisplayPanelControl::xdr, DisplayPanelControl::more,
};

std::string_view rawValue(DisplayPanelControl control);
// Exact, case-sensitive; any other text gives nothing.
std::optional<DisplayPanelControl> displayPanelControlFromRaw(std::string_view text);
// brightness, volume, resolution, hiDPI, notch, xdr, more.
std::set<DisplayPanelControl> defaultPanelControls();

// DDC/CI switch and timing for one display. Decoding needs all seven members.
struct DDCSettings {
    bool enabled = true;
    std::int64_t writeDelay = 10;   // ms before each write and each read request
    std::int64_t readDelay = 50;    // ms between a read request and its reply
    std::int64_t writeCount = 2;    // times each value is sent
    std::int64_t readRetries = 4;   // times a failed read is repeated
    bool ignoreReadChecksum = false;
    bool lgInputCode = false;       // switch inputs with VCP 0xF4 instead of 0x60

    friend bool operator==(const DDCSettings&, const DDCSettings&) = default;
    static DDCSettings defaults() { return DDCSettings{}; }

    json::Json toJson() const;
    static std::optional<DDCSettings> fromJson(const json::Json& value);
};

// A DDC/CI control the user added. Decoding needs all five members.
struct CustomDDCControl {
    Uuid id;
    std::string name;
    std::uint8_t code = 0;
    std::uint16_t maximum = 0;
    std::uint16_t value = 0;

    friend bool operator==(const CustomDDCControl&, const CustomDDCControl&) = default;

    json::Json toJson() const;
    static std::optional<CustomDDCControl> fromJson(const json::Json& value);

    // A VCP code typed by the user: "0x" + hexadecimal or decimal, 0-255, surrounding
    // horizontal white space and letter case ignored. Nothing for anything else.
    static std::optional<std::uint8_t> codeFrom(std::string_view text);
};

struct DisplayProfile {
    std::optional<std::string> name;
    BrightnessMethod brightnessMethod = BrightnessMethod::automatic;
    bool combinedBrightness = true;
    bool dimToBlack = false;
    std::optional<double> brightness;
    PictureAdjustment picture = PictureAdjustment::neutral();
    std::vector<DisplayResolution> favoriteModes;
    std::set<DisplayPanelControl> panelControls = defaultPanelControls();
    DDCSettings ddc = DDCSettings::defaults();
    std::map<std::uint16_t, std::string> inputNames;
    std::map<std::uint8_t, std::uint16_t> ddcValues;
    bool xdrBoost = false;
    std::int64_t xdrMaxNits = 1200;
    double syncOffset = 0;
    std::int64_t peakNits = 300;
    bool syncExcluded = false;
    bool ditheringOff = false;
    std::vector<CustomDDCControl> customControls;

    friend bool operator==(const DisplayProfile&, const DisplayProfile&) = default;

    // The profile of a display nothing is stored for (every member at its missing value).
    static DisplayProfile fresh() { return DisplayProfile{}; }

    // `name` and `brightness` only when present; the sixteen others always. The two
    // integer-keyed maps are flat arrays alternating key and value.
    json::Json toJson() const;
    static std::optional<DisplayProfile> fromJson(const json::Json& value);
};

} // namespace vistrel
