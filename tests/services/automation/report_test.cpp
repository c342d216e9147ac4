// The `get` report is written straight into its text. It must stay byte for byte what the
// document built with nlohmann and dumped (indent 2, keys sorted, invalid UTF-8 replaced)
// gave: scripts compare it. The reference below is that earlier way, kept as the oracle.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/common/json.hpp"
#include "core/common/text.hpp"
#include "services/automation/automation_router.hpp"
#include "tests/services/automation/fake_environment.hpp"

using namespace vistrel;
using vistrel::testing::FakeEnvironment;
using vistrel::testing::mode;

namespace {

// Gives nothing for a value that can't become a 64-bit integer, and the caller then leaves the key
// out. The bound sits just under 2^63 (about 9.22e18) because casting a double past the range is
// undefined. 59.94 gives 60, 1e300 gives nothing.
std::optional<std::int64_t> referenceRounded(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value);
    if (r < -9.2e18 || r > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

std::string safe(const std::string& text) { return text::replacingInvalidUtf8(text); }

// Builds one display's object. A key whose service or value is missing is left out, never written
// as null. `all` is the environment's whole list, so a mirrored display is found even when it
// isn't among those reported.
json::Json referenceDisplay(AutomationEnvironment& env, const AutomationDisplay& d,
                            const std::vector<AutomationDisplay>& all) {
    json::Json o = json::Json::object();
    o["name"] = safe(d.shownName());
    o["key"] = safe(d.key);
    o["kind"] = std::string(rawValue(d.kind));
    o["main"] = d.isMain;
    o["rotation"] = d.rotation;
    if (auto* brightness = env.brightness()) {
        const double level = brightness->value(d);
        // Three decimals, halves away from zero: 0.0625 becomes 62.5, then 63, then 0.063. The
        // finite check looks at the level before the multiplication, so 1e306 passes it and turns
        // infinite here. The method below is written even when the level is not.
        if (std::isfinite(level)) o["brightness"] = std::round(level * 1000) / 1000;
        o["brightnessMethod"] = safe(brightness->method(d));
    }
    if (auto current = env.currentMode(d.id)) {
        o["resolution"] = std::to_string(current->width) + "x" + std::to_string(current->height);
        o["hidpi"] = current->isHiDPI;
        if (auto rate = referenceRounded(current->refreshRate)) o["refresh"] = *rate;
    }
    auto* xdr = env.extendedBrightness();
    auto* panel = env.panelFacts();
    std::optional<double> nits;
    if (xdr) nits = xdr->nits(d);
    // The panel's own figure is a fallback for the built-in display only, and only while extended
    // brightness runs on no display at all, not just on this one.
    if (!nits && d.isBuiltIn() && panel && !(xdr && xdr->anyRunning())) nits = panel->builtInNits();
    if (nits)
        if (auto n = referenceRounded(*nits)) o["nits"] = *n;
    // An id that matches no display leaves `mirrors` out, as with the 42 in the cases below.
    if (d.mirrorOf)
        for (const auto& other : all)
            if (other.id == *d.mirrorOf) {
                o["mirrors"] = safe(other.shownName());
                break;
            }
    // Having HDR modes decides whether the key appears; the preference only decides its value.
    // Comparing with true turns an empty preference into false.
    if (panel && panel->hasHDRModes(d.id)) o["hdr"] = panel->prefersHDR(d.id) == true;
    if (xdr && xdr->isCapable(d)) o["xdr"] = xdr->isBoostOn(d);
    return o;
}

// `displays` is written even as an empty array, while `switchedOff` appears only when it has an
// entry.
std::string referenceReport(AutomationEnvironment& env, const std::vector<AutomationDisplay>& displays) {
    const auto all = env.displays();
    json::Json list = json::Json::array();
    for (const auto& d : displays) list.push_back(referenceDisplay(env, d, all));
    json::Json document = json::Json::object();
    document["displays"] = std::move(list);
    if (auto* connection = env.connection()) {
        json::Json off = json::Json::array();
        for (const auto& entry : connection->disconnected()) off.push_back(safe(entry.name));
        if (!off.empty()) document["switchedOff"] = std::move(off);
    }
    // One infinite number anywhere costs the whole report, not just its key. The level of 1e306
    // gets here as infinity and the expected text is "{}".
    if (!json::allFinite(document)) return "{}";
    return document.dump(2, ' ', false, json::Json::error_handler_t::replace);
}

AutomationDisplay display(std::uint32_t id, std::string key, DisplayKind kind, std::string systemName) {
    AutomationDisplay d;
    d.id = id;
    d.key = std::move(key);
    d.kind = kind;
    d.systemName = std::move(systemName);
    return d;
}

// A laptop panel, a monitor and a television, the monitor in a HiDPI mode.
void rig(FakeEnvironment& env) {
    auto builtIn = display(1, "0610-a04f-00000001", DisplayKind::builtIn, "Built-in Display");
    builtIn.isMain = true;
    builtIn.hasAppleBrightness = true;
    auto office = display(2, "10ac-a0c4-00000002", DisplayKind::external, "DELL U2720Q");
    office.profileName = "Office";
    auto tv = display(3, "1e6d-5b11-00000003", DisplayKind::tv, "LG TV");
    tv.profileName = "Màn Hình";
    tv.rotation = 90;
    env.list = {builtIn, office, tv};
    // The service maps are keyed by display id, while the cases index `env.list` by position:
    // `lists[2]` belongs to the monitor, which is `env.list[1]`. The current number picks the mode
    // by its number, here 1920x1080.
    env.modeService.lists[2] = {mode(10, 1920, 1080, 60, true), mode(14, 2560, 1440, 59.94)};
    env.modeService.currentNumber[2] = 10;
    env.brightnessService.levels = {{1, 0.5}, {2, 1.0}, {3, 0.0}};
}

// `change` is applied on top of a fresh rig, so a case states only what differs from it and leaves
// nothing behind for the next one.
struct Case {
    const char* name;
    std::function<void(FakeEnvironment&)> change;
    bool onlyFirst = false; // report the first display only
};

} // namespace

TEST(Report, ByteForByteAsTheDocumentItReplaces) {
    const Case cases[] = {
        {"the rig as it is", [](FakeEnvironment&) {}},
        {"every optional key",
         [](FakeEnvironment& env) {
             env.list[0].mirrorOf = 2;
             env.list[2].mirrorOf = 42; // not in the list
             env.brightnessService.levels = {{1, 0.1235}, {2, 0.12345}, {3, 0.0625}};
             env.modeService.lists[1] = {mode(20, 1512, 982, 59.94, true)};
             env.modeService.currentNumber[1] = 20;
             env.panelService.hdr[2] = std::nullopt;
             env.panelService.hdr[3] = true;
             env.panelService.hdr[1] = false;
             env.panelService.nits = 498.6;
             env.xdrService.capable[1] = true;
             env.xdrService.boost[1] = true;
             env.xdrService.capable[2] = true;
             env.connectionService.off = {{9, "Projector"}, {10, "Side \"B\""}};
         }},
        {"extended brightness running elsewhere",
         [](FakeEnvironment& env) {
             env.panelService.nits = 500;
             env.xdrService.running[3] = 812.5;
             env.brightnessService.levels[3] = 1.6667;
         }},
        {"fractional levels of every kind",
         [](FakeEnvironment& env) {
             // 1.99951 rounds to 2000 thousandths, a whole number that is still a double and so is
             // dumped as 2.0, not 2.
             env.brightnessService.levels = {{1, 1.0 / 3}, {2, 0.0005}, {3, 1.99951}};
             env.modeService.lists[3] = {mode(30, 3840, 2160, 23.976)};
             env.modeService.currentNumber[3] = 30;
         }},
        {"names with quotes, control characters, other scripts and invalid UTF-8",
         [](FakeEnvironment& env) {
             env.list[0].profileName = "Say \"hi\" \\ to\tme\x01\x1F\x7F";
             env.list[1].profileName = std::string("Bad \xFF\xFE name \xE2\x82", 15);
             // The length of 15 takes in the literal's closing zero byte after its 14 bytes, so
             // the name holds a NUL as well. Before it stands a three-byte sequence cut after two.
             env.list[2].profileName.reset();
             env.list[2].systemName = "\xC3";
             // ED A0 80 has the shape of a three-byte sequence but encodes a surrogate, which
             // UTF-8 forbids.
             env.list[2].key = "key\n\xED\xA0\x80";
             env.list[0].mirrorOf = 2;
             // The second name is a four-byte character missing its last byte. The third is empty,
             // yet still counts as an entry of `switchedOff`.
             env.connectionService.off = {{9, "显示器 😀"}, {10, "\xF0\x9F\x98"}, {11, ""}};
         }},
        {"switched-off displays only",
         [](FakeEnvironment& env) {
             env.list.clear();
             env.connectionService.off = {{1, "Built-in Display"}};
         }},
        {"no display at all", [](FakeEnvironment& env) { env.list.clear(); }},
        {"no optional service",
         [](FakeEnvironment& env) {
             // Set although the connection service is then taken away: the entry must not show up
             // in the report.
             env.connectionService.off = {{9, "Projector"}};
             env.withBrightness = env.withModes = env.withPanel = env.withXDR = env.withConnection = false;
         }},
        {"values that are not finite or do not fit",
         [](FakeEnvironment& env) {
             // Each of these drops a single key and keeps its neighbours: `brightnessMethod` stays
             // without `brightness`, and `resolution` stays without `refresh`.
             env.brightnessService.levels[1] = std::nan("");
             env.modeService.lists[2] = {mode(10, 1920, 1080, std::numeric_limits<double>::infinity())};
             env.xdrService.running[3] = 1e300;
         }},
        {"a level that overflows when rounded makes the report empty",
         [](FakeEnvironment& env) { env.brightnessService.levels[2] = 1e306; }},
        {"one display of several", [](FakeEnvironment& env) { env.list[0].mirrorOf = 2; }, true},
        {"other kinds and rotations",
         [](FakeEnvironment& env) {
             env.list[0].kind = DisplayKind::virtualDisplay;
             env.list[1].kind = DisplayKind::sidecar;
             env.list[1].rotation = 270;
             env.list[2].kind = DisplayKind::airPlay;
             env.list[2].rotation = -90;
             // Zero is a value, not a missing one: the mode reads "0x0" and its refresh rate is
             // written as 0.
             env.modeService.lists[2] = {mode(10, 0, 0, 0)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment env;
        rig(env);
        c.change(env);
        AutomationRouter router(env);
        // Copied after the change, so the chosen displays carry it. A case with `onlyFirst` must
        // leave at least one display in the list.
        const std::vector<AutomationDisplay> chosen =
            c.onlyFirst ? std::vector<AutomationDisplay>{env.list[0]} : env.list;
        // Both texts are made from the same environment, so the services have to answer alike when
        // asked a second time.
        const std::string expected = referenceReport(env, chosen);
        EXPECT_EQ(router.report(chosen), expected);
    }
}
