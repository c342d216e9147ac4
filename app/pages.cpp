/*
 * Builds the widgets of the main window and the menu-bar panel from the application's services. A
 * sidebar section's kind selects one builder, which gets an empty scrolling page, adds its
 * sections from top to bottom and closes with a stretch. Nothing is cached: each call makes new
 * widgets, and they are returned without a parent, so the caller takes them over. Sections and
 * callbacks hold references to the services, which therefore have to outlive every widget made
 * here. A null result means there is no page to show, and the caller has to expect it.
 */
#include "app/pages.hpp"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/app_services.hpp"
#include "app/launcher.hpp"
#include "services/automation/display_events.hpp"
#include "core/model/display_identity.hpp"
#include "os/backend.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/permissions/permissions.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/pictures/virtual_screen_controller.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/sidebar_section.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/automation/shortcut_bus.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "ui/display/display_notices.hpp"
#include "ui/display/display_page_model.hpp"
#include "ui/display/display_sections.hpp"
#include "ui/brightness/sync_sections.hpp"
#include "ui/brightness/xdr_section.hpp"
#include "services/settings/database_location.hpp"
#include "services/tools/display_diagnostics.hpp"
#include "services/tools/override_installer.hpp"
#include "ui/connection/connection_sections.hpp"
#include "ui/layout/arrangement_sections.hpp"
#include "ui/pictures/streams_page.hpp"
#include "ui/pictures/virtual_screens_page.hpp"
#include "ui/shell/log_window.hpp"
#include "ui/hotkeys/shortcuts_page.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/automation/automation_sections.hpp"
#include "ui/automation/event_actions_section.hpp"
#include "ui/settings/settings_sections.hpp"
#include "ui/panel/displays_panel_content.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel {
namespace {

// Scales the label's own default font instead of setting a fixed size, so a 10 point default gives
// a 14 point bold heading. The label has no parent until a layout takes it.
QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A scrolling page with a heading; the caller adds the sections.
std::pair<QWidget*, QVBoxLayout*> page(const QString& title) {
    // The scroll area owns the body and the body owns the layout, so the returned layout pointer
    // is good only as long as the returned widget lives.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the width of the window; without it the body would stay at its own
    // preferred size inside the scroll area.
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    // The heading has to stay the first item: displayPage fetches it again by index 0.
    layout->addWidget(heading(title));
    scroll->setWidget(body);
    return {scroll, layout};
}

// Gives null for a key the manager does not know. The check comes before any widget is made, so
// the early return leaves nothing behind.
QWidget* displayPage(AppServices& services, const QString& key) {
    DisplayManager& manager = services.displays();
    // The temporary string lives until the end of this statement, which is long enough for the
    // call. A view kept in a variable of its own would dangle.
    const auto display = manager.display(std::string_view(key.toStdString()));
    if (!display) return nullptr;
    auto [widget, layout] = page(QString::fromStdString(shownName(*display, manager.profile(*display))));
    // The cast is unchecked and relies on page() having put the QLabel from heading() at index 0.
    auto* title = static_cast<QLabel*>(layout->itemAt(0)->widget());
    // Filled by position, so the entries have to keep the order of the struct's members. The
    // lambdas ask the XDR controller at the time of the call, not while the page is built.
    DisplayPageServices pageServices{manager,
                                     services.settings(),
                                     services.brightness(),
                                     services.modes(),
                                     services.configuration(),
                                     services.ddc(),
                                     &services.ddcService(),
                                     &services.connection(),
                                     &services.overrides(),
                                     &services.xdr(),
                                     [&services](std::uint32_t id) { return services.xdr().potentialHeadroom(id); },
                                     {},
                                     [&services](const DisplayInfo& d) { return services.xdr().nits(d); }};
    auto* sections = new DisplaySections(*display, std::move(pageServices));
    // The heading follows a rename.
    QObject::connect(&manager, &DisplayManager::profilesChanged, title, [title, sections, &manager] {
        // The name is worked out again on every change, from the display the sections hold at that
        // moment. The label is the connection's context object, so the connection ends with the
        // label and never writes to a deleted one.
        title->setText(QString::fromStdString(shownName(sections->display(), manager.profile(sections->display()))));
    });
    // Shown by the page while the display's headroom allows it.
    sections->placeAfterBrightness(new XDRSection(*display, manager, services.settings(), services.xdr()));
    layout->addWidget(sections);
    // Takes up the spare height, so the sections stay together at the top instead of spreading
    // over a tall window.
    layout->addStretch(1);
    return widget;
}

QWidget* arrangementPage(AppServices& services) {
    auto [widget, layout] = page(AppLocale::localized("Arrangement"));
    DisplayManager& manager = services.displays();
    LayoutGuard& guard = services.layoutGuard();
    const DisplayFeatures& apis = services.features();
    layout->addWidget(new ArrangementSection(manager, guard));
    // The section learns only whether the backend has colour profiles and a panel part, as two
    // flags, and is not handed the parts themselves.
    layout->addWidget(new ProtectionSection(guard, manager, services.settings(),
                                            apis.backend().colorProfiles != nullptr, apis.backend().panel != nullptr));
    layout->addWidget(new BrightnessSyncSection(manager, services.settings()));
    // Night light and true tone exist only where the system has colour features.
    if (apis.backend().color) layout->addWidget(new SystemColorsSection(services.settings()));
    layout->addWidget(new ArrangementConnectionSection(services.connection(), manager, services.settings()));
    layout->addWidget(new EventActionsSection(services.settings(), manager, services.displayEvents().shortcutsFolder()));
    auto* tablets = new TabletSection(apis);
    // Refreshed once while the page is built; this page arranges no later refresh.
    tablets->refresh();
    layout->addWidget(tablets);
    layout->addStretch(1);
    return widget;
}

QWidget* automationPage(AppServices& services, LogWindowController* logWindow) {
    auto [widget, layout] = page(AppLocale::localized("Automation"));
    AutomationPageServices pageServices{services.settings(), &services.automationToken(), services.database().database, {},
                                        QString::fromStdString(launcherExecutable()), &services.displays(),
                                        &services.brightness()};
    // Wrapped in a function so the report is made when it is asked for, not each time the page is
    // built.
    pageServices.diagnostics.report = [&services] { return services.diagnostics().report(); };
    pageServices.server = &services.automation();
    // Set only when HDR can be switched here; otherwise the struct's own default stays.
    if (services.actions().canPerform(DisplayAction::toggleHDR)) pageServices.exampleToggle = QStringLiteral("hdr");
    // Asked anew at each call, because a value taken now would miss a later change of the
    // registration.
    pageServices.busOffersActions = [&services] { return services.shortcutBus().isRegistered(); };
    // Without a log window the function stays empty, which is how the section can tell that there
    // is no log to show.
    if (logWindow) pageServices.diagnostics.showLog = [logWindow] { logWindow->show(); };
    layout->addWidget(new AutomationSections(std::move(pageServices)));
    layout->addStretch(1);
    return widget;
}

QWidget* settingsPage(AppServices& services) {
    auto [widget, layout] = page(AppLocale::localized("Settings"));
    // The appearance part is passed as a plain pointer; its ownership stays with the backend.
    layout->addWidget(new SettingsSections({services.preferences(), services.settings(), services.loginItem(),
                                            services.permissions(), services.updater(), services.displays(),
                                            services.backend()->appearance.get()}));
    layout->addStretch(1);
    return widget;
}

QWidget* shortcutsPage(StatusBarController* statusBar) {
    auto [widget, layout] = page(AppLocale::localized("Shortcuts"));
    // The status item's manager and actions; without a status item the page is empty.
    HotKeyManager* manager = statusBar ? statusBar->hotKeys() : nullptr;
    // Without a status bar both pointers are null, and the section is still made with them.
    const HotKeyActions* actions = statusBar ? statusBar->hotKeyActions() : nullptr;
    layout->addWidget(new DisplayShortcutsSections(manager, actions));
    layout->addStretch(1);
    return widget;
}

QWidget* picturesPage(AppServices& services) {
    auto [widget, layout] = page(AppLocale::localized("Picture in Picture"));
    const auto& backend = services.backend();
    StreamsEnvironment environment;
    environment.permissions = &services.permissions();
    environment.applications = backend ? backend->applications : nullptr;
    // The order of the tests matters: the backend and its capture part may each be absent, and
    // either absence gives false before capturesHDR() is called.
    environment.hdrCapture = backend && backend->capture && backend->capture->capturesHDR();
    layout->addWidget(new StreamsSections(services.streams(), services.displays(), environment));
    layout->addStretch(1);
    return widget;
}

QWidget* virtualScreensPage(AppServices& services) {
    auto [widget, layout] = page(AppLocale::localized("Virtual Screens"));
    // The lambda below captures this reference, which names the services' controller and not a
    // local copy, so it stays valid after the function returns.
    ModeController& modes = services.modes();
    layout->addWidget(new VirtualScreensSections(services.settings(), services.virtualScreens(), services.displays(),
                                                 [&modes](std::uint32_t display) { return modes.modes(display); }));
    layout->addStretch(1);
    return widget;
}

} // namespace

QWidget* makeMainWindowNotices(AppServices& services) {
    auto* notices = new DisplayNotices(services.safety(), &services.gamma());
    // A second step after construction: the notices get the managers whose saves they follow only
    // here.
    notices->followSaves(services.displays(), services.settings(), services.preferences());
    return notices;
}

QWidget* makeMenuBarPanelContent(AppServices& services, WindowPresenter& presenter) {
    // The entries go by position. The last five start empty, and the five assignments below fill
    // members by name.
    PanelServices panel{services.displays(),  services.settings(),   services.brightness(),
                        services.modes(),     services.configuration(), services.ddc(),
                        services.connection(), &services.xdr(),      &services.streams(),
                        {}, {}, {}, {}, {}};
    panel.togglePicture = [&services](const DisplayInfo& display) {
        services.actions().perform(DisplayAction::pictureInPicture, display);
    };
    // Carries the display's key, the same value displayPage later looks the display up by.
    panel.showPage = [&presenter](const DisplayInfo& display) {
        presenter.showMainWindowAt(SidebarSection::display(QString::fromStdString(display.key)));
    };
    panel.headroom = [&services](std::uint32_t id) { return services.xdr().potentialHeadroom(id); };
    panel.extendedNits = [&services](const DisplayInfo& d) { return services.xdr().nits(d); };
    // Evaluated once, when the content is built, unlike the callbacks above it.
    panel.switches = SystemSwitches::live(services.features());
    return new DisplaysPanelContent(std::move(panel));
}

QWidget* makeMainWindowPage(AppServices& services, const SidebarSection& section, const ShellParts& shell) {
    switch (section.kind) {
    case SidebarSection::Kind::display: return displayPage(services, section.displayKey);
    case SidebarSection::Kind::arrangement: return arrangementPage(services);
    case SidebarSection::Kind::automation: return automationPage(services, shell.logWindow);
    case SidebarSection::Kind::shortcuts: return shortcutsPage(shell.statusBar);
    case SidebarSection::Kind::settings: return settingsPage(services);
    case SidebarSection::Kind::pictureInPicture: return picturesPage(services);
    case SidebarSection::Kind::virtualScreens: return virtualScreensPage(services);
    // A section kind without a case ends here as null, so a new page needs its own case above.
    default: return nullptr;
    }
}

} // namespace vistrel
