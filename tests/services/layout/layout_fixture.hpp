#pragma once
// The layout guard over a simulated machine, with the registry (and a database behind it),
// modes, configuration, safety and settings it works with; shared by the guard's service
// tests and the arrangement page's widget tests.

#include <algorithm>
#include <functional>
#include <memory>

#include "core/store/database.hpp"
#include "os/appearance/sim_appearance.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "tests/services/modes/fixture.hpp"

namespace vistrel::testing_layout {

using testing_modes::ManualTimer;

// The default rig: 1 the main built-in panel 1440 × 900 at (0, 0); 2 "VT2720 Pro" 2560 ×
// 1440 at (1440, −540), can turn; 3 "ZW24 Office" 1920 × 1080 at (−1920, 0), can turn.
struct LayoutGuardTest : testing_modes::MachineFixture {
    void start(os::sim::Rig rig = os::sim::defaultRig()) {
        boot(std::move(rig));
        // The same registry, now with a database behind it.
        auto t = std::make_unique<ManualTimer>();
        timer = t.get();
        manager = std::make_unique<DisplayManager>(apis, store, std::move(t));
        manager->start();
        profiles = std::make_shared<os::sim::SimColorProfiles>(machine);
        modeController = std::make_unique<ModeController>(*manager, *safety);
        settings = std::make_unique<SettingsViewModel>(std::nullopt);
        settings->loadIfNeeded();
        gamma = std::make_unique<GammaController>(*manager, backend);
        overlay = std::make_unique<DimOverlay>(*manager);
        brightness = std::make_unique<BrightnessController>(*manager, *gamma, *overlay, *settings, *safety);
        configurationController = std::make_unique<ConfigurationController>(*manager, *safety, *brightness, profiles);
        guard = std::make_unique<LayoutGuard>(*manager, *modeController, *configurationController, *safety, *settings);
        guard->setClock([this] { return now; });
        modeController->start();
        guard->start();
    }
    void protect(bool on = true) {
        settings->edit([&](AppSettings& s) { s.displaysProtection.enabled = on; });
    }
    Point origin(std::uint32_t id) const { return machine->display(id)->rig.origin; }
    std::int64_t mode(std::uint32_t id) const { return machine->display(id)->rig.mode; }

    // Another program changes the displays: straight through the system's configuration.
    void otherProgram(const std::function<void(os::ConfigTransaction&)>& change) {
        auto t = machine->backend()->configuration->begin();
        ASSERT_TRUE(t);
        change(*t);
        ASSERT_TRUE(t->complete(os::ConfigScope::permanent));
    }
    // Moves display 2 up by 100 points, as another program would, and lets the change
    // handlers run.
    void nudge() {
        machine->setOriginExternally(2, Point{origin(2).x, origin(2).y - 100});
        settle();
    }

    static std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
        return std::size_t(std::count(lines.begin(), lines.end(), line));
    }

    AppDatabase db = AppDatabase::inMemory();
    DisplayStore store{db.dbQueue()};
    std::shared_ptr<os::sim::SimColorProfiles> profiles;
    std::unique_ptr<ModeController> modeController;
    std::unique_ptr<SettingsViewModel> settings;
    std::unique_ptr<GammaController> gamma;
    std::unique_ptr<DimOverlay> overlay;
    std::unique_ptr<BrightnessController> brightness;
    std::unique_ptr<ConfigurationController> configurationController;
    std::unique_ptr<LayoutGuard> guard;
    LayoutGuard::Clock::time_point now = LayoutGuard::Clock::time_point{} + std::chrono::hours(1);
};

} // namespace vistrel::testing_layout
