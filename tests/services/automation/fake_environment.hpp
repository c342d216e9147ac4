/*
 * Answers the router's questions from plain fields that a test fills in beforehand, and writes the
 * changes asked of it as lines of text to one shared list, calls, in the order they come. The
 * system switches are the exception: they change their own fields and record nothing. The services
 * reach the list, and now and then each other, through a pointer to the environment that its
 * constructor sets; brightness, for one, takes its upper limit from the extended brightness
 * service. Clearing a with... flag makes that service's getter return null, as on a machine
 * without it.
 */
#pragma once
// A scripted environment for the router: displays, groups and every optional service,
// each of which records what the router asked of it.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/brightness/brightness_curve.hpp"
#include "services/automation/automation_environment.hpp"

namespace vistrel::testing {

struct FakeEnvironment : AutomationEnvironment {
    std::vector<AutomationDisplay> list;
    // Stays empty for a pointer that is over no known display.
    std::optional<std::uint32_t> pointer;
    std::vector<AutomationGroup> groups;
    bool advanced = false;
    // Tests compare these strings, so their wording and number format are part of the fake's
    // contract. One list for all services also shows the order between them, such as a brightness
    // line before its osd line.
    std::vector<std::string> calls;

    std::vector<AutomationDisplay> displays() override { return list; }
    // Counted because a query leaves no line in calls; a test can tell from it whether and how
    // often the pointer was looked up.
    int pointerQueries = 0;
    std::optional<std::uint32_t> displayUnderPointer() override {
        ++pointerQueries;
        return pointer;
    }
    std::vector<AutomationGroup> displayGroups() override { return groups; }
    bool advancedSettings() override { return advanced; }
    // With refuseWrites, every call a service records counts as a write the database refused.
    bool refuseWrites = false;
    // The number grows with the list: if two lines are there before a command and it records one
    // more, it reads 2 and then 3. The system switches record nothing, so they never add to it.
    std::uint64_t refusedWrites() override { return refuseWrites ? calls.size() : 0; }
    std::set<DisplayAction> missing; // actions this fake machine cannot carry out
    // Everything is offered until a test names it in missing.
    bool offers(DisplayAction action) override { return !missing.count(action); }

    struct FakeModes : Modes {
        FakeEnvironment* env = nullptr;
        std::map<std::uint32_t, std::vector<DisplayModeInfo>> lists;
        // Holds the number of a mode, not the mode itself; current() looks it up in lists, so a
        // test has to fill both.
        std::map<std::uint32_t, std::int64_t> currentNumber;
        std::map<std::uint32_t, bool> notch;
        std::vector<DisplayModeInfo> modes(std::uint32_t id) override { return lists[id]; }
        // Gives nothing in two cases: no number was set for the display, or its list has no mode
        // with that number. With modes 1 and 2 listed, number 2 finds the second and number 7
        // finds none.
        std::optional<DisplayModeInfo> current(std::uint32_t id) override {
            auto it = currentNumber.find(id);
            if (it == currentNumber.end()) return std::nullopt;
            for (const auto& m : lists[id])
                if (m.number == it->second) return m;
            return std::nullopt;
        }
        // Only records the request. currentNumber stays as it was, so current() still returns the
        // old mode afterwards.
        bool set(const DisplayModeInfo& mode, const AutomationDisplay& d) override {
            env->calls.push_back("mode " + std::to_string(mode.number) + " on " + std::to_string(d.id));
            return true;
        }
        // The rule itself is the real one from DisplayModes, applied to the scripted modes.
        // Without a current mode there is nothing to judge, and the answer is empty rather than
        // false.
        std::optional<bool> showsNotch(const AutomationDisplay& d) override {
            auto c = current(d.id);
            if (!c) return std::nullopt;
            return DisplayModes::showsNotch(*c, lists[d.id]);
        }
    } modeService;

    struct FakeConfiguration : Configuration {
        FakeEnvironment* env = nullptr;
        void setMain(const AutomationDisplay& d) override { env->calls.push_back("main " + std::to_string(d.id)); }
        void setMirror(const AutomationDisplay& d, const std::optional<AutomationDisplay>& of) override {
            // Reads "mirror 2 of 1" when display 2 is to follow display 1, and "mirror 2 of none"
            // when mirroring ends.
            env->calls.push_back("mirror " + std::to_string(d.id) + " of " + (of ? std::to_string(of->id) : "none"));
        }
        std::set<std::uint32_t> fixedOrientation; // displays the system cannot rotate
        bool setRotation(int degrees, const AutomationDisplay& d) override {
            env->calls.push_back("rotate " + std::to_string(d.id) + " " + std::to_string(degrees));
            // A display that cannot rotate still accepts the angle it already has: at 0 degrees,
            // asking for 0 succeeds and asking for 90 fails. The request is recorded either way.
            return degrees == d.rotation || !fixedOrientation.count(d.id);
        }
        void setHDR(bool on, const AutomationDisplay& d) override {
            env->calls.push_back("hdr " + std::to_string(d.id) + (on ? " on" : " off"));
        }
        void setPreset(std::int64_t preset, const AutomationDisplay& d, double settle) override {
            // std::to_string writes six decimals and the cut keeps three characters, so a settle
            // of 1.5 goes from "1.500000" to "1.5".
            env->calls.push_back("preset " + std::to_string(d.id) + " " + std::to_string(preset) + " " +
                                 std::to_string(settle).substr(0, 3));
        }
    } configurationService;

    struct FakePanel : PanelFacts {
        std::map<std::uint32_t, std::vector<Preset>> presetLists;
        std::map<std::uint32_t, std::optional<bool>> hdr; // present: has HDR modes; value: preference
        std::optional<double> nits;
        std::vector<Preset> presets(std::uint32_t id) override { return presetLists[id]; }
        bool hasHDRModes(std::uint32_t id) override { return hdr.count(id) > 0; }
        // Empty both for a display without HDR modes and for one whose preference is unknown;
        // hasHDRModes() tells the two apart.
        std::optional<bool> prefersHDR(std::uint32_t id) override {
            auto it = hdr.find(id);
            return it == hdr.end() ? std::nullopt : it->second;
        }
        std::optional<double> builtInNits() override { return nits; }
    } panelService;

    struct FakeConnection : Connection {
        FakeEnvironment* env = nullptr;
        std::vector<SwitchedOff> off;
        // Reasons by display id, for refusal() to return. disconnect() does not look at them, so a
        // call made in spite of a refusal shows up in calls.
        std::map<std::uint32_t, std::string> refusals;
        std::vector<SwitchedOff> disconnected() override { return off; }
        std::optional<std::string> refusal(const AutomationDisplay& d) override {
            auto it = refusals.find(d.id);
            if (it == refusals.end()) return std::nullopt;
            return it->second;
        }
        std::optional<std::string> failure; // what every disconnect answers
        std::optional<std::string> disconnect(const AutomationDisplay& d, bool confirm) override {
            // Recorded before the answer, so an attempt that fails is visible too. The list off is
            // not touched here or in reconnect(); a test that needs a display to be switched off
            // puts it there itself.
            env->calls.push_back("off " + std::to_string(d.id) + (confirm ? " confirm" : ""));
            return failure;
        }
        bool reconnect(std::uint32_t id) override {
            env->calls.push_back("on " + std::to_string(id));
            return true;
        }
    } connectionService;

    struct FakeBrightness : Brightness {
        FakeEnvironment* env = nullptr;
        std::map<std::uint32_t, double> levels;
        std::set<std::uint32_t> locked;
        std::map<std::uint32_t, bool> invert;
        // A display with no level set reads as 0, since the lookup adds a zero entry.
        double value(const AutomationDisplay& d) override { return levels[d.id]; }
        std::string method(const AutomationDisplay& d) override { return d.isBuiltIn() ? "apple" : "ddc"; }
        // Keeps the level within what the display allows, as the controller does.
        void set(double level, const AutomationDisplay& d) override {
            // A locked display keeps its level and leaves no line in calls, so a test can check
            // that nothing was written.
            if (locked.count(d.id)) return;
            // The range reaches 2.0 only with both capable and boost set. A level of 1.4 is kept
            // then and becomes 1.0 otherwise. xdrService is declared further down, which is fine
            // because member bodies are compiled once the whole outer struct is known.
            const double top = env->xdrService.capable[d.id] && env->xdrService.boost[d.id] ? 2.0 : 1.0;
            levels[d.id] = std::clamp(level, 0.0, top);
            // Records the level after clamping, cut to six characters: 0.5 appears as "0.5000".
            env->calls.push_back("brightness " + std::to_string(d.id) + " " + std::to_string(levels[d.id]).substr(0, 6));
        }
        bool isLocked(const AutomationDisplay& d) override { return locked.count(d.id) > 0; }
        bool inverted(const AutomationDisplay& d) override { return invert[d.id]; }
        void setInverted(bool on, const AutomationDisplay& d) override {
            invert[d.id] = on;
            env->calls.push_back("invert " + std::to_string(d.id) + (on ? " on" : " off"));
        }
    } brightnessService;

    struct FakeDDC : DDC {
        FakeEnvironment* env = nullptr;
        std::set<std::uint32_t> reachable;
        // Last known values by display and code. A test seeds them, or set() does; a code that is
        // absent reads as unknown, not as 0.
        std::map<std::uint32_t, std::map<std::uint8_t, std::uint16_t>> cache;
        std::map<std::uint32_t, std::map<std::uint16_t, std::string>> names;
        std::set<std::uint32_t> alternate;
        bool isReachable(const AutomationDisplay& d) override { return reachable.count(d.id) > 0; }
        std::optional<std::uint16_t> value(VCPCode code, const AutomationDisplay& d) override {
            auto& values = cache[d.id];
            auto it = values.find(static_cast<std::uint8_t>(code));
            if (it == values.end()) return std::nullopt;
            return it->second;
        }
        void set(std::uint16_t value, VCPCode code, const AutomationDisplay& d) override {
            cache[d.id][static_cast<std::uint8_t>(code)] = value;
            // The code is written in decimal, so 0x10 appears as 16.
            env->calls.push_back("ddc " + std::to_string(d.id) + " " + std::to_string(static_cast<int>(code)) + "=" +
                                 std::to_string(value));
        }
        void setFraction(double fraction, VCPCode code, const AutomationDisplay& d) override {
            set(static_cast<std::uint16_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)), code, d);
        }
        // Unlike set(), this leaves the cache alone: value() does not see a raw write. The "raw"
        // prefix keeps the two apart in calls.
        void write(std::uint8_t code, std::uint16_t value, const AutomationDisplay& d) override {
            env->calls.push_back("raw " + std::to_string(d.id) + " " + std::to_string(code) + "=" + std::to_string(value));
        }
        std::map<std::uint16_t, std::string> inputNames(const AutomationDisplay& d) override { return names[d.id]; }
        bool alternateInputCode(const AutomationDisplay& d) override { return alternate.count(d.id) > 0; }
        // Checked by lacks() alone. value() and set() still work for a pair listed here, so a test
        // can see whether the router asked first.
        std::set<std::pair<std::uint32_t, std::uint8_t>> lacking; // (display, code) answered unsupported
        bool lacks(VCPCode code, const AutomationDisplay& d) override {
            return lacking.count({d.id, static_cast<std::uint8_t>(code)}) > 0;
        }
    } ddcService;

    struct FakeActions : Actions {
        FakeEnvironment* env = nullptr;
        bool volume = true;
        void perform(DisplayAction action, const AutomationDisplay& d) override {
            env->calls.push_back(std::string(DisplayActions::rawValue(action)) + " " + std::to_string(d.id));
        }
        // The one step rule, as the action runner applies it.
        std::set<std::uint32_t> unknown; // displays whose level is not known yet
        // Goes through the brightness service, so its clamping and lock apply. A normal step
        // records a brightness line and then an osd line, a step on a locked display just the osd
        // line. An unknown level returns false and records nothing.
        bool stepBrightness(const AutomationDisplay& d, bool up) override {
            if (unknown.count(d.id)) return false;
            env->brightnessService.set(BrightnessCurve::stepExtended(env->brightnessService.value(d), up, false), d);
            env->calls.push_back("osd " + std::to_string(d.id));
            return true;
        }
        bool canChangeVolume() override { return volume; }
        // Does not consult volume, which only canChangeVolume() reports, and keeps no level: the
        // line in calls is the whole effect.
        bool changeVolume(const AutomationDisplay& d, bool up) override {
            if (unknown.count(d.id)) return false;
            env->calls.push_back(std::string("volume ") + (up ? "up " : "down ") + std::to_string(d.id));
            return true;
        }
    } actionService;

    struct FakePictures : Pictures {
        FakeEnvironment* env = nullptr;
        void stopAll() override { env->calls.push_back("stop pictures"); }
    } pictureService;

    struct FakeXDR : ExtendedBrightness {
        // capable, boost and running are independent. Setting one never changes another, so a test
        // describes a running boost by filling all it needs.
        std::map<std::uint32_t, bool> capable;
        std::map<std::uint32_t, bool> boost;
        std::map<std::uint32_t, double> running; // nits while running
        bool isCapable(const AutomationDisplay& d) override { return capable[d.id]; }
        bool isBoostOn(const AutomationDisplay& d) override { return boost[d.id]; }
        std::optional<double> nits(const AutomationDisplay& d) override {
            auto it = running.find(d.id);
            if (it == running.end()) return std::nullopt;
            return it->second;
        }
        bool anyRunning() override { return !running.empty(); }
        FakeEnvironment* env = nullptr;
        // Changes boost but not running, and checks neither capable nor held. Switching it off
        // does not lower a level already above 1.0; the next brightness set() does that.
        void setEnabled(bool on, const AutomationDisplay& d) override {
            boost[d.id] = on;
            env->calls.push_back("xdr " + std::to_string(d.id) + (on ? " on" : " off"));
        }
        std::optional<std::string> held; // why no boost can run now
        // One answer for all displays, as the parameter is ignored.
        std::optional<std::string> heldBack(const AutomationDisplay&) override { return held; }
    } xdrService;

    // Has no link to the environment and so writes nothing to calls; a test reads night, tone and
    // dark to see what was set.
    struct FakeSwitches : SystemSwitches {
        std::optional<bool> night; // nothing: unreadable
        std::optional<bool> tone;
        bool nightAvailable = true, toneAvailable = true; // the switches can be set
        bool dark = false;
        std::optional<bool> nightShift() override { return night; }
        // Reading and setting are scripted separately: night can hold a value while nightAvailable
        // is false. The request then fails and night keeps its value. setTrueTone() works the same
        // way.
        bool setNightShift(bool on) override {
            if (nightAvailable) night = on;
            return nightAvailable;
        }
        std::optional<bool> trueTone() override { return tone; }
        bool setTrueTone(bool on) override {
            if (toneAvailable) tone = on;
            return toneAvailable;
        }
        bool darkMode() override { return dark; }
        bool darkAvailable = true, darkRefused = false; // no desktop to ask; the desktop says no
        // Fails in two ways that hasDarkMode() tells apart: with darkAvailable false it reports no
        // dark mode at all, with darkRefused set it still reports one and only the change fails.
        // dark keeps its value in both.
        bool setDarkMode(bool on) override {
            if (!darkAvailable || darkRefused) return false;
            dark = on;
            return true;
        }
        bool hasDarkMode() override { return darkAvailable; }
    } switchService;

    struct FakeSafety : Safety {
        FakeEnvironment* env = nullptr;
        void panic() override { env->calls.push_back("panic"); }
    } safetyService;

    struct FakeLayouts : Layouts {
        FakeEnvironment* env = nullptr;
        std::optional<std::string> restore() override {
            env->calls.push_back("restore layout");
            // The reason lives in the environment, not in this service, and is empty when the
            // layout may be restored. The attempt is recorded in either case.
            return env->layoutRefusal;
        }
        std::optional<std::string> keepFailure; // what keepCurrent answers
        std::optional<std::string> keepCurrent() override {
            env->calls.push_back("keep layout");
            return keepFailure;
        }
    } layoutService;

    std::optional<std::string> layoutRefusal; // why the fake system refuses the saved layout
    bool withModes = true, withConfiguration = true, withPanel = true, withConnection = true, withBrightness = true,
         withXDR = true, withSafety = true, withSwitches = true, withLayouts = true, withDDC = true, withActions = true,
         withPictures = true;

    // The getters lend pointers to members, so they are valid as long as the environment is, and
    // the caller must not delete them. A flag is read at each call, so a test can take a service
    // away midway.
    Modes* modes() override { return withModes ? &modeService : nullptr; }
    Configuration* configuration() override { return withConfiguration ? &configurationService : nullptr; }
    PanelFacts* panelFacts() override { return withPanel ? &panelService : nullptr; }
    Connection* connection() override { return withConnection ? &connectionService : nullptr; }
    Brightness* brightness() override { return withBrightness ? &brightnessService : nullptr; }
    ExtendedBrightness* extendedBrightness() override { return withXDR ? &xdrService : nullptr; }
    Safety* safety() override { return withSafety ? &safetyService : nullptr; }
    SystemSwitches* systemSwitches() override { return withSwitches ? &switchService : nullptr; }
    Layouts* layouts() override { return withLayouts ? &layoutService : nullptr; }
    DDC* ddc() override { return withDDC ? &ddcService : nullptr; }
    Actions* actions() override { return withActions ? &actionService : nullptr; }
    Pictures* pictures() override { return withPictures ? &pictureService : nullptr; }

    // The services store the address of this object, so it must stay where it was built: in a copy
    // they would still write to the calls of the original. A new service that records needs its
    // line here, as its env is null until then.
    FakeEnvironment() {
        modeService.env = this;
        configurationService.env = this;
        connectionService.env = this;
        safetyService.env = this;
        layoutService.env = this;
        brightnessService.env = this;
        ddcService.env = this;
        actionService.env = this;
        pictureService.env = this;
        xdrService.env = this;
    }
};

// Width and height are the size in points; a HiDPI mode has twice as many pixels each way. mode(1,
// 1920, 1080, 60, true) gives 3840 by 2160 pixels, and without the flag both sizes are the same.
inline DisplayModeInfo mode(std::int64_t number, std::int64_t w, std::int64_t h, double hz, bool hiDPI = false) {
    DisplayModeInfo m;
    m.number = number;
    m.width = w;
    m.height = h;
    m.pixelWidth = hiDPI ? w * 2 : w;
    m.pixelHeight = hiDPI ? h * 2 : h;
    m.refreshRate = hz;
    m.isHiDPI = hiDPI;
    m.bitsPerSample = 8;
    return m;
}

} // namespace vistrel::testing
