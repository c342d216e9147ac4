#include "services/automation/live_environment.hpp"

#include <limits>

#include "core/displays/display_info.hpp"
#include "core/model/display_identity.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/automation/automation_router.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/root_instance.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"

namespace vistrel {
namespace {

class LiveEnvironment final : public AutomationEnvironment {
public:
    std::vector<AutomationDisplay> displays() override {
        auto& manager = DisplayManager::shared();
        std::vector<AutomationDisplay> out;
        for (const auto& info : manager.displays()) out.push_back(convert(info, manager));
        return out;
    }

    std::optional<std::uint32_t> displayUnderPointer() override {
        if (auto d = DisplayManager::shared().displayUnderPointer()) return d->id;
        return std::nullopt;
    }

    std::vector<AutomationGroup> displayGroups() override {
        std::vector<AutomationGroup> out;
        for (const auto& g : SettingsViewModel::shared().settings().displayGroups) out.push_back({g.name, g.displays});
        return out;
    }

    bool advancedSettings() override { return SettingsViewModel::shared().settings().displaysAdvanced; }
    std::uint64_t refusedWrites() override { return DisplayManager::shared().refusedWrites(); }

    Modes* modes() override { return &modes_; }
    Configuration* configuration() override { return &configuration_; }
    PanelFacts* panelFacts() override { return &panel_; }
    Connection* connection() override { return &connection_; }
    Brightness* brightness() override { return &brightness_; }
    ExtendedBrightness* extendedBrightness() override {
        return RootInstance<XDRController>::exists() ? &extended_ : nullptr;
    }
    DDC* ddc() override { return RootInstance<DDCController>::exists() ? &ddc_ : nullptr; }
    Actions* actions() override { return RootInstance<DisplayActionRunner>::exists() ? &actions_ : nullptr; }
    Pictures* pictures() override { return RootInstance<StreamController>::exists() ? &pictures_ : nullptr; }
    SystemSwitches* systemSwitches() override { return &switches_; }
    Safety* safety() override { return &safety_; }
    Layouts* layouts() override { return &layouts_; }

private:
    struct LiveModes final : Modes {
        std::vector<DisplayModeInfo> modes(std::uint32_t display) override { return ModeController::shared().modes(display); }
        std::optional<DisplayModeInfo> current(std::uint32_t display) override {
            return ModeController::shared().current(display);
        }
        bool set(const DisplayModeInfo& mode, const AutomationDisplay& d) override {
            return ModeController::shared().set(mode, d);
        }
        std::optional<bool> showsNotch(const AutomationDisplay& d) override { return ModeController::shared().showsNotch(d); }
    } modes_;

    struct LiveConfiguration final : Configuration {
        void setMain(const AutomationDisplay& d) override { ConfigurationController::shared().setMain(d); }
        void setMirror(const AutomationDisplay& d, const std::optional<AutomationDisplay>& of) override {
            std::optional<DisplayInfo> target;
            if (of) target = *of;
            ConfigurationController::shared().setMirror(d, target);
        }
        bool setRotation(int degrees, const AutomationDisplay& d) override {
            return ConfigurationController::shared().setRotation(degrees, d);
        }
        void setHDR(bool on, const AutomationDisplay& d) override { ConfigurationController::shared().setHDR(on, d); }
        void setPreset(std::int64_t preset, const AutomationDisplay& d, double settleSeconds) override {
            ConfigurationController::shared().setPreset(preset, d, settleSeconds);
        }
    } configuration_;

    struct LiveConnection final : Connection {
        std::vector<SwitchedOff> disconnected() override {
            std::vector<SwitchedOff> out;
            for (const auto& entry : ConnectionController::shared().disconnected()) out.push_back({entry.id, entry.name});
            return out;
        }
        std::optional<std::string> refusal(const AutomationDisplay& d) override {
            return ConnectionController::shared().refusal(d);
        }
        std::optional<std::string> disconnect(const AutomationDisplay& d, bool confirm) override {
            auto& controller = ConnectionController::shared();
            if (controller.disconnect(d, confirm)) return std::nullopt;
            return controller.failure();
        }
        bool reconnect(std::uint32_t id) override { return ConnectionController::shared().reconnect(id); }
    } connection_;

    struct LiveBrightness final : Brightness {
        double value(const AutomationDisplay& d) override { return BrightnessController::shared().value(d); }
        std::string method(const AutomationDisplay& d) override {
            return std::string(rawValue(BrightnessController::shared().method(d)));
        }
        void set(double level, const AutomationDisplay& d) override { BrightnessController::shared().set(level, d); }
        bool isLocked(const AutomationDisplay& d) override { return BrightnessController::shared().isLocked(d.id); }
        bool inverted(const AutomationDisplay& d) override { return DisplayManager::shared().profile(d).picture.invert; }
        void setInverted(bool on, const AutomationDisplay& d) override {
            PictureAdjustment picture = DisplayManager::shared().profile(d).picture;
            picture.invert = on;
            BrightnessController::shared().setPicture(picture, d);
        }
    } brightness_;

    struct LiveExtended final : ExtendedBrightness {
        bool isCapable(const AutomationDisplay& d) override { return XDRController::shared().isCapable(d); }
        bool isBoostOn(const AutomationDisplay& d) override { return DisplayManager::shared().profile(d).xdrBoost; }
        std::optional<double> nits(const AutomationDisplay& d) override { return XDRController::shared().nits(d); }
        bool anyRunning() override { return XDRController::shared().anyRunning(); }
        void setEnabled(bool on, const AutomationDisplay& d) override { XDRController::shared().setEnabled(on, d); }
    } extended_;

    struct LiveDDC final : DDC {
        bool isReachable(const AutomationDisplay& d) override {
            return DDCController::shared().isAvailable(d.id) && DisplayManager::shared().profile(d).ddc.enabled;
        }
        std::optional<std::uint16_t> value(VCPCode code, const AutomationDisplay& d) override {
            return DDCController::shared().value(code, d);
        }
        void set(std::uint16_t value, VCPCode code, const AutomationDisplay& d) override {
            DDCController::shared().set(value, code, d);
        }
        void setFraction(double fraction, VCPCode code, const AutomationDisplay& d) override {
            DDCController::shared().setFraction(fraction, code, d);
        }
        void write(std::uint8_t code, std::uint16_t value, const AutomationDisplay& d) override {
            // Straight to the service, which queues it for the display's own drain; the
            // reply does not wait for the monitor.
            if (RootInstance<DDCService>::exists()) DDCService::shared().write(code, value, d.id, true);
        }
        std::map<std::uint16_t, std::string> inputNames(const AutomationDisplay& d) override {
            return DisplayManager::shared().profile(d).inputNames;
        }
        bool alternateInputCode(const AutomationDisplay& d) override {
            return DisplayManager::shared().profile(d).ddc.lgInputCode;
        }
    } ddc_;

    struct LiveActions final : Actions {
        void perform(DisplayAction action, const AutomationDisplay& d) override {
            DisplayActionRunner::shared().perform(action, d);
        }
        bool stepBrightness(const AutomationDisplay& d, bool up) override {
            return DisplayActionRunner::shared().stepBrightness(d, up);
        }
        bool canChangeVolume() override { return static_cast<bool>(DisplayActionRunner::shared().keys().changeVolume); }
        bool changeVolume(const AutomationDisplay& d, bool up) override {
            using Key = DisplayActionRunner::VolumeKey;
            return DisplayActionRunner::shared().changeVolume(d, up ? Key::up : Key::down, false);
        }
    } actions_;

    struct LivePictures final : Pictures {
        void stopAll() override { StreamController::shared().stopAll(); }
    } pictures_;

    struct LiveSwitches final : SystemSwitches {
        std::optional<bool> nightShift() override { return SystemToggles::nightShift(); }
        bool setNightShift(bool on) override { return SystemToggles::setNightShift(on); }
        std::optional<bool> trueTone() override { return SystemToggles::trueTone(); }
        bool setTrueTone(bool on) override { return SystemToggles::setTrueTone(on); }
        bool darkMode() override { return SystemToggles::darkMode(); }
        void setDarkMode(bool on) override { SystemToggles::setDarkMode(on); }
    } switches_;
    static AutomationDisplay convert(const DisplayInfo& info, const DisplayManager& manager) {
        AutomationDisplay d;
        static_cast<DisplayInfo&>(d) = info;
        d.profileName = manager.profile(info).name;
        return d;
    }

    struct LivePanel final : PanelFacts {
        std::vector<Preset> presets(std::uint32_t display) override {
            std::vector<Preset> out;
            for (const auto& p : DisplayFeatures::shared().presets(display).all) out.push_back({p.id, p.name});
            return out;
        }
        bool hasHDRModes(std::uint32_t display) override { return DisplayFeatures::shared().hasHDRModes(display); }
        std::optional<bool> prefersHDR(std::uint32_t display) override {
            return DisplayFeatures::shared().prefersHDR(display);
        }
        std::optional<double> builtInNits() override { return DisplayFeatures::shared().builtInNits(); }
    } panel_;

    struct LiveSafety final : Safety {
        void panic() override { DisplaySafety::shared().panic(); }
    } safety_;

    struct LiveLayouts final : Layouts {
        std::optional<std::string> restore() override { return LayoutGuard::shared().restoreNow(); }
        std::optional<std::string> keepCurrent() override { return LayoutGuard::shared().saveCurrent(); }
    } layouts_;
};

} // namespace

void installLiveAutomationEnvironment() {
    static LiveEnvironment environment;
    AutomationRouter::setEnvironment(&environment);
}

} // namespace vistrel
