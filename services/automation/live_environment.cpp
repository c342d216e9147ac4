/*
 * Puts the router's environment interface on top of the running services. One object holds the
 * bundle of services, and each nested part forwards its calls to the service it needs, converting
 * between the router's types and the service's own on the way. The router reaches a part through
 * its accessor, which gives null when an optional service is absent. The parts use those optional
 * pointers without checking them, so the accessors are the guard. Little is stored here: answers
 * are read from the services at each call, so they follow the current displays and settings.
 */
#include "services/automation/live_environment.hpp"

#include <limits>

#include "core/displays/display_info.hpp"
#include "core/model/display_identity.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/automation/automation_router.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/displays/stored_profile.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {
namespace {

// The parts refer back into this object's own service bundle, so the object has to stay where it
// was built. A copy's parts would still point at the first object. The factory creates it on the
// heap and hands out only a pointer.
class LiveEnvironment final : public AutomationEnvironment {
public:
    explicit LiveEnvironment(const LiveAutomationServices& services)
        : s_(services), modes_(s_), configuration_(s_), connection_(s_), brightness_(s_), extended_(s_), ddc_(s_),
          actions_(s_), pictures_(s_), switches_(s_.features), panel_(s_), safety_(s_), layouts_(s_) {}

    // Builds a fresh list at each call, so a display that has come or gone since the last call is
    // reflected. The entries are copies, and changing one does not touch the registry.
    std::vector<AutomationDisplay> displays() override {
        auto& manager = s_.displays;
        std::vector<AutomationDisplay> out;
        for (const auto& info : manager.displays()) out.push_back(convert(info, manager));
        return out;
    }

    std::optional<DisplayId> displayUnderPointer() override {
        if (auto d = s_.displays.displayUnderPointer()) return d->id;
        return std::nullopt;
    }

    std::vector<AutomationGroup> displayGroups() override {
        std::vector<AutomationGroup> out;
        for (const auto& g : s_.settings.settings().displayGroups) out.push_back({g.name, g.displays});
        return out;
    }

    bool advancedSettings() override { return s_.settings.settings().displaysAdvanced; }
    // With no action runner this answers true for each action; the absence shows through
    // actions(), which gives null then.
    bool offers(DisplayAction action) override { return !s_.actions || s_.actions->canPerform(action); }
    std::uint64_t refusedWrites() override { return s_.displays.refusedWrites(); }

    // The pointers handed out from here on belong to this object and last as long as it does;
    // callers must not delete them. The four that test a service first stand for optional ones,
    // and a caller has to check those for null before use.
    Modes* modes() override { return &modes_; }
    Configuration* configuration() override { return &configuration_; }
    PanelFacts* panelFacts() override { return &panel_; }
    Connection* connection() override { return &connection_; }
    Brightness* brightness() override { return &brightness_; }
    ExtendedBrightness* extendedBrightness() override { return s_.extended ? &extended_ : nullptr; }
    DDC* ddc() override { return s_.ddc ? &ddc_ : nullptr; }
    Actions* actions() override { return s_.actions ? &actions_ : nullptr; }
    Pictures* pictures() override { return s_.pictures ? &pictures_ : nullptr; }
    SystemSwitches* systemSwitches() override { return &switches_; }
    Safety* safety() override { return &safety_; }
    Layouts* layouts() override { return &layouts_; }

private:
    // Must stay declared before the parts: members are built in declaration order, and each part
    // is built from this one. It is a copy of the bundle, so the caller's struct may go away after
    // construction, but the services it refers to may not.
    const LiveAutomationServices s_;

    // What each part of the environment reads: the services.
    struct Over {
        explicit Over(const LiveAutomationServices& services) : s(services) {}
        // Bound to the environment's own copy of the bundle, not to the constructor's argument,
        // which may be a temporary.
        const LiveAutomationServices& s;
    };

    struct LiveModes final : Modes, Over {
        using Over::Over;
        std::vector<DisplayModeInfo> modes(DisplayId display) override { return s.modes.modes(display); }
        std::optional<DisplayModeInfo> current(DisplayId display) override {
            return s.modes.current(display);
        }
        bool set(const DisplayModeInfo& mode, const AutomationDisplay& d) override {
            return s.modes.set(mode, d);
        }
        std::optional<bool> showsNotch(const AutomationDisplay& d) override { return s.modes.showsNotch(d); }
    } modes_;

    struct LiveConfiguration final : Configuration, Over {
        using Over::Over;
        void setMain(const AutomationDisplay& d) override { s.configuration.setMain(d); }
        void setMirror(const AutomationDisplay& d, const std::optional<AutomationDisplay>& of) override {
            std::optional<DisplayInfo> target;
            // Keeps only the DisplayInfo part of the display, which is the type the controller
            // takes. With no display given, the target stays empty, and that is how a mirror is
            // ended.
            if (of) target = *of;
            s.configuration.setMirror(d, target);
        }
        bool setRotation(int degrees, const AutomationDisplay& d) override {
            return s.configuration.setRotation(degrees, d);
        }
        void setHDR(bool on, const AutomationDisplay& d) override { s.configuration.setHDR(on, d); }
        void setPreset(std::int64_t preset, const AutomationDisplay& d, double settleSeconds) override {
            s.configuration.setPreset(preset, d, settleSeconds);
        }
    } configuration_;

    struct LiveConnection final : Connection, Over {
        using Over::Over;
        std::vector<SwitchedOff> disconnected() override {
            std::vector<SwitchedOff> out;
            for (const auto& entry : s.connection.disconnected()) out.push_back({entry.id, entry.name});
            return out;
        }
        std::optional<std::string> refusal(const AutomationDisplay& d) override {
            return s.connection.refusal(d);
        }
        // An empty result means the display was switched off. The failure text is read right after
        // the refused call, while it still describes this attempt.
        std::optional<std::string> disconnect(const AutomationDisplay& d, bool confirm) override {
            auto& controller = s.connection;
            if (controller.disconnect(d, confirm)) return std::nullopt;
            return controller.failure();
        }
        bool reconnect(DisplayId id) override { return s.connection.reconnect(id); }
        void reconnectAll() override { s.connection.reconnectAll(); }
    } connection_;

    struct LiveBrightness final : Brightness, Over {
        using Over::Over;
        double value(const AutomationDisplay& d) override { return s.brightness.value(d); }
        std::string method(const AutomationDisplay& d) override {
            return std::string(rawValue(s.brightness.method(d)));
        }
        void set(double level, const AutomationDisplay& d) override { s.brightness.set(level, d); }
        bool isLocked(const AutomationDisplay& d) override { return s.brightness.isLocked(d.id); }
        bool inverted(const AutomationDisplay& d) override { return s.displays.profile(d).picture.invert; }
        void setInverted(bool on, const AutomationDisplay& d) override {
            // Starts from the stored picture and changes the one field, so the display's other
            // picture adjustments are handed back as they were. Building a new PictureAdjustment
            // here would reset them.
            PictureAdjustment picture = s.displays.profile(d).picture;
            picture.invert = on;
            s.brightness.setPicture(picture, d);
        }
    } brightness_;

    struct LiveExtended final : ExtendedBrightness, Over {
        using Over::Over;
        bool isCapable(const AutomationDisplay& d) override { return s.extended->isCapable(d); }
        // Reads the switch stored in the display's profile, found by its key, while isCapable and
        // anyRunning ask the controller. A display can therefore have the boost on here with
        // nothing running.
        bool isBoostOn(const AutomationDisplay& d) override { return profileIn(s.displays.profiles(), d.key).xdrBoost; }
        std::optional<double> nits(const AutomationDisplay& d) override { return s.extended->nits(d); }
        bool anyRunning() override { return s.extended->anyRunning(); }
        void setEnabled(bool on, const AutomationDisplay& d) override { s.extended->setEnabled(on, d); }
        // The reason is the same for all displays, so the argument is unused. An empty result
        // means nothing holds the boost back.
        std::optional<std::string> heldBack(const AutomationDisplay&) override {
            const auto reason = s.extended->heldBack();
            if (!reason) return std::nullopt;
            switch (*reason) {
            case XDRBoost::StopReason::lowBattery: return std::string("the battery is low");
            case XDRBoost::StopReason::heat: return std::string("the computer is too hot");
            // Leaves the switch for the sentence below it, which also ends the function for a
            // reason the cases do not name.
            case XDRBoost::StopReason::noHeadroom: break;
            }
            return std::string("the screen has no room above its normal white");
        }
    } extended_;

    struct LiveDDC final : DDC, Over {
        using Over::Over;
        // Both halves are needed: the controller has to find the display available, and the user
        // must not have turned DDC off in its profile.
        bool isReachable(const AutomationDisplay& d) override {
            return s.ddc->isAvailable(d.id) && s.displays.profile(d).ddc.enabled;
        }
        std::optional<std::uint16_t> value(VCPCode code, const AutomationDisplay& d) override {
            return s.ddc->value(code, d);
        }
        void set(std::uint16_t value, VCPCode code, const AutomationDisplay& d) override {
            s.ddc->set(value, code, d);
        }
        void setFraction(double fraction, VCPCode code, const AutomationDisplay& d) override {
            s.ddc->setFraction(fraction, code, d);
        }
        void write(std::uint8_t code, std::uint16_t value, const AutomationDisplay& d) override {
            // Straight to the service, which queues it for the display's own drain; the
            // reply does not wait for the monitor.
            if (s.ddcService) s.ddcService->write(code, value, d.id, true);
        }
        std::map<std::uint16_t, std::string> inputNames(const AutomationDisplay& d) override {
            return s.displays.profile(d).inputNames;
        }
        bool alternateInputCode(const AutomationDisplay& d) override {
            return s.displays.profile(d).ddc.lgInputCode;
        }
        bool lacks(VCPCode code, const AutomationDisplay& d) override { return s.ddc->isUnsupported(code, d); }
    } ddc_;

    struct LiveActions final : Actions, Over {
        using Over::Over;
        void perform(DisplayAction action, const AutomationDisplay& d) override {
            s.actions->perform(action, d);
        }
        bool stepBrightness(const AutomationDisplay& d, bool up) override {
            return s.actions->stepBrightness(d, up);
        }
        bool canChangeVolume() override { return s.actions->canChangeVolume(); }
        bool changeVolume(const AutomationDisplay& d, bool up) override {
            using Key = DisplayActionRunner::VolumeKey;
            // The router's up or down flag becomes one of the runner's two volume keys, so a
            // scripted step takes the same path as a key press.
            return s.actions->changeVolume(d, up ? Key::up : Key::down, false);
        }
    } actions_;

    struct LivePictures final : Pictures, Over {
        using Over::Over;
        void stopAll() override { s.pictures->stopAll(); }
    } pictures_;

    // Does not derive from Over like the other parts: it needs the features service alone, which
    // its toggles are built on.
    struct LiveSwitches final : SystemSwitches {
        explicit LiveSwitches(DisplayFeatures& features) : toggles(features) {}
        SystemToggles toggles;
        std::optional<bool> nightShift() override { return toggles.nightShift(); }
        bool setNightShift(bool on) override { return toggles.setNightShift(on); }
        std::optional<bool> trueTone() override { return toggles.trueTone(); }
        bool setTrueTone(bool on) override { return toggles.setTrueTone(on); }
        bool darkMode() override { return toggles.darkMode(); }
        bool setDarkMode(bool on) override { return toggles.setDarkMode(on); }
        bool hasDarkMode() override { return toggles.hasDarkMode(); }
    } switches_;
    static AutomationDisplay convert(const DisplayInfo& info, const DisplayManager& manager) {
        AutomationDisplay d;
        // Assigns the DisplayInfo base in one step, so a field added to DisplayInfo is carried
        // over without a change here. Only what AutomationDisplay adds needs its own line, such as
        // the profile name below.
        static_cast<DisplayInfo&>(d) = info;
        d.profileName = profileIn(manager.profiles(), info.key).name;
        return d;
    }

    struct LivePanel final : PanelFacts, Over {
        using Over::Over;
        // Passes on just the id and name of each preset, in the service's order. That order
        // matters to setPreset in the route handlers, which takes the first name that matches.
        std::vector<Preset> presets(DisplayId display) override {
            std::vector<Preset> out;
            for (const auto& p : s.features.presets(display).all) out.push_back({p.id, p.name});
            return out;
        }
        bool hasHDRModes(DisplayId display) override { return s.features.hasHDRModes(display); }
        std::optional<bool> prefersHDR(DisplayId display) override {
            return s.features.prefersHDR(display);
        }
        std::optional<double> builtInNits() override { return s.features.builtInNits(); }
    } panel_;

    struct LiveSafety final : Safety, Over {
        using Over::Over;
        void panic() override { s.safety.panic(); }
    } safety_;

    struct LiveLayouts final : Layouts, Over {
        using Over::Over;
        // Both calls pass the service's optional text through unchanged; the route handlers read a
        // text as the reason it failed and an empty result as done.
        std::optional<std::string> restore() override { return s.layouts.restoreNow(); }
        std::optional<std::string> keepCurrent() override { return s.layouts.saveCurrent(); }
    } layouts_;
};

} // namespace

std::unique_ptr<AutomationEnvironment> makeLiveAutomationEnvironment(const LiveAutomationServices& services) {
    // The struct is copied into the object, while the services it names are shared with the rest
    // of the program.
    return std::make_unique<LiveEnvironment>(services);
}

} // namespace vistrel
