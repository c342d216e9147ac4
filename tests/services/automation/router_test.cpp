#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/common/json.hpp"
#include "core/common/log.hpp"
#include "services/automation/automation_router.hpp"
#include "tests/services/automation/fake_environment.hpp"

using namespace vistrel;

namespace vistrel {
inline void PrintTo(const AutomationReply& r, std::ostream* os) { *os << (r.ok ? "ok: " : "error: ") << r.text; }
} // namespace vistrel
using vistrel::testing::FakeEnvironment;
using vistrel::testing::mode;

namespace {

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::Store::shared().setMirrorToStderr(false);
        AutomationDisplay builtIn;
        builtIn.id = 1;
        builtIn.key = "0610-a04f-00000001";
        builtIn.kind = DisplayKind::builtIn;
        builtIn.systemName = "Built-in Display";
        builtIn.isMain = true;
        builtIn.hasAppleBrightness = true;
        AutomationDisplay office;
        office.id = 2;
        office.key = "10ac-a0c4-00000002";
        office.systemName = "DELL U2720Q";
        office.profileName = "Office";
        AutomationDisplay other;
        other.id = 3;
        other.key = "1e6d-5b11-00000003";
        other.systemName = "OFFICE";
        other.profileName = "Màn Hình";
        other.rotation = 90;
        env.list = {builtIn, office, other};
        env.pointer = 2;
        env.groups = {{"Desk", {"10ac-a0c4-00000002", "ffff-ffff-ffffffff"}}, {"desk", {"0610-a04f-00000001"}}};
        env.modeService.lists[2] = {mode(10, 1920, 1080, 60, true), mode(11, 1920, 1080, 30, true),
                                    mode(12, 1920, 1080, 60), mode(13, 3840, 2160, 60), mode(14, 2560, 1440, 59.94)};
        env.modeService.currentNumber[2] = 10;
    }

    AutomationReply send(const std::vector<std::string>& words) {
        try {
            return router.run(DisplayCommand::fromArguments(words));
        } catch (const DisplayCommand::ParseError& e) {
            return {false, AutomationRouter::describe(e)};
        }
    }

    std::vector<std::uint32_t> ids(const DisplayCommand::Target& t) {
        std::vector<std::uint32_t> out;
        for (const auto& d : router.targets(t)) out.push_back(d.id);
        return out;
    }

    FakeEnvironment env;
    AutomationRouter router{env};
};

using T = DisplayCommand::Target;
using Ids = std::vector<std::uint32_t>;

} // namespace

TEST_F(RouterTest, SelectsTargetDisplays) {
    EXPECT_EQ(ids(T::name("office")), (Ids{2, 3}));         // profile name, and another's system name
    EXPECT_EQ(ids(T::name("màn hình")), (Ids{3}));          // case folding beyond ASCII
    EXPECT_EQ(ids(T::name("dell u2720q")), (Ids{2}));
    EXPECT_EQ(ids(T::name("nothing-like-this")), Ids{});
    EXPECT_EQ(ids(T::key("10ac-a0c4-00000002")), (Ids{2}));
    EXPECT_EQ(ids(T::key("10AC-A0C4-00000002")), Ids{});    // keys match exactly
    EXPECT_EQ(ids(T::group("DESK")), (Ids{2}));             // the first group of that name; absent members passed over
    EXPECT_EQ(ids(T::group("none")), Ids{});
    EXPECT_EQ(ids(T::main()), (Ids{1}));
    EXPECT_EQ(ids(T::pointer()), (Ids{2}));
    EXPECT_EQ(ids(T::builtIn()), (Ids{1}));
    EXPECT_EQ(ids(T::all()), (Ids{1, 2, 3}));
    env.pointer.reset();
    EXPECT_EQ(ids(T::pointer()), Ids{});
}

TEST_F(RouterTest, GetReportsTheRightDisplaysAndLogsOneLine) {
    auto count = [](const AutomationReply& r) {
        auto doc = json::parse(r.text);
        return doc ? static_cast<int>((*doc)["displays"].size()) : -1;
    };
    env.pointer.reset();
    const auto before = log::Store::shared().lastSequence();
    auto all = send({"get"});
    EXPECT_TRUE(all.ok);
    EXPECT_EQ(count(all), 3);
    auto entries = log::Store::shared().since(before);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "command get for 3 displays");
    // Routine: thousands a second under load, so not at info.
    EXPECT_EQ(entries[0].level, log::Level::debug);

    EXPECT_EQ(count(send({"get", "display=pointer"})), 3);
    // A get reports every display for the pointer target: nobody asked where the pointer is.
    EXPECT_EQ(env.pointerQueries, 0);
    env.pointer = 2;
    EXPECT_EQ(send({"set", "display=pointer", "rotation=90"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.pointerQueries, 1);
    // One display is "1 display".
    const auto beforeOne = log::Store::shared().lastSequence();
    EXPECT_EQ(count(send({"get", "display=main"})), 1);
    entries = log::Store::shared().since(beforeOne);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "command get for 1 display");
    auto none = send({"get", "name=nothing-like-this"});
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.text, "{\n  \"displays\": []\n}");
}

TEST_F(RouterTest, SetAnswersAndCalls) {
    struct Case {
        std::vector<std::string> words;
        AutomationReply reply;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        // resolution: the current mode's HiDPI flag first, then the other; nearest rate
        {{"set", "resolution=1920x1080"}, {true, "ok"}, {"mode 10 on 2"}},
        {{"set", "resolution=3840x2160"}, {true, "ok"}, {"mode 13 on 2"}},
        {{"set", "resolution=1234x567"}, {false, "Office has no 1234x567 mode"}, {}},
        {{"set", "resolution=big"}, {false, "resolution takes a size such as 1920x1080"}, {}},
        // refresh: same size and flag at that rounded rate; none such is refused
        {{"set", "refresh=30"}, {true, "ok"}, {"mode 11 on 2"}},
        {{"set", "refresh=75"}, {false, "Office has no 75 Hz mode"}, {}},
        {{"set", "refresh=59.94"}, {false, "refresh takes a number such as 60"}, {}},
        // hidpi
        {{"set", "hidpi=on"}, {true, "ok"}, {}},
        {{"set", "hidpi=off"}, {true, "ok"}, {"mode 12 on 2"}},
        {{"set", "hidpi=maybe"}, {false, "hidpi takes on or off"}, {}},
        // rotation: the built-in display needs the risky-settings switch
        {{"set", "rotation=90"}, {true, "ok"}, {"rotate 2 90"}},
        {{"set", "display=builtin", "rotation=90"},
         {false, "rotating the built-in display is a risky setting, off in Vistrel"}, {}},
        {{"set", "rotation=45"}, {false, "rotation takes 0, 90, 180 or 270"}, {}},
        {{"set", "rotation=ninety"}, {false, "rotation takes 0, 90, 180 or 270"}, {}},
        // hdr
        {{"set", "hdr=on"}, {true, "ok"}, {"hdr 2 on"}},
        {{"set", "hdr=x"}, {false, "hdr takes on or off"}, {}},
        // preset: names contain the value first, then numbers
        {{"set", "preset=movie"}, {true, "ok"}, {"preset 2 7 1.5"}},
        {{"set", "preset=3"}, {true, "ok"}, {"preset 2 3 1.5"}},
        {{"set", "preset=hdr VIDEO"}, {true, "ok"}, {"preset 2 4 1.5"}},
        {{"set", "preset=nope"}, {false, "no preset matches \"nope\""}, {}},
        // mirror
        {{"set", "mirror=off"}, {true, "ok"}, {"mirror 2 of none"}},
        {{"set", "mirror=built-in display"}, {true, "ok"}, {"mirror 2 of 1"}},
        {{"set", "mirror=on"}, {false, "no display to mirror matches \"on\""}, {}},
        {{"set", "mirror=Office"}, {false, "no display to mirror matches \"Office\""}, {}}, // itself first
        // connected
        {{"set", "connected=off"}, {true, "ok"}, {"off 2 confirm"}},
        {{"set", "connected=maybe"}, {false, "connected takes on or off"}, {}},
        {{"set", "connected=on", "display=nothing"}, {true, "ok"}, {"on 9"}},
        {{"set", "display=main", "connected=off"}, {false, "Built-in Display can't be switched off"}, {}},
        // several names: applied in order, stopping at the first error, nothing rolled back
        {{"set", "hdr=on", "rotation=45", "hdr=off"}, {false, "rotation takes 0, 90, 180 or 270"}, {"hdr 2 on"}},
        // a list of targets stops at the first display that fails
        {{"set", "display=all", "rotation=180"},
         {false, "rotating the built-in display is a risky setting, off in Vistrel"}, {}},
        {{"set", "name=office", "rotation=180"}, {true, "ok"}, {"rotate 2 180", "rotate 3 180"}},
        {{"set", "name=nothing", "hdr=on"}, {false, "no display matches"}, {}},
        // parse errors come back as the router's texts
        {{"Jump"}, {false, "unknown command \"Jump\": use get, set, toggle or perform"}, {}},
        {{"set"}, {false, "nothing to do: name a setting"}, {}},
    };
    env.panelService.presetLists[2] = {{3, "Photography (P3 - D65)"}, {7, "Movie (P3)"}, {4, "HDR Video (P3-ST 2084)"}};
    env.connectionService.off = {{9, "Projector"}};
    env.connectionService.refusals[1] = "The last display stays on.";
    for (const auto& c : cases) {
        env.calls.clear();
        std::string words;
        for (const auto& w : c.words) words += w + " ";
        EXPECT_EQ(send(c.words), c.reply) << words;
        EXPECT_EQ(env.calls, c.calls) << words;
    }

    // A switch-off that did not happen (its undo record could not be written) is an error.
    env.calls.clear();
    env.connectionService.failure = "Its record could not be written, so it stays on.";
    EXPECT_EQ(send({"set", "connected=off"}),
              (AutomationReply{false, "Office was not switched off. Its record could not be written, so it stays on."}));
    EXPECT_EQ(env.calls, std::vector<std::string>{"off 2 confirm"});
}

TEST_F(RouterTest, WhatTheSystemRefusesIsNotReportedAsDone) {
    struct Case {
        std::vector<std::string> words;
        AutomationReply reply;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {{"set", "refresh=75"}, {false, "Office has no 75 Hz mode"}, {}},
        {{"set", "refresh=+75"}, {false, "Office has no 75 Hz mode"}, {}},
        {{"set", "refresh=30"}, {true, "ok"}, {"mode 11 on 2"}},
        {{"set", "rotation=90"}, {false, "Office can't be rotated"}, {"rotate 2 90"}},
        {{"set", "rotation=0"}, {true, "ok"}, {"rotate 2 0"}}, // already there: nothing to refuse
        {{"set", "name=màn hình", "rotation=180"}, {true, "ok"}, {"rotate 3 180"}},
    };
    env.configurationService.fixedOrientation = {2};
    for (const auto& c : cases) {
        env.calls.clear();
        std::string words;
        for (const auto& w : c.words) words += w + " ";
        EXPECT_EQ(send(c.words), c.reply) << words;
        EXPECT_EQ(env.calls, c.calls) << words;
    }
}

// A change the database refused would be lost at quit: every road hears it, never "ok".
TEST_F(RouterTest, WhatTheDatabaseRefusesIsNotReportedAsDone) {
    const std::string why = " was changed but could not be saved (is the disk full or the data folder read-only?)";
    struct Case {
        std::vector<std::string> words;
        AutomationReply reply;
    };
    const std::vector<Case> cases{
        {{"set", "invert=on"}, {false, "invert" + why}},
        {{"set", "brightness=0.5", "invert=on"}, {false, "brightness" + why}}, // stops at the first
        {{"toggle", "pip"}, {false, "pip" + why}},
        {{"perform", "main"}, {false, "main" + why}},
        {{"set", "refresh=75"}, {false, "Office has no 75 Hz mode"}}, // its own reason first
        {{"perform", "keeplayout"}, {false, "layout not kept. The arrangement could not be saved."}},
        {{"get"}, {true, ""}}, // reading writes nothing
    };
    env.refuseWrites = true;
    env.layoutService.keepFailure = "The arrangement could not be saved.";
    for (const auto& c : cases) {
        env.calls.clear();
        std::string words;
        for (const auto& w : c.words) words += w + " ";
        const AutomationReply reply = send(c.words);
        EXPECT_EQ(reply.ok, c.reply.ok) << words;
        if (!c.reply.text.empty()) {
            EXPECT_EQ(reply.text, c.reply.text) << words;
        }
    }
    env.refuseWrites = false;
    EXPECT_EQ(send({"set", "invert=on"}), (AutomationReply{true, "ok"}));
}

TEST_F(RouterTest, NotchAndToggles) {
    // A built-in panel whose current mode reaches beside the camera housing.
    env.modeService.lists[1] = {mode(20, 1512, 982, 120, true), mode(21, 1512, 945, 120, true)};
    env.modeService.currentNumber[1] = 20;
    EXPECT_EQ(send({"set", "display=builtin", "notch=off"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, std::vector<std::string>{"mode 21 on 1"});
    env.calls.clear();
    EXPECT_EQ(send({"set", "display=builtin", "notch=on"}), (AutomationReply{true, "ok"}));
    EXPECT_TRUE(env.calls.empty());
    EXPECT_EQ(send({"set", "notch=off"}), (AutomationReply{true, "ok"})); // no twin: nothing
    EXPECT_TRUE(env.calls.empty());

    EXPECT_EQ(send({"toggle", "display=builtin", "notch"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, std::vector<std::string>{"mode 21 on 1"});
    env.calls.clear();
    EXPECT_EQ(send({"toggle", "hidpi"}), (AutomationReply{true, "ok"})); // HiDPI now: goes off
    EXPECT_EQ(env.calls, std::vector<std::string>{"mode 12 on 2"});
    env.calls.clear();
    env.panelService.hdr[2] = true;
    EXPECT_EQ(send({"toggle", "hdr"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, std::vector<std::string>{"hdr 2 off"});
    env.calls.clear();
    EXPECT_EQ(send({"toggle", "display=all", "connected"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"off 1 confirm", "off 2 confirm", "off 3 confirm"}));
    env.pointer.reset();
    EXPECT_EQ(send({"toggle", "hdr"}), (AutomationReply{false, "no display matches"}));
}

TEST_F(RouterTest, ActionsAndNamesWithoutTheirService) {
    EXPECT_EQ(send({"perform", "display=all", "main"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"main 1", "main 2", "main 3"}));
    env.calls.clear();
    env.connectionService.off = {{9, "Projector"}, {8, "TV"}};
    EXPECT_EQ(send({"perform", "reconnectall", "panic"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"on 9", "on 8", "panic"}));
    env.calls.clear();
    EXPECT_EQ(send({"perform", "keeplayout", "layout"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"keep layout", "restore layout"}));
    // A layout the database did not take is an error, never "ok".
    env.layoutService.keepFailure = "The arrangement could not be saved.";
    EXPECT_EQ(send({"perform", "keeplayout"}),
              (AutomationReply{false, "layout not kept. The arrangement could not be saved."}));
    // A saved layout the system refuses to take back is an error, with the system's reason.
    env.layoutRefusal = "the screen would be 3840x44280, larger than the server allows (8192x4096)";
    EXPECT_EQ(send({"perform", "layout"}),
              (AutomationReply{false, "the saved layout could not be put back: the screen would be 3840x44280, larger "
                                      "than the server allows (8192x4096)"}));
    env.layoutRefusal.reset();
    env.calls.clear();
    env.pointer.reset();
    EXPECT_EQ(send({"perform", "main"}), (AutomationReply{false, "no display matches"}));
    EXPECT_EQ(send({"perform", "panic"}), (AutomationReply{true, "ok"}));
    env.pointer = 2;

    // Names whose service this build lacks answer the router's own unknown-name errors.
    env.withBrightness = env.withDDC = env.withPictures = false;
    EXPECT_EQ(send({"set", "brightness=0.5"}), (AutomationReply{false, "unknown setting \"brightness\""}));
    EXPECT_EQ(send({"toggle", "mute"}), (AutomationReply{false, "unknown setting \"mute\""}));
    EXPECT_EQ(send({"perform", "stoppictures"}), (AutomationReply{false, "unknown action \"stoppictures\""}));
    env.withModes = false;
    env.withConfiguration = false;
    env.withConnection = false;
    env.withSafety = false;
    env.withSwitches = false;
    env.withLayouts = false;
    env.calls.clear();
    for (const char* name : {"resolution=1x1", "refresh=60", "hidpi=on", "notch=on", "rotation=0", "hdr=on", "preset=1",
                             "mirror=off", "connected=off", "connected=on", "nightshift=on", "darkmode=off"}) {
        const std::string n(name);
        EXPECT_EQ(send({"set", n}), (AutomationReply{false, "unknown setting \"" + n.substr(0, n.find('=')) + "\""})) << n;
    }
    EXPECT_EQ(send({"toggle", "hidpi"}), (AutomationReply{false, "unknown setting \"hidpi\""}));
    EXPECT_EQ(send({"perform", "main"}), (AutomationReply{false, "unknown action \"main\""}));
    EXPECT_EQ(send({"perform", "panic"}), (AutomationReply{false, "unknown action \"panic\""}));
    EXPECT_EQ(send({"perform", "layout"}), (AutomationReply{false, "unknown action \"layout\""}));
    EXPECT_TRUE(env.calls.empty());
    EXPECT_FALSE(router.unavailableNames().empty());
}

// The router's table lists what it cannot run: each such name, sent, answers the
// unknown-name error and reaches no service, with every service there and with none.
TEST_F(RouterTest, EveryUnavailableNameAnswersTheUnknownNameError) {
    env.actionService.volume = false; // a build without the loudspeaker steps
    for (bool services : {true, false}) {
        env.withModes = env.withConfiguration = env.withConnection = env.withSafety = env.withSwitches = services;
        const auto names = router.unavailableNames();
        EXPECT_EQ(std::count(names.begin(), names.end(), "set resolution"), services ? 0 : 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "perform volumeup"), 1);
        for (const auto& entry : names) {
            const auto space = entry.find(' ');
            const std::string verb = entry.substr(0, space);
            const std::string name = entry.substr(space + 1);
            const auto reply = verb == "set" ? send({verb, name + "=on"}) : send({verb, name});
            const std::string kind = verb == "perform" ? "unknown action \"" : "unknown setting \"";
            EXPECT_EQ(reply, (AutomationReply{false, kind + name + "\""})) << entry;
        }
        EXPECT_TRUE(env.calls.empty());
    }
}

TEST_F(RouterTest, ReportKeysAndValues) {
    env.list[0].mirrorOf = 2;
    env.list[2].mirrorOf = 42; // not in the list
    env.brightnessService.levels = {{1, 0.1235}, {2, 0.12345}, {3, 0.0625}};
    env.modeService.lists[1] = {mode(20, 1512, 982, 59.94, true)};
    env.modeService.currentNumber[1] = 20;
    env.panelService.hdr[2] = std::nullopt; // HDR modes, no answer about the preference
    env.panelService.nits = 498.6;
    env.xdrService.capable[1] = true;
    env.xdrService.boost[1] = true;
    env.connectionService.off = {{9, "Projector"}};

    const std::string report = router.report(env.list);
    auto doc = json::parse(report);
    ASSERT_TRUE(doc) << report;
    const auto& d = (*doc)["displays"];
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0], json::parse(R"({"brightness":0.124,"brightnessMethod":"apple","hidpi":true,"key":"0610-a04f-00000001",
        "kind":"builtIn","main":true,"mirrors":"Office","name":"Built-in Display","nits":499,"refresh":60,
        "resolution":"1512x982","rotation":0,"xdr":true})").value());
    EXPECT_EQ(d[1], json::parse(R"({"brightness":0.123,"brightnessMethod":"ddc","hdr":false,"hidpi":true,
        "key":"10ac-a0c4-00000002","kind":"external","main":false,"name":"Office","refresh":60,"resolution":"1920x1080",
        "rotation":0})").value());
    EXPECT_EQ(d[2], json::parse(R"({"brightness":0.063,"brightnessMethod":"ddc","key":"1e6d-5b11-00000003",
        "kind":"external","main":false,"name":"Màn Hình","rotation":90})").value());
    EXPECT_EQ((*doc)["switchedOff"], json::parse(R"(["Projector"])").value());
    // Pretty-printed with keys sorted.
    EXPECT_NE(report.find("{\n  \"displays\": [\n    {\n      \"brightness\": 0.124,\n      \"brightnessMethod\""),
              std::string::npos)
        << report;
    EXPECT_LT(report.find("\"displays\""), report.find("\"switchedOff\""));

    // While any display runs extended brightness the built-in panel's own light is not used.
    env.xdrService.running[3] = 812.5;
    doc = json::parse(router.report(env.list));
    EXPECT_FALSE((*doc)["displays"][0].contains("nits"));
    EXPECT_EQ((*doc)["displays"][2]["nits"], 813);
}

TEST_F(RouterTest, ReportSurvivesBadNamesAndMissingServices) {
    env.list[1].profileName = std::string("Bad \xFF\xFE name");
    env.list[2].systemName = "\xC3";
    env.list[2].profileName.reset();
    env.brightnessService.levels[1] = std::nan("");
    env.modeService.lists[2] = {mode(10, 1920, 1080, std::numeric_limits<double>::infinity())};
    std::string report;
    ASSERT_NO_THROW(report = router.report(env.list));
    auto doc = json::parse(report);
    ASSERT_TRUE(doc) << report;
    EXPECT_EQ((*doc)["displays"][1]["name"], "Bad \uFFFD\uFFFD name");
    EXPECT_EQ((*doc)["displays"][2]["name"], "\uFFFD");
    EXPECT_FALSE((*doc)["displays"][0].contains("brightness"));
    EXPECT_FALSE((*doc)["displays"][1].contains("refresh"));

    // No brightness, mode, panel, XDR or connection service: only what is known is said.
    env.withBrightness = env.withModes = env.withPanel = env.withXDR = env.withConnection = false;
    doc = json::parse(router.report({env.list[0]}));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["displays"][0], json::parse(R"({"key":"0610-a04f-00000001","kind":"builtIn","main":true,
        "name":"Built-in Display","rotation":0})").value());
    EXPECT_FALSE(doc->contains("switchedOff"));
}

TEST_F(RouterTest, SystemSwitchesNeedNoDisplay) {
    env.list.clear();
    env.pointer.reset();
    EXPECT_EQ(send({"set", "nightshift=on"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.switchService.night, true);
    EXPECT_EQ(send({"set", "truetone=maybe"}), (AutomationReply{false, "truetone takes on or off"}));
    EXPECT_EQ(send({"set", "darkmode=yes", "brightness=1"}), (AutomationReply{false, "no display matches"}));
    EXPECT_TRUE(env.switchService.dark); // applied before the error, and kept

    env.switchService.tone.reset(); // unavailable counts as off: a toggle switches it on
    EXPECT_EQ(send({"toggle", "truetone"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.switchService.tone, true);
    EXPECT_EQ(send({"toggle", "darkmode"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(send({"toggle", "darkmode"}), (AutomationReply{true, "ok"}));
    EXPECT_TRUE(env.switchService.dark); // twice: back where it was
}

// Brightness, monitor controls and colour: every reply text, and what reaches the service.
TEST_F(RouterTest, BrightnessMonitorControlsAndColour) {
    env.xdrService.capable[1] = true;
    env.xdrService.boost[1] = true;
    env.ddcService.reachable = {2};
    env.ddcService.names[3][17] = "Console";
    struct Case {
        std::vector<std::string> words;
        AutomationReply reply;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {{"set", "display=builtin", "brightness=150%"}, {true, "ok"}, {"brightness 1 1.5000"}},
        {{"set", "brightness=150%"}, {true, "ok"}, {"brightness 2 1.0000"}}, // limited by the display
        {{"set", "brightness=0"}, {true, "ok"}, {"brightness 2 0.0000"}},
        {{"set", "brightness=201"}, {false, "brightness takes 0 to 1, or a percentage"}, {}},
        {{"set", "volume=150%"}, {false, "volume takes 0 to 1, or a percentage"}, {}},
        {{"set", "contrast=1.5"}, {false, "contrast takes 0 to 1, or a percentage"}, {}},
        {{"set", "volume=100"}, {true, "ok"}, {"ddc 2 98=100"}},
        {{"set", "contrast=40%"}, {true, "ok"}, {"ddc 2 18=40"}},
        {{"set", "display=all", "volume=0.5"}, {false, "Built-in Display has no DDC connection"}, {}},
        {{"set", "mute=on"}, {true, "ok"}, {"ddc 2 141=1"}},
        {{"set", "mute=off"}, {true, "ok"}, {"ddc 2 141=2"}},
        {{"set", "mute=loud"}, {false, "mute takes on or off"}, {}},
        {{"set", "input=hdmi 1"}, {true, "ok"}, {"ddc 2 96=17"}},
        {{"set", "input=USB-C"}, {true, "ok"}, {"ddc 2 96=27"}},
        {{"set", "input=19"}, {true, "ok"}, {"ddc 2 96=19"}},
        {{"set", "input=HDMI 3"}, {false, "no input matches \"HDMI 3\""}, {}}, // only the common five by name
        {{"set", "input=70000"}, {false, "no input matches \"70000\""}, {}},
        {{"set", "vcp=0x10=50"}, {true, "ok"}, {"raw 2 16=50"}},     // a known control: no switch needed
        {{"set", "vcp=0xE0=1"}, {false, "writing any VCP code is a risky setting, off in Vistrel"}, {}},
        {{"set", "vcp=0xD6=5"}, {false, "writing any VCP code is a risky setting, off in Vistrel"}, {}},
        {{"set", "vcp=0x10"}, {false, "vcp takes code=value, such as 0x10=50"}, {}},
        {{"set", "invert=on"}, {true, "ok"}, {"invert 2 on"}},
        {{"set", "invert=inverted"}, {false, "invert takes on or off"}, {}},
        {{"set", "xdr=on"}, {false, "Office is not an XDR display"}, {}},
        {{"set", "xdr=sometimes"}, {false, "xdr takes on or off"}, {}},
    };
    for (const Case& c : cases) {
        env.calls.clear();
        EXPECT_EQ(send(c.words), c.reply) << c.words.back();
        EXPECT_EQ(env.calls, c.calls) << c.words.back();
    }

    // Not reachable over DDC/CI (no port, or DDC/CI off in the profile): every control says so.
    env.pointer = 3;
    for (const char* word : {"volume=0.5", "contrast=0.5", "mute=on", "input=HDMI 1", "vcp=0x10=50"})
        EXPECT_EQ(send({"set", word}), (AutomationReply{false, "Màn Hình has no DDC connection"})) << word;
    // The user's own name of an input replaces the standard one.
    env.ddcService.reachable.insert(3);
    env.ddcService.alternate.insert(3);
    env.calls.clear();
    EXPECT_EQ(send({"set", "input=console"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(send({"set", "input=HDMI 1"}), (AutomationReply{false, "no input matches \"HDMI 1\""}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"ddc 3 244=17"})); // the alternate input code

    // With the risky-settings switch any code goes, power included.
    env.advanced = true;
    env.calls.clear();
    EXPECT_EQ(send({"set", "vcp=0xE0=0x1F4", "vcp=0xD6=5"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"raw 3 224=500", "raw 3 214=5"}));

    // A reference preset that fixes the brightness holds it.
    env.brightnessService.locked = {1};
    EXPECT_EQ(send({"set", "display=builtin", "brightness=0.3"}),
              (AutomationReply{false, "Built-in Display's brightness is held by its reference preset"}));

    // Leaving extended brightness brings a level above 1 back to 1.
    env.brightnessService.locked.clear();
    env.brightnessService.levels[1] = 1.4;
    env.calls.clear();
    EXPECT_EQ(send({"set", "display=builtin", "xdr=off"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"xdr 1 off", "brightness 1 1.0000"}));
}

// Replies that would say "ok" while nothing changes tell why instead.
TEST_F(RouterTest, ChangesThatCannotHappenAreRefusedNotAnsweredOk) {
    env.xdrService.capable[1] = true;
    env.xdrService.boost[1] = true;
    const auto modes = env.modeService.lists[2];
    auto reset = [&] {
        env.modeService.lists[2] = modes;
        env.modeService.currentNumber[2] = 10;
        env.brightnessService.levels = {{1, 0.5}, {2, 0.5}, {3, 0.5}};
        env.brightnessService.locked.clear();
        env.xdrService.held.reset();
        env.calls.clear();
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> words;
        AutomationReply reply;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        // HiDPI: the same size in the other kind must exist.
        {"hidpi without its mode", [&] { env.modeService.currentNumber[2] = 13; }, {"set", "hidpi=on"},
         {false, "Office has no HiDPI mode at 3840x2160"}, {}},
        {"toggled hidpi without its mode", [&] { env.modeService.currentNumber[2] = 13; }, {"toggle", "hidpi"},
         {false, "Office has no HiDPI mode at 3840x2160"}, {}},
        {"hidpi off without its mode", [&] { env.modeService.lists[2] = {mode(10, 1920, 1080, 60, true)}; },
         {"set", "hidpi=off"}, {false, "Office has no 1920x1080 mode without HiDPI"}, {}},
        {"hidpi already on", [] {}, {"set", "hidpi=on"}, {true, "ok"}, {}},
        // A reference preset that holds the brightness holds it against steps too.
        {"step on a held display", [&] { env.brightnessService.locked = {2}; }, {"perform", "brightnessdown"},
         {false, "Office's brightness is held by its reference preset"}, {}},
        {"steps stop at the held display", [&] { env.brightnessService.locked = {2}; },
         {"perform", "display=all", "brightnessup"},
         {false, "Office's brightness is held by its reference preset"}, {"brightness 1 0.5625", "osd 1"}},
        // Extended brightness runs to 200 %, and only while a boost can run.
        {"above the extended range", [] {}, {"set", "display=builtin", "brightness=250%"},
         {false, "brightness takes 0 to 2, or a percentage up to 200%"}, {}},
        {"boost held back", [&] { env.xdrService.held = "the battery is low"; },
         {"set", "display=builtin", "brightness=150%"},
         {false, "Built-in Display can't go above 100% now: the battery is low"}, {}},
        {"standard range while held back", [&] { env.xdrService.held = "the battery is low"; },
         {"set", "display=builtin", "brightness=80%"}, {true, "ok"}, {"brightness 1 0.8000"}},
    };
    for (const Case& c : cases) {
        reset();
        c.arrange();
        EXPECT_EQ(send(c.words), c.reply) << c.what;
        EXPECT_EQ(env.calls, c.calls) << c.what;
    }
    reset();
    env.brightnessService.locked = {2};
    EXPECT_EQ(send({"perform", "brightnessdown"}).ok, false);
    EXPECT_DOUBLE_EQ(env.brightnessService.levels[2], 0.5);
}

// "Stop mirroring" names either side of a mirrored pair: the display that mirrors and the
// one it shows (the main display here, which the pointer finds of the pair). Each mirror
// ends once, whichever of its sides the command names.
TEST_F(RouterTest, MirrorOffEndsTheMirrorFromEitherSide) {
    env.list[2].mirrorOf = 1; // "Màn Hình" shows the built-in display
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {{"set", "display=main", "mirror=off"}, {"mirror 3 of none"}},
        {{"set", "name=built-in display", "mirror=off"}, {"mirror 3 of none"}},
        {{"set", "name=màn hình", "mirror=off"}, {"mirror 3 of none"}},
        {{"set", "display=all", "mirror=off"}, {"mirror 3 of none", "mirror 2 of none"}},
    };
    for (const Case& c : cases) {
        env.calls.clear();
        EXPECT_EQ(send(c.words), (AutomationReply{true, "ok"})) << c.words[1];
        EXPECT_EQ(env.calls, c.calls) << c.words[1];
    }
    env.pointer.reset();
    EXPECT_EQ(send({"set", "mirror=off"}), (AutomationReply{false, "no display matches"}));
}

TEST_F(RouterTest, TogglesReadTheStateThenSet) {
    env.ddcService.reachable = {2, 3};
    env.xdrService.capable[1] = true;
    // Mute never read: on; once cached as muted: off.
    EXPECT_EQ(send({"toggle", "mute"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(send({"toggle", "mute"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"ddc 2 141=1", "ddc 2 141=2"}));
    env.calls.clear();
    EXPECT_EQ(send({"toggle", "invert"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(send({"toggle", "invert"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(send({"toggle", "display=builtin", "xdr"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(send({"toggle", "display=builtin", "xdr"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"invert 2 on", "invert 2 off", "xdr 1 on", "xdr 1 off"}));
    EXPECT_EQ(send({"toggle", "xdr"}), (AutomationReply{false, "Office is not an XDR display"}));
    // The picture switch goes through the display action for each display, never through set.
    env.calls.clear();
    EXPECT_EQ(send({"toggle", "name=office", "pip"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"pictureInPicture 2", "pictureInPicture 3"}));

    // Night light whose state cannot be read: the toggle switches it on (the display action
    // would do nothing); a switch the system lacks altogether is answered as such.
    env.switchService.night.reset();
    EXPECT_EQ(send({"toggle", "nightshift"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.switchService.night, true);
    env.switchService.nightAvailable = env.switchService.toneAvailable = false;
    env.switchService.night.reset();
    EXPECT_EQ(send({"toggle", "nightshift"}), (AutomationReply{false, "nightshift is not available on this machine"}));
    EXPECT_EQ(send({"set", "nightshift=off"}), (AutomationReply{false, "nightshift is not available on this machine"}));
    EXPECT_EQ(send({"set", "truetone=on"}), (AutomationReply{false, "truetone is not available on this machine"}));
    EXPECT_EQ(send({"toggle", "truetone"}), (AutomationReply{false, "truetone is not available on this machine"}));
}

// One brightness step on a grid of sixteenths, counted again from 1 above 1.
TEST_F(RouterTest, BrightnessStepsAndOtherActions) {
    struct Case {
        double from;
        bool extended;
        const char* action;
        double to;
    };
    for (const Case& c : {Case{0.5, false, "brightnessup", 0.5625}, Case{0.4999999, false, "brightnessup", 0.5625},
                          Case{0.4999, false, "brightnessup", 0.5}, Case{1.0, false, "brightnessup", 1.0},
                          Case{1.0, true, "brightnessup", 1.0625}, Case{1.0, false, "brightnessdown", 0.9375},
                          Case{0.0, false, "brightnessdown", 0.0}, Case{1.03, true, "brightnessdown", 1.0}}) {
        env.xdrService.capable[2] = env.xdrService.boost[2] = c.extended;
        env.brightnessService.levels[2] = c.from;
        env.calls.clear();
        EXPECT_EQ(send({"perform", c.action}), (AutomationReply{true, "ok"}));
        EXPECT_DOUBLE_EQ(env.brightnessService.levels[2], c.to) << c.action << " from " << c.from;
        EXPECT_EQ(env.calls.back(), "osd 2"); // the on-screen display follows each step
    }

    env.calls.clear();
    env.ddcService.reachable = {2};
    EXPECT_EQ(send({"perform", "volumeup", "volumedown"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(send({"perform", "display=all", "main", "pip"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"volume up 2", "volume down 2", "main 1", "main 2", "main 3",
                                                   "pictureInPicture 1", "pictureInPicture 2", "pictureInPicture 3"}));
    // A monitor that has not answered yet (nothing saved either) is not stepped from a
    // guess, and the script hears why.
    env.actionService.unknown = {2};
    env.calls.clear();
    EXPECT_EQ(send({"perform", "volumeup"}),
              (AutomationReply{false, "Office has not reported its volume yet, try again in a moment"}));
    EXPECT_EQ(send({"perform", "brightnessdown"}),
              (AutomationReply{false, "Office has not reported its brightness yet, try again in a moment"}));
    EXPECT_TRUE(env.calls.empty());
    env.actionService.unknown.clear();

    env.pointer.reset();
    env.calls.clear();
    EXPECT_EQ(send({"perform", "stoppictures"}), (AutomationReply{true, "ok"}));
    EXPECT_EQ(send({"perform", "brightnessup"}), (AutomationReply{false, "no display matches"}));
    EXPECT_EQ(env.calls, (std::vector<std::string>{"stop pictures"}));
}

// What the desktop or the monitor refuses, or the machine cannot do at all, is answered as
// such and reaches no service; the same names answer "ok" where they can happen.
TEST_F(RouterTest, RefusalsOfTheDesktopTheMonitorAndTheMachine) {
    env.ddcService.reachable = {2};
    struct Case {
        std::vector<std::string> words;
        AutomationReply refused;
    };
    const std::vector<Case> cases{
        // The monitor answered that it has no volume or contrast control.
        {{"set", "volume=40%"}, {false, "Office has no volume control"}},
        {{"set", "contrast=0.5"}, {false, "Office has no contrast control"}},
        {{"perform", "volumeup"}, {false, "Office has no volume control"}},
        {{"perform", "volumedown"}, {false, "Office has no volume control"}},
        // No DDC connection at all: the steps say so as set does.
        {{"perform", "display=Màn Hình", "volumeup"}, {false, "Màn Hình has no DDC connection"}},
        // A machine without HiDPI or camera-housing modes, HDR or presets.
        {{"toggle", "hdr"}, {false, "hdr is not available on this machine"}},
        {{"set", "hdr=on"}, {false, "hdr is not available on this machine"}},
        {{"toggle", "hidpi"}, {false, "hidpi is not available on this machine"}},
        {{"set", "hidpi=off"}, {false, "hidpi is not available on this machine"}},
        {{"toggle", "notch"}, {false, "notch is not available on this machine"}},
        {{"set", "preset=1"}, {false, "preset is not available on this machine"}},
        // The desktop refused the colour scheme, or there is none to change.
        {{"set", "darkmode=on"}, {false, "darkmode was not changed: the desktop refused the change"}},
        {{"toggle", "darkmode"}, {false, "darkmode was not changed: the desktop refused the change"}},
    };
    env.panelService.presetLists[2] = {{1, "Design"}};
    auto refuseAll = [&](bool refuse) {
        env.ddcService.lacking.clear();
        env.missing.clear();
        if (refuse) {
            env.ddcService.lacking = {{2, 0x62}, {2, 0x12}};
            env.missing = {DisplayAction::toggleHDR, DisplayAction::toggleHiDPI, DisplayAction::toggleNotch,
                           DisplayAction::nextPreset};
        }
        env.switchService.darkRefused = refuse;
    };
    for (const Case& c : cases) {
        std::string words;
        for (const auto& w : c.words) words += w + " ";
        refuseAll(true);
        env.calls.clear();
        EXPECT_EQ(send(c.words), c.refused) << words;
        EXPECT_EQ(env.calls, std::vector<std::string>{}) << words;
        if (c.refused.text.find("DDC connection") != std::string::npos) continue;
        refuseAll(false);
        EXPECT_EQ(send(c.words), (AutomationReply{true, "ok"})) << words;
    }
    refuseAll(false);
    env.switchService.darkAvailable = false;
    EXPECT_EQ(send({"set", "darkmode=on"}), (AutomationReply{false, "darkmode is not available on this machine"}));
}
