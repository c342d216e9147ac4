#include "services/automation/live_environment.hpp"

#include <limits>

#include "core/displays/display_info.hpp"
#include "core/model/display_identity.hpp"
#include "services/automation/automation_router.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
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

    Modes* modes() override { return &modes_; }
    Configuration* configuration() override { return &configuration_; }
    PanelFacts* panelFacts() override { return &panel_; }
    Connection* connection() override { return &connection_; }
    Brightness* brightness() override { return &brightness_; }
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
    } brightness_;

    struct LiveSwitches final : SystemSwitches {
        std::optional<bool> nightShift() override { return SystemToggles::nightShift(); }
        void setNightShift(bool on) override { SystemToggles::setNightShift(on); }
        std::optional<bool> trueTone() override { return SystemToggles::trueTone(); }
        void setTrueTone(bool on) override { SystemToggles::setTrueTone(on); }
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
        void restore() override { LayoutGuard::shared().restoreNow(); }
        void keepCurrent() override { LayoutGuard::shared().saveCurrent(); }
    } layouts_;
};

} // namespace

void installLiveAutomationEnvironment() {
    static LiveEnvironment environment;
    AutomationRouter::setEnvironment(&environment);
}

} // namespace vistrel
