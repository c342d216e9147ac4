// The diagnostic report on the sim machine, line for line.

#include "services/brightness/brightness_reading.hpp"
#include "services/tools/display_diagnostics.hpp"
#include "tests/services/tools/tools_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing_tools;
using Json = nlohmann::json;

namespace {

// What the brightness service tells, fixed here so the text is known.
class FixedBrightness final : public BrightnessReading {
public:
    // Goes by the display alone and does not ask whether DDC answers. That is why the third
    // display's expected block can read "brightness through ddc, value 0.5, DDC not found".
    BrightnessMethod method(const DisplayInfo& d) const override {
        return d.hasAppleBrightness ? BrightnessMethod::apple : BrightnessMethod::ddc;
    }
    double value(const DisplayInfo& d) const override { return d.hasAppleBrightness ? 0.7 : 0.5; }
    // The expected report turns this around: false here goes with "Colour table changes the
    // picture on this chip: true".
    bool gammaHasNoEffect() const override { return false; }
};

class DiagnosticsTest : public ToolsTest {
protected:
    // Dereferences the fixture's pointers, so they must be set by the time of the call; each test
    // here calls boot first.
    DisplayDiagnostics diagnostics() { return DisplayDiagnostics(*manager, *modes, *connection, brightness, *ddc); }

    FixedBrightness brightness;
};

// A std::string and not the bare macro, so that "Vistrel " + version() joins text; two literals
// cannot be added.
std::string version() { return VISTREL_VERSION; }

TEST_F(DiagnosticsTest, DefaultRigLineForLine) {
    // A copy of the rig, so the edit stays in this test. It is made before boot is given the rig.
    auto rig = os::sim::defaultRig();
    // What the system tells about the external monitor's link, with serial members that
    // must stay out of the report.
    rig.displays[1].connection = Json::parse(R"({
        "Transport": {"status": "connected", "dpms": "On", "enabled": "enabled"},
        "DisplayAttributes": {
            "ProductAttributes": {"ProductName": "VT2720 Pro", "SerialNumber": 10833, "AlphanumericSerialNumber": "VTR27A0001", "YearOfManufacture": 2023},
            "NativeFormatHorizontalPixels": 3840, "NativeFormatVerticalPixels": 2160,
            "MaxVerticalRate": 60.0, "SupportsHDRMode": true
        }})");
    boot(rig);
    // Compared as one string, so blank lines and the empty line at the end count. Vendor 5a92 is
    // the EDID's VTR at five bits a letter: V 22, T 20, R 18 give 22 × 1024 + 20 × 32 + 18 =
    // 23186, which is hex 5a92. The link members come out sorted by name, and neither serial
    // number shows.
    const std::string expected = "Vistrel " + version() + " on Linux 6.1.0-sim, Simulated Processor\n" +
        R"(Calls found: modes true, switch off true, DDC true, virtual displays true, night shift true, true tone true, light sensor true
Colour table changes the picture on this chip: true
DDC ports found: 1

== Built-in Display (builtIn, main)
   vendor 4596 product 1401 made 2024 week 1
   bounds 0,0 1440x900 rotation 0 mirrors nothing
   mode 1440x900 HiDPI 60.0 Hz, 8 bits, 6 modes in all, 5 sizes
   panel 2560x1600
   brightness through apple, value 0.7, DDC not found
   presets 3, active 0
   HDR modes true, can rotate false

== VT2720 Pro (external)
   vendor 5a92 product a0c4 made 2023 week 12
   bounds 1440,-540 2560x1440 rotation 0 mirrors nothing
   mode 2560x1440 plain 60.0 Hz, 8 bits, 6 modes in all, 4 sizes
   panel 3840x2160
   brightness through ddc, value 0.5, DDC found
   HDR modes true, can rotate true
   EDID VTR a0c4 v1.4, native 3840x2160, HDR10 true, peak 400 nits
   link dpms=On enabled=enabled status=connected
   product ProductName=VT2720 Pro YearOfManufacture=2023
   native format 3840x2160
   SupportsHDRMode 1
   MaxVerticalRate 60.0

== ZW24 Office (external)
   vendor 6af8 product 0b17 made 2021 week 40
   bounds -1920,0 1920x1080 rotation 0 mirrors nothing
   mode 1920x1080 plain 60.0 Hz, 8 bits, 4 modes in all, 3 sizes
   panel 1920x1080
   brightness through ddc, value 0.5, DDC not found
   HDR modes false, can rotate true

)";
    EXPECT_EQ(diagnostics().report(), expected);
}

TEST_F(DiagnosticsTest, SwitchedOffDisplaysCloseTheReport) {
    boot();
    ASSERT_TRUE(connection->disconnect(display(3), false));
    // The manager has to look again after the switch-off, before the report is made from its
    // displays.
    manager->refresh();
    const std::string report = diagnostics().report();
    // Searched with the "== " of a block heading, since the bare name still stands in the closing
    // line.
    EXPECT_EQ(report.find("== ZW24 Office"), std::string::npos) << "a switched-off display has no block";
    const std::string last = "\n\nSwitched off by Vistrel: ZW24 Office\n";
    // Without this a shorter report would wrap the unsigned subtraction below, and substr would
    // throw instead of the test failing plainly.
    ASSERT_GE(report.size(), last.size());
    EXPECT_EQ(report.substr(report.size() - last.size()), last);
}

// A rate as RandR works it out from the pixel clock is written as a display's settings show it.
TEST_F(DiagnosticsTest, RefreshRatesAreRoundedToTwoDecimals) {
    auto rig = os::sim::defaultRig();
    // Only the mode the display is running gets the long rate, as that is the one its "mode" line
    // shows.
    for (auto& mode : rig.displays[2].modes)
        if (mode.number == rig.displays[2].mode) mode.refreshRate = 60.01973982554262;
    boot(rig);
    const std::string report = diagnostics().report();
    EXPECT_NE(report.find("   mode 1920x1080 plain 60.02 Hz, 8 bits"), std::string::npos) << report;
    // The unrounded rate must not turn up anywhere else in the report either.
    EXPECT_EQ(report.find("60.0197"), std::string::npos);
}

TEST(DiagnosticsFormat, ConnectionLines) {
    struct Case {
        const char* entry;
        std::vector<std::string> lines;
    };
    // An empty Transport still gives a bare "link ", while an absent one gives no line. Members
    // with "serial" in their name are dropped in any letter case, which can leave "product "
    // alone. Half a native format gives nothing. Truth values are written 0 or 1, and the Supports
    // lines come before the rate although the entry names the rate first.
    const Case cases[] = {
        {"null", {}},
        {R"({})", {}},
        {R"({"Transport": {}})", {"link "}},
        {R"({"Transport": {"b": 2, "a": "x y"}, "DisplayAttributes": {}})", {"link a=x y b=2"}},
        {R"({"DisplayAttributes": {"ProductAttributes": {"SerialNumber": 1, "alphanumericSERIAL": "X"}}})", {"product "}},
        {R"({"DisplayAttributes": {"NativeFormatHorizontalPixels": 1920}})", {}},
        {R"({"DisplayAttributes": {"MinVerticalRate": 48, "SupportsVariableRefreshRate": true, "SupportsBT2020cYCC": false}})",
         {"SupportsBT2020cYCC 0", "SupportsVariableRefreshRate 1", "MinVerticalRate 48"}},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayDiagnostics::connectionLines(Json::parse(c.entry)), c.lines) << c.entry;
}

TEST(DiagnosticsFormat, RefreshRatesToTwoDecimals) {
    // Rounding comes first, then spare zeros go but one decimal stays: 74.9999 becomes 75.00 and
    // is written "75.0", while 143.99 keeps both digits.
    const std::pair<double, const char*> cases[] = {
        {60.01973982554262, "60.02"}, {59.94005994005994, "59.94"}, {60.0, "60.0"}, {143.99, "143.99"},
        {74.9999, "75.0"}, {23.976, "23.98"}, {0.0, "0.0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(DisplayDiagnostics::rate(value), text) << value;
}

TEST(DiagnosticsFormat, DoublesAlwaysHaveAFraction) {
    // Whole numbers keep ".0", and 0.1, which no double holds exactly, must still read "0.1"
    // without a tail of digits.
    const std::pair<double, const char*> cases[] = {
        {60.0, "60.0"}, {0.5, "0.5"}, {59.94, "59.94"}, {1.0, "1.0"}, {0.0, "0.0"}, {-2.0, "-2.0"}, {0.1, "0.1"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(DisplayDiagnostics::decimal(value), text);
}

} // namespace
