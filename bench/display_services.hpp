#pragma once
// The services a display page draws from, started over a sim machine, and the main window
// showing display pages: the set-up the benchmarks of display pages share.

#include <QApplication>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/log.hpp"
#include "os/sim/machine.hpp"
#include "os/sim/rig.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/settings_view_model.hpp"
#include "ui/display/display_notices.hpp"
#include "ui/display/display_sections.hpp"
#include "ui/shell/main_window.hpp"

namespace vistrel::bench {

// The benchmark program's QApplication, on the offscreen platform unless one is chosen, made
// on first use (`name` must outlive the program, as a static array does). Never destroyed:
// Qt's clean-up at exit would outlive the widgets' statics.
inline QApplication& offscreenApplication(char* name) {
    static int argc = 1;
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// The services a display page is handed, started over a sim machine with `rig`.
struct DisplayServices {
    DisplayServices(QApplication& application, os::sim::Rig rig)
        : application(application), machine(os::sim::Machine::create(std::move(rig))) {
        log::Store::shared().setMirrorToStderr(false);
        manager.start();
        modes.start();
        brightness.start();
    }
    DisplayPageServices page() {
        return DisplayPageServices{manager, settings, brightness, modes, configuration, ddc,
                                   nullptr, &connection, nullptr, &xdr, {}};
    }
    static BrightnessNeighbours neighbours(DDCController& ddc) {
        BrightnessNeighbours n;
        n.ddc = &ddc;
        return n;
    }

    QApplication& application;
    QTemporaryDir dir;
    Preferences preferences{dir.filePath("defaults.ini")};
    DisplaySafety safety{preferences};
    SettingsViewModel settings{std::nullopt};
    std::shared_ptr<os::sim::Machine> machine;
    std::shared_ptr<os::Backend> backend = machine->backend();
    DisplayManager manager{std::make_shared<DisplayFeatures>(backend), std::nullopt};
    ModeController modes{manager, safety};
    GammaController gamma{manager, backend};
    DimOverlay overlay{manager};
    XDRController xdr{manager, gamma, settings, safety};
    DDCController ddc{manager, backend, nullptr};
    BrightnessController brightness{manager, gamma, overlay, settings, safety, neighbours(ddc)};
    ConfigurationController configuration{manager, safety, brightness};
    ConnectionController connection{manager, safety, settings, std::nullopt,
                                    [](const std::vector<std::string>&) { return nullptr; }, 1};
};

// Lists `displays` in `window`'s sidebar, each with a page of its sections (in a scroll area)
// under the notices; `made`, when given, is set to the page made last.
inline void listDisplayPages(MainWindow& window, DisplayServices& services, const std::vector<DisplayInfo>& displays,
                             DisplaySections** made = nullptr) {
    std::vector<SidebarDisplay> listed;
    for (const auto& d : displays)
        listed.push_back({QString::fromStdString(d.key), QString::fromStdString(d.systemName), d.isMain, d.kind});
    window.setDisplays(listed);
    window.setPageFactory([&services, made](const SidebarSection& section) -> QWidget* {
        auto display = services.manager.display(std::string_view(section.displayKey.toStdString()));
        if (!display) return nullptr;
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* page = new DisplaySections(*display, services.page());
        if (made) *made = page;
        scroll->setWidget(page);
        return scroll;
    });
    window.setHeaderFactory([&services] { return new DisplayNotices(services.safety, &services.gamma); });
}

} // namespace vistrel::bench
