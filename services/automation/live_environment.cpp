#include "services/automation/live_environment.hpp"

#include "core/displays/display_info.hpp"
#include "core/model/display_identity.hpp"
#include "services/automation/automation_router.hpp"
#include "services/displays/display_manager.hpp"
#include "services/displays/display_private_apis.hpp"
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

    std::optional<DisplayModeInfo> currentMode(std::uint32_t display) override {
        auto& apis = DisplayPrivateAPIs::shared();
        auto number = apis.currentMode(display);
        if (!number) return std::nullopt;
        auto list = apis.modes(display);
        const auto modes = list ? *list : apis.publicModes(display);
        for (const auto& m : modes)
            if (m.number == *number) return m;
        return std::nullopt;
    }

    PanelFacts* panelFacts() override { return &panel_; }
    Safety* safety() override { return &safety_; }

private:
    static AutomationDisplay convert(const DisplayInfo& info, const DisplayManager& manager) {
        AutomationDisplay d;
        d.id = info.id;
        d.key = info.key;
        d.kind = std::string(rawValue(info.kind));
        d.systemName = info.systemName;
        d.profileName = manager.profile(info).name;
        d.isMain = info.isMain;
        d.rotation = info.rotation;
        d.mirrorOf = info.mirrorOf;
        d.hasAppleBrightness = info.hasAppleBrightness;
        return d;
    }

    struct LivePanel final : PanelFacts {
        std::vector<Preset> presets(std::uint32_t display) override {
            std::vector<Preset> out;
            for (const auto& p : DisplayPrivateAPIs::shared().presets(display).all) out.push_back({p.id, p.name});
            return out;
        }
        bool hasHDRModes(std::uint32_t display) override { return DisplayPrivateAPIs::shared().hasHDRModes(display); }
        std::optional<bool> prefersHDR(std::uint32_t display) override {
            return DisplayPrivateAPIs::shared().prefersHDR(display);
        }
        std::optional<double> builtInNits() override { return DisplayPrivateAPIs::shared().builtInNits(); }
    } panel_;

    struct LiveSafety final : Safety {
        void panic() override { DisplaySafety::shared().panic(); }
    } safety_;
};

} // namespace

void installLiveAutomationEnvironment() {
    static LiveEnvironment environment;
    AutomationRouter::setEnvironment(&environment);
}

} // namespace vistrel
