// The plain functions behind the display page and the sidebar: which sections a display
// gets, the texts of the rows, the resolution list and slider, the brightness bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/display/display_page_model.hpp"
#include "ui/common/section_style.hpp"
#include "ui/shell/sidebar_model.hpp"

using namespace vistrel;

namespace {

// Calls the free functions of the display page and the sidebar with values made by hand and
// compares the results, so no window or application object is needed. displayOf() and mode() build
// the inputs, and kModes is the mode list that several tests share and partly address by position.
// The cases concentrate on the edges: rounding at halves, exact limits, missing values, and
// numbers that are NaN, infinite or far too large. The sidebar test at the end covers which page
// is shown when the stored one cannot be.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets only what the tested functions are given to decide on; the other fields keep their
// defaults.
DisplayInfo displayOf(DisplayKind kind, bool backlight = false) {
    DisplayInfo d;
    d.kind = kind;
    d.hasAppleBrightness = backlight;
    return d;
}

// The size is in points. HiDPI doubles the pixels, so 1280 × 720 HiDPI has 2560 × 1440 pixels.
DisplayModeInfo mode(std::int64_t number, std::int64_t w, std::int64_t h, double rate, bool hidpi = false,
                     bool native = false) {
    DisplayModeInfo m;
    m.number = number;
    m.width = w;
    m.height = h;
    m.pixelWidth = hidpi ? w * 2 : w;
    m.pixelHeight = hidpi ? h * 2 : h;
    m.refreshRate = rate;
    m.isHiDPI = hidpi;
    m.isNative = native;
    return m;
}

// Tests refer to these by position, where the mode number is the position plus one, so new modes
// belong at the end and may still change expected lists. Modes 2 and 3 differ only in their rate,
// modes 4 and 6 only in HiDPI. Mode 1 is the native one.
const std::vector<DisplayModeInfo> kModes = {
    mode(1, 2560, 1440, 60, false, true), mode(2, 1920, 1080, 60), mode(3, 1920, 1080, 59.94),
    mode(4, 1280, 720, 60),                mode(5, 1280, 1024, 60), mode(6, 1280, 720, 60, true),
    mode(7, 1680, 1050, 60),
};

} // namespace

TEST(DisplayPageModel, SectionsFollowTheKindTheDisplayCountAndTheHeadroom) {
    struct Case {
        DisplayKind kind;
        std::size_t count;
        bool backlight;
        std::optional<double> headroom;
        PageSections expected;
    };
    // In the expected flags the first is extended brightness, the fourth DDC and the last
    // Connection. Connection shows for more than one display, or for a built-in one even when it
    // is alone.
    const Case cases[] = {
        // A lone external display: no Connection.
        {DisplayKind::external, 1, false, std::nullopt, {false, true, true, true, false}},
        // A lone built-in display: Connection, no DDC.
        {DisplayKind::builtIn, 1, true, std::nullopt, {false, true, true, false, true}},
        {DisplayKind::tv, 2, false, std::nullopt, {false, true, true, true, true}},
        {DisplayKind::sidecar, 2, false, std::nullopt, {false, false, false, false, true}},
        {DisplayKind::airPlay, 1, false, std::nullopt, {false, false, false, false, false}},
        {DisplayKind::virtualDisplay, 3, false, std::nullopt, {false, false, false, false, true}},
        // Extended brightness: above 1.5 only, and only with a working backlight.
        {DisplayKind::builtIn, 1, true, 1.5, {false, true, true, false, true}},
        {DisplayKind::builtIn, 1, true, 1.51, {true, true, true, false, true}},
        {DisplayKind::builtIn, 1, false, 4.0, {false, true, true, false, true}},
        {DisplayKind::builtIn, 1, true, kNaN, {false, true, true, false, true}},
    };
    for (const Case& c : cases) {
        // The -1 stands for "no headroom known" in the failure message and is not passed to the
        // function.
        EXPECT_EQ(pageSections(displayOf(c.kind, c.backlight), c.count, c.headroom), c.expected)
            << rawValue(c.kind) << " count " << c.count << " headroom " << c.headroom.value_or(-1);
    }
    // The four flags are presets, HDR, profiles and dithering, in that order. The last two are set
    // here and still do not count for this kind, while one of them is enough for the external and
    // built-in displays below.
    EXPECT_FALSE(colorSectionShows(DisplayKind::sidecar, false, false, true, true)) << "no profiles for a tablet";
    EXPECT_TRUE(colorSectionShows(DisplayKind::airPlay, true, false, false, false));
    EXPECT_TRUE(colorSectionShows(DisplayKind::virtualDisplay, false, true, false, false));
    EXPECT_TRUE(colorSectionShows(DisplayKind::external, false, false, true, false));
    EXPECT_TRUE(colorSectionShows(DisplayKind::builtIn, false, false, false, true));
    // On X11: no presets, HDR, profiles or dithering: nothing the section could change.
    EXPECT_FALSE(colorSectionShows(DisplayKind::external, false, false, false, false));
}

TEST(DisplayPageModel, OverviewTextsAndTheStoredName) {
    DisplayModeInfo m = mode(1, 1512, 982, 120, true);
    EXPECT_EQ(nowText(m), "1512 × 982 HiDPI, 120 Hz");
    m = mode(1, 1920, 1080, 59.94);
    EXPECT_EQ(nowText(m), "1920 × 1080, 60 Hz");
    m.refreshRate = 74.5;
    EXPECT_EQ(nowText(m), "1920 × 1080, 75 Hz") << "halves away from zero";
    // 1e300 is finite but far beyond what an integer holds. For such a rate, as for NaN and
    // infinity, the text leaves the rate out.
    for (double rate : {kNaN, kInf, 1e300}) {
        m.refreshRate = rate;
        EXPECT_EQ(nowText(m), "1920 × 1080") << rate;
    }

    struct Case {
        const char* typed;
        std::optional<std::string> stored;
    };
    // No value means that the display keeps its system name. " VT2720 Pro " is that name once
    // trimmed, so nothing is stored. With two spaces inside it is a different text and is stored
    // as typed.
    const Case cases[] = {
        {"  Desk  ", "Desk"}, {"\tDesk\n", "Desk"}, {"   ", std::nullopt},
        {"", std::nullopt},   {" VT2720 Pro ", std::nullopt}, {"VT2720  Pro", "VT2720  Pro"},
    };
    for (const Case& c : cases) EXPECT_EQ(storedName(c.typed, "VT2720 Pro"), c.stored) << "'" << c.typed << "'";
}

TEST(DisplayPageModel, BrightnessBoundAndLabel) {
    const DisplayInfo panel = displayOf(DisplayKind::builtIn, true);
    // The bound of 2.0 takes three things together: a backlight, a headroom above 1.5 and the
    // boost switched on. Each line below takes one of them away.
    EXPECT_EQ(brightnessUpperBound(panel, 1.6, true), 2.0);
    EXPECT_EQ(brightnessUpperBound(panel, 1.5, true), 1.0) << "exactly 1.5 does not qualify";
    EXPECT_EQ(brightnessUpperBound(panel, 1.6, false), 1.0) << "boost off";
    EXPECT_EQ(brightnessUpperBound(panel, std::nullopt, true), 1.0) << "no screen";
    EXPECT_EQ(brightnessUpperBound(displayOf(DisplayKind::external), 3.0, true), 1.0) << "no backlight";

    // 0.555 is 55.5 percent and rounds up to 56.
    EXPECT_EQ(brightnessLabel(0.555, std::nullopt, false, false, std::nullopt), "56%");
    EXPECT_EQ(brightnessLabel(1.7, std::nullopt, false, false, std::nullopt), "100%");
    // A measured brightness goes before the percentage: 1234.5 rounds up to 1235 nits, although
    // the value 1.7 alone would read 100%.
    EXPECT_EQ(brightnessLabel(1.7, 1234.5, false, true, std::nullopt), "1235 nits");
    EXPECT_EQ(brightnessLabel(0.5, std::nullopt, true, false, 312.4), "312 nits") << "built-in panel";
    EXPECT_EQ(brightnessLabel(0.5, std::nullopt, true, true, 312.4), "50%") << "while extra brightness runs";
    EXPECT_EQ(brightnessLabel(0.5, std::nullopt, true, false, std::nullopt), "50%") << "panel unreadable";
    // NaN is turned into 0 before it becomes a number in the text.
    EXPECT_EQ(brightnessLabel(kNaN, std::nullopt, false, false, kNaN), "0%");
}

TEST(DisplayPageModel, ListedResolutionsFavouritesAndSearch) {
    const std::vector<DisplayResolution> favorites = {{1280, 720, true}, {800, 600, false}};
    // With the full list off, the favourites come back unchanged. The search "1920" matches
    // neither of them, and no mode has 800 × 600.
    EXPECT_EQ(listedResolutions(kModes, favorites, false, "1920"), favorites)
        << "favourites as stored, also one the display lacks, and the search does not apply";

    // The label does not mention HiDPI, so an "h" is added; otherwise the two 1280 × 720 entries
    // would look the same.
    auto labels = [](const std::vector<DisplayResolution>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.label() + (r.isHiDPI ? " h" : ""));
        return out;
    };
    using Labels = std::vector<std::string>;
    // Seven modes give six entries, because 60 and 59.94 Hz at 1920 × 1080 are one resolution. The
    // order is by width, then height, larger first, with HiDPI before plain at the same size.
    const Labels all = {"2560 × 1440", "1920 × 1080", "1680 × 1050", "1280 × 1024", "1280 × 720 h", "1280 × 720"};
    struct Case {
        const char* search;
        Labels expected;
    };
    // The search looks at the text of the size, with or without the spaces around ×. A letter x
    // does not stand for ×, and the word HiDPI is not searched.
    const Case cases[] = {
        {"", all},
        {" \t ", all},
        {"1280", {"1280 × 1024", "1280 × 720 h", "1280 × 720"}},
        {"  1080 ", {"1920 × 1080"}},
        {"1280x", {}},
        {"1920 × 1080", {"1920 × 1080"}},
        {"1920×1080", {"1920 × 1080"}},
        {"×72", {"1280 × 720 h", "1280 × 720"}},
        {"hidpi", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(labels(listedResolutions(kModes, {}, true, c.search)), c.expected) << c.search;
    // With the full list on and no modes, the favourites do not fill the gap.
    EXPECT_TRUE(listedResolutions({}, favorites, true, "").empty());
}

TEST(DisplayPageModel, ResolutionSliderStopsAndTheModeUseTakes) {
    // From 2560 × 1440 the stops are the plain modes of the same shape: 1280 × 720, 1920 × 1080
    // and 2560 × 1440. The current one is the last, so the slider rests at 2. 1680 × 1050 is 16:10
    // and drops out.
    const auto stops = sliderStops(kModes[0], kModes);
    ASSERT_TRUE(stops);
    ASSERT_EQ(stops->stops.size(), 3u) << "16:9 without HiDPI, smallest first";
    EXPECT_EQ(stops->stops[0], (DisplayResolution{1280, 720, false}));
    EXPECT_EQ(stops->resting, 2u);
    EXPECT_FALSE(sliderStops(kModes[4], kModes)) << "1280 × 1024 has no shape-mates";
    EXPECT_FALSE(sliderStops(kModes[5], kModes)) << "one HiDPI stop";

    // A slider position is rounded to the nearest stop, with 1.5 going up to 2, and then kept
    // within 0 to 2. NaN gives 0, and so does a slider without stops.
    EXPECT_EQ(stopIndex(1.5, 3), 2u);
    EXPECT_EQ(stopIndex(-4, 3), 0u);
    EXPECT_EQ(stopIndex(99, 3), 2u);
    EXPECT_EQ(stopIndex(kNaN, 3), 0u);
    EXPECT_EQ(stopIndex(1, 0), 0u);

    // Near the current rate, or 60 Hz without a current mode.
    auto at59 = kModes[2];
    // Modes 2 and 3 share this resolution. A current rate of 59.94 picks mode 3, while without a
    // current mode 60 Hz picks mode 2. A NaN rate is treated like no current mode.
    EXPECT_EQ(modeToUse({1920, 1080, false}, at59, kModes)->number, 3);
    EXPECT_EQ(modeToUse({1920, 1080, false}, std::nullopt, kModes)->number, 2);
    at59.refreshRate = kNaN;
    EXPECT_EQ(modeToUse({1920, 1080, false}, at59, kModes)->number, 2);
    EXPECT_FALSE(modeToUse({800, 600, false}, std::nullopt, kModes));

    // Text size: a 1920-point display 600 mm wide has 3.2 points per mm; this one is 400 mm
    // wide, so 1280 points wide shows things as big.
    EXPECT_EQ(textSizeTarget(1920, 600, 400, kModes[0], kModes), (DisplayResolution{1280, 720, false}));
    // 3.2 points per mm times 800 mm is 2560, the width already in use, so there is nothing to
    // offer.
    EXPECT_FALSE(textSizeTarget(1920, 600, 800, kModes[0], kModes)) << "the current resolution already";
    EXPECT_FALSE(textSizeTarget(1920, 0, 400, kModes[0], kModes)) << "unknown size of the other";
    EXPECT_FALSE(textSizeTarget(1920, 600, 0, kModes[0], kModes)) << "unknown size of this one";
    EXPECT_FALSE(textSizeTarget(kNaN, 600, 400, kModes[0], kModes));
}

TEST(DisplayPageModel, InformationTexts) {
    DisplayIdentity id;
    id.vendor = 4660;
    id.product = 10;
    id.serial = 4242;
    // 4660 is 0x1234 and 10 is 0x000A. Both are padded to four hexadecimal digits, but a longer
    // product number such as 0x1A2B3 is shown in full. The EDID's maker letters replace the vendor
    // number when there is an EDID.
    EXPECT_EQ(makerAndModel(id, std::nullopt), "1234 000A");
    EDID edid;
    edid.manufacturer = "VTR";
    EXPECT_EQ(makerAndModel(id, edid), "VTR 000A");
    id.product = 0x1A2B3;
    EXPECT_EQ(makerAndModel(id, edid), "VTR 1A2B3");

    EXPECT_FALSE(madeText(id)) << "year 0";
    id.year = 2023;
    EXPECT_EQ(madeText(id), "2023") << "week 0";
    id.week = 12;
    EXPECT_EQ(madeText(id), "2023, week 12");

    // The diagonal of 600 × 340 mm is about 689.6 mm, and divided by 25.4 that is 27.15, shown as
    // 27.2 inches.
    EXPECT_EQ(sizeText(600, 340), "27.2″ (600 × 340 mm)");
    EXPECT_EQ(sizeText(302.4, 188.6), "14.0″ (302 × 189 mm)");
    EXPECT_FALSE(sizeText(0, 340));
    EXPECT_FALSE(sizeText(600, kNaN));
    EXPECT_FALSE(sizeText(kInf, 340));

    // The panel size comes from the mode marked native; the list below has none, so there is no
    // text.
    EXPECT_EQ(panelText(kModes), "2560 × 1440 px");
    EXPECT_FALSE(panelText(std::vector<DisplayModeInfo>{kModes[1]}));
    EXPECT_FALSE(peakText(edid));
    edid.maxLuminance = 599.5;
    EXPECT_EQ(peakText(edid), "600 nits");

    EXPECT_EQ(serialText(id), "4242");
    // A serial in letters and digits goes before the numeric one, which is still set.
    id.alphanumericSerial = "VTR27A0001";
    EXPECT_EQ(serialText(id), "VTR27A0001");

    EXPECT_EQ(edidFileName("VT2720 Pro"), "VT2720 Pro.edid.bin") << "spaces kept";
    EXPECT_EQ(edidFileName("../etc/passwd"), ".._etc_passwd.edid.bin");
    // The length is given because the text holds control characters. The line feed, 0x01 and 0x7F
    // each become one underscore.
    EXPECT_EQ(edidFileName(std::string("A\nB\x01\x7f", 5)), "A_B__.edid.bin");
    // Two dots alone name a directory, so the fixed name is used, as it is for an empty name.
    EXPECT_EQ(edidFileName(".."), "display.edid.bin");
    EXPECT_EQ(edidFileName(""), "display.edid.bin");
}

TEST(DisplayPageModel, TheFirstRunningDisplayProgramIsNamed) {
    EXPECT_FALSE(runningDisplayApp({"systemd", "bash", "Xorg"}));
    // The result is the program's name for people, not the process name: redshift-gtk gives
    // Redshift and clightd gives Clight.
    EXPECT_EQ(runningDisplayApp({"bash", "redshift-gtk", "gammastep"}), "Redshift") << "first in the list wins";
    EXPECT_EQ(runningDisplayApp({"clightd"}), "Clight");
    // Neither a capital letter nor a longer name with the same beginning matches.
    EXPECT_FALSE(runningDisplayApp({"Gammastep", "gammastep-indicator"})) << "exact names only";
}

TEST(SidebarModel, TheEffectiveSelectionFallsBackToTheMainDisplayWithoutWriting) {
    using Kind = SidebarSection::Kind;
    // Displays a and c have the same title, so only the key can tell them apart.
    const SidebarDisplay a{QStringLiteral("a"), QStringLiteral("A"), false, DisplayKind::external};
    const SidebarDisplay b{QStringLiteral("b"), QStringLiteral("B"), true, DisplayKind::builtIn};
    const SidebarDisplay c{QStringLiteral("c"), QStringLiteral("A"), false, DisplayKind::external};
    const auto display = [](const char* key) { return SidebarSection::display(QString::fromLatin1(key)); };
    struct Case {
        std::optional<SidebarSection> stored;
        std::vector<SidebarDisplay> displays;
        SidebarSection expected;
    };
    // A stored display that is present wins. Otherwise the main display is taken, then the first
    // in the list, and with no displays the arrangement page. Sections that are not displays stay
    // selected whatever the list holds.
    const Case cases[] = {
        {std::nullopt, {}, SidebarSection::of(Kind::arrangement)},
        {std::nullopt, {a, b}, display("b")},
        {std::nullopt, {a, c}, display("a")},                  // none is main: the first
        {display("c"), {a, b, c}, display("c")},               // same name, own key
        {display("gone"), {a, b}, display("b")},               // left: the main display's page
        {display("gone"), {}, SidebarSection::of(Kind::arrangement)},
        {SidebarSection::of(Kind::settings), {}, SidebarSection::of(Kind::settings)},
        {SidebarSection::of(Kind::automation), {a}, SidebarSection::of(Kind::automation)},
    };
    for (const Case& c : cases) {
        const SidebarSection got = effectiveSelection(c.stored, c.displays);
        EXPECT_EQ(got, c.expected) << (c.stored ? c.stored->displayKey.toStdString() : "none");
    }
    // Compares the characters of the two C strings; EXPECT_EQ would compare their addresses.
    EXPECT_STREQ(displayKindIconName(DisplayKind::builtIn), "computer-laptop");
    EXPECT_STREQ(sidebarIconName(Kind::settings), "preferences-system");
}
