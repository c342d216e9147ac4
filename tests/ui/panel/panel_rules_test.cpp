// The rules of a display's block in the menu-bar panel, as tables: which quick switches
// show, when the more menu has anything in it, when the picture button shows a running
// picture, and the items of the resolution, refresh-rate and input menus.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ui/panel/panel_rules.hpp"

using namespace vistrel;

namespace {

using C = DisplayPanelControl;

// Builds one display mode with sizes in points; the pixel size follows from the flag. With hiDPI
// set, 1440 × 900 becomes 2880 × 1800 pixels, otherwise both sizes are equal. Two modes of the
// same size that differ only in this flag are what the tables below call HiDPI twins.
DisplayModeInfo mode(std::int64_t number, std::int64_t w, std::int64_t h, double rate, bool hiDPI = false) {
    DisplayModeInfo m;
    m.number = number;
    m.width = w;
    m.height = h;
    m.pixelWidth = hiDPI ? 2 * w : w;
    m.pixelHeight = hiDPI ? 2 * h : h;
    m.refreshRate = rate;
    m.isHiDPI = hiDPI;
    return m;
}

// A laptop panel: 1440 × 900 with a HiDPI twin, and a notch pair at 1512 × 982 / 945.
const std::vector<DisplayModeInfo> kPanel = {
    mode(1, 1440, 900, 60, true), mode(2, 1440, 900, 60), mode(3, 1512, 982, 60, true), mode(4, 1512, 945, 60, true),
    mode(5, 1280, 800, 60, true), mode(6, 1512, 982, 60),
};
// A monitor without HiDPI or notch twins.
const std::vector<DisplayModeInfo> kMonitor = {mode(11, 2560, 1440, 60), mode(12, 1920, 1080, 60),
                                               mode(13, 1920, 1080, 59.94), mode(14, 1920, 1080, 50)};

// Only the backlight flag varies between the cases; the id and key are fixed, so a differing
// result comes from that flag or from the other arguments.
DisplayInfo display(bool backlight) {
    DisplayInfo d;
    d.id = 1;
    d.key = "k";
    d.hasAppleBrightness = backlight;
    return d;
}

const std::set<C> kAll = {C::hiDPI, C::notch, C::xdr};

} // namespace

// Each row gives the picked controls, the current mode, the mode list, the backlight flag and the
// screen's headroom. The expected value is a vector although the picks are a set, so the order of
// the switches is checked as well as their presence.
TEST(PanelRules, QuickSwitchesFollowThePickAndWhatTheDisplayHas) {
    struct Case {
        const char* what;
        std::set<C> controls;
        std::optional<DisplayModeInfo> current;
        const std::vector<DisplayModeInfo>* modes;
        bool backlight;
        std::optional<double> headroom;
        std::vector<C> expected;
    };
    // kPanel[2] is 1512 × 982 HiDPI, with a plain twin in mode 6 and a 945-high notch twin in mode
    // 4. kPanel[0] is 1440 × 900 HiDPI and has only the plain twin. 1.5 is exact in binary, so
    // that row really tests equality at the limit.
    const std::vector<Case> cases = {
        {"everything offered, in order", kAll, kPanel[2], &kPanel, true, 3.2, {C::hiDPI, C::notch, C::xdr}},
        {"HiDPI twin but no notch twin", kAll, kPanel[0], &kPanel, false, std::nullopt, {C::hiDPI}},
        {"nothing picked", {}, kPanel[2], &kPanel, true, 3.2, {}},
        {"only HiDPI picked, no current mode: nothing", {C::hiDPI}, std::nullopt, &kPanel, true, 3.2, {}},
        {"no HiDPI twin of the current size", {C::hiDPI}, kMonitor[0], &kMonitor, false, std::nullopt, {}},
        {"a headroom of exactly 1.5 is not enough", {C::xdr}, kPanel[0], &kPanel, true, 1.5, {}},
        {"just above 1.5", {C::xdr}, kPanel[0], &kPanel, true, 1.5001, {C::xdr}},
        {"no backlight: never XDR, whatever the screen says", {C::xdr}, kPanel[0], &kPanel, false, 3.2, {}},
        {"no screen headroom", {C::xdr}, kPanel[0], &kPanel, true, std::nullopt, {}},
        {"XDR needs no current mode", {C::xdr, C::hiDPI}, std::nullopt, &kPanel, true, 2.0, {C::xdr}},
    };
    // EXPECT lets the loop go on after a failure, and the row's text then tells which case failed.
    for (const Case& c : cases) {
        EXPECT_EQ(quickSwitches(display(c.backlight), c.controls, c.current, *c.modes, c.headroom), c.expected) << c.what;
    }
}

TEST(PanelRules, MoreMenuAndRotation) {
    struct RotationCase {
        bool canRotate;
        DisplayKind kind;
        bool risky;
        bool expected;
    };
    // Rotation needs canRotate in every case; a built-in display also needs the risky flag, which
    // cannot make up for a missing canRotate.
    for (const auto& c : std::vector<RotationCase>{{true, DisplayKind::external, false, true},
                                                   {true, DisplayKind::builtIn, false, false},
                                                   {true, DisplayKind::builtIn, true, true},
                                                   {false, DisplayKind::external, true, false}}) {
        EXPECT_EQ(showsRotation(c.canRotate, c.kind, c.risky), c.expected)
            << c.canRotate << " " << int(c.kind) << " " << c.risky;
    }

    struct Case {
        const char* what;
        std::set<C> controls;
        bool rotation;
        std::size_t displays;
        bool mayBeSwitchedOff;
        bool expected;
    };
    // The more control must be picked first, as the first row shows with everything else in
    // favour. After that one reason is enough: rotation, more than one display, or permission to
    // switch off. The last three rows each set a single reason.
    const std::vector<Case> cases = {
        {"not picked", {C::brightness}, true, 3, true, false},
        {"one display, refused, no rotation: empty, so none", {C::more}, false, 1, false, false},
        {"rotation alone", {C::more}, true, 1, false, true},
        {"a second display alone", {C::more}, false, 2, false, true},
        {"switching off alone", {C::more}, false, 1, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasMoreMenu(c.controls, c.rotation, c.displays, c.mayBeSwitchedOff), c.expected) << c.what;
}

TEST(PanelRules, PictureButtonShowsARunningFloatingPictureOfThisDisplay) {
    std::uint8_t next = 0;
    // The counter is captured by reference, so each call puts a new first byte into the id, 1 to 5
    // here. The ids have to differ because the cases name running streams by id alone.
    auto config = [&next](const std::string& key, bool floating) {
        StreamConfig c;
        Uuid::Bytes bytes{};
        bytes[0] = ++next;
        c.id = Uuid::fromRandomBytes(bytes);
        c.source = StreamConfig::DisplaySource{key};
        if (floating) c.target = StreamConfig::FloatingWindow{};
        else c.target = StreamConfig::DisplayTarget{"other"};
        return c;
    };
    const StreamConfig first = config("k", true);
    const StreamConfig second = config("k", true);
    const StreamConfig onDisplay = config("k", false);
    const StreamConfig otherDisplay = config("x", true);
    StreamConfig window = config("k", true);
    // This stream keeps its floating target and carries the same string "k", so only the kind of
    // source sets it apart from a picture of the display.
    window.source = StreamConfig::WindowSource{"k", ""};
    // The vector holds copies, so the window's source has to be replaced before this line.
    const std::vector<StreamConfig> all = {first, second, onDisplay, otherDisplay, window};

    struct Case {
        const char* what;
        std::set<Uuid> running;
        bool expected;
    };
    // Two stored streams fit display "k", and the second row runs only the later one, so a search
    // that stopped at the first fitting stream would fail.
    const std::vector<Case> cases = {
        {"nothing runs", {}, false},
        {"only the second of two stored ones runs", {second.id}, true},
        {"a picture shown across another display", {onDisplay.id}, false},
        {"a picture of another display", {otherDisplay.id}, false},
        {"a window's picture", {window.id}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(showsPicture("k", all, c.running), c.expected) << c.what;
    // A running id with no stored stream behind it does not count.
    EXPECT_FALSE(showsPicture("k", {}, {first.id}));
}

TEST(PanelRules, ResolutionItemsAreTheFavouritesElseTheSliderSizes) {
    // Favourites in stored order, HiDPI marked; only the exact size and flag is checked.
    const std::vector<DisplayResolution> favorites = {{1280, 800, true}, {1440, 900, false}, {1440, 900, true}};
    // The current mode is 1440 × 900 HiDPI. The second favourite has the same size but not the
    // flag, so it stays unchecked and only the third is checked.
    const auto items = resolutionMenuItems(favorites, kPanel[0], kPanel);
    // ASSERT ends the test on a wrong count, before the indexing below could read past the end.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (ResolutionMenuItem{{1280, 800, true}, "1280 × 800 HiDPI", false}));
    EXPECT_EQ(items[1], (ResolutionMenuItem{{1440, 900, false}, "1440 × 900", false}));
    EXPECT_EQ(items[2], (ResolutionMenuItem{{1440, 900, true}, "1440 × 900 HiDPI", true}));

    // No favourites: the current shape's sizes with its flag, smallest first.
    const auto slider = resolutionMenuItems({}, kMonitor[1], kMonitor);
    // The three 1920 × 1080 modes differ only in rate and collapse into one item; 2560 × 1440 has
    // the same 16:9 shape, which gives two items.
    ASSERT_EQ(slider.size(), 2u);
    EXPECT_EQ(slider[0].text, "1920 × 1080");
    EXPECT_TRUE(slider[0].checked);
    EXPECT_EQ(slider[1].text, "2560 × 1440");
    // Without a current mode the menu is empty even when favourites are stored.
    EXPECT_TRUE(resolutionMenuItems(favorites, std::nullopt, kPanel).empty());
}

TEST(PanelRules, RateItemsAreWholeAndDistinctAndInputsUseTheProfilesNames) {
    // 60 and 59.94 are both 60.
    EXPECT_EQ(rateMenuItems(kMonitor[1], kMonitor), (std::vector<std::int64_t>{60, 50}));
    // Only rates of the current size count: 2560 × 1440 has a single mode at 60, and the 50 of the
    // smaller size must not appear.
    EXPECT_EQ(rateMenuItems(kMonitor[0], kMonitor), (std::vector<std::int64_t>{60}));
    EXPECT_TRUE(rateMenuItems(std::nullopt, kMonitor).empty());
    // A rate that is not a number must not stop anything.
    const std::vector<DisplayModeInfo> odd = {mode(1, 800, 600, std::numeric_limits<double>::quiet_NaN()),
                                              mode(2, 800, 600, 75)};
    // Only the count is checked: the NaN mode still yields an item beside 75, but its value is
    // left open, since converting NaN to an integer is undefined in C++.
    EXPECT_EQ(rateMenuItems(odd[1], odd).size(), 2u);

    // A profile name replaces the standard name in place, so 17 turns the third entry into
    // "Console". 19 is not among the offered inputs, and its name adds no entry.
    const auto inputs = inputMenuItems({{17, "Console"}, {19, "Never offered"}});
    std::vector<std::string> names;
    for (const auto& [value, name] : inputs) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"DisplayPort 1", "DisplayPort 2", "Console", "HDMI 2", "USB-C"}));
    // The value has to stay paired with its name, here 27 with "USB-C", as the comparison above
    // looks at names only.
    EXPECT_EQ(inputs[4].first, 27);
}
