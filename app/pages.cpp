#include "app/pages.hpp"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/model/display_identity.hpp"
#include "os/appearance/appearance.hpp"
#include "services/brightness/brightness_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/ddc/ddc_controller.hpp"
#include "services/ddc/ddc_service.hpp"
#include "services/displays/display_manager.hpp"
#include "services/displays/display_private_apis.hpp"
#include "services/language/app_locale.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/sidebar_section.hpp"
#include "ui/brightness/picture_section.hpp"
#include "services/settings/database_location.hpp"
#include "services/tools/display_diagnostics.hpp"
#include "services/tools/override_installer.hpp"
#include "ui/connection/connection_sections.hpp"
#include "ui/ddc/ddc_section.hpp"
#include "ui/layout/arrangement_sections.hpp"
#include "ui/shell/log_window.hpp"
#include "ui/tools/scaling_section.hpp"
#include "ui/tools/settings_diagnostics_section.hpp"

namespace vistrel {
namespace {

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* note(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setEnabled(false);
    return label;
}

// A scrolling page with a heading; the caller adds the sections.
std::pair<QWidget*, QVBoxLayout*> page(const QString& title) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(heading(title));
    scroll->setWidget(body);
    return {scroll, layout};
}

QWidget* displayPage(const QString& key) {
    DisplayManager& manager = DisplayManager::shared();
    const auto& displays = manager.displays();
    const auto it = std::find_if(displays.begin(), displays.end(),
                                 [&](const DisplayInfo& d) { return QString::fromStdString(d.key) == key; });
    if (it == displays.end()) return nullptr;
    const DisplayInfo& display = *it;
    const DisplayProfile profile = manager.profile(display);
    auto [widget, layout] = page(QString::fromStdString(profile.name ? *profile.name : display.systemName));
    if (ScalingSection::shows(display, OverrideInstaller::shared()))
        layout->addWidget(new ScalingSection(display, OverrideInstaller::shared()));
    // Switching off lives on the display's own page, except for the only display there is
    // when it is not the built-in one.
    if (displays.size() > 1 || display.kind == DisplayKind::builtIn) {
        layout->addWidget(new DisplayConnectionSection(display, ConnectionController::shared(), manager,
                                                       SettingsViewModel::shared()));
    }
    // Monitors and TVs: DDC/CI (the section shows its own notice when no port was found).
    if (display.kind == DisplayKind::external || display.kind == DisplayKind::tv) {
        layout->addWidget(new DDCSection(display, false, manager, DDCController::shared(), &DDCService::shared(),
                                         SettingsViewModel::shared()));
    }
    // Software-only displays have no colour table of their own.
    if (!isSoftwareOnly(display.kind)) {
        layout->addWidget(new PictureSection(display, manager, BrightnessController::shared(), SettingsViewModel::shared()));
    }
    layout->addWidget(note(AppLocale::localized("The other settings of this display are not available yet.")));
    layout->addStretch(1);
    return widget;
}

QWidget* arrangementPage() {
    auto [widget, layout] = page(AppLocale::localized("Arrangement"));
    DisplayManager& manager = DisplayManager::shared();
    LayoutGuard& guard = LayoutGuard::shared();
    const DisplayPrivateAPIs& apis = DisplayPrivateAPIs::shared();
    layout->addWidget(new ArrangementSection(manager, guard));
    layout->addWidget(new ProtectionSection(guard, manager, SettingsViewModel::shared(),
                                            os::ColorProfiles::installed() != nullptr, apis.backend().panel != nullptr));
    // The brightness sync and system colours sections go here once they are built.
    layout->addWidget(new ArrangementConnectionSection(ConnectionController::shared(), manager, SettingsViewModel::shared()));
    // The display-change actions section goes here once it is built.
    auto* tablets = new TabletSection(apis);
    tablets->refresh();
    layout->addWidget(tablets);
    layout->addWidget(note(AppLocale::localized("The other arrangement settings are not available yet.")));
    layout->addStretch(1);
    return widget;
}

QWidget* automationPage() {
    auto [widget, layout] = page(AppLocale::localized("Automation"));
    // The automation switches, the HTTP endpoint and the display groups come before this
    // section as they are built.
    SettingsDiagnosticsSection::Actions actions;
    actions.report = [] { return DisplayDiagnostics::shared().report(); };
    actions.showLog = [] { LogWindowController::shared().show(); };
    layout->addWidget(new SettingsDiagnosticsSection(openedDatabase().database, &SettingsViewModel::shared(), actions));
    layout->addWidget(note(AppLocale::localized("The other automation settings are not available yet.")));
    layout->addStretch(1);
    return widget;
}

} // namespace

QWidget* makeMainWindowPage(const SidebarSection& section) {
    switch (section.kind) {
    case SidebarSection::Kind::display: return displayPage(section.displayKey);
    case SidebarSection::Kind::arrangement: return arrangementPage();
    case SidebarSection::Kind::automation: return automationPage();
    default: return nullptr;
    }
}

} // namespace vistrel
