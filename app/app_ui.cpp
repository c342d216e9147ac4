#include "app/app_ui.hpp"

#include "services/automation/shortcut_bus.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/app_delegate.hpp"
#include "app/launcher.hpp"
#include "core/model/display_identity.hpp"
#include "os/backend.hpp"
#include "os/capture/screen_capture.hpp"
#include "services/actions/display_action_runner.hpp"
#include "services/automation/automation_server.hpp"
#include "services/automation/display_events.hpp"
#include "services/brightness/dim_overlay.hpp"
#include "services/brightness/display_osd.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/configuration/configuration_controller.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/displays/display_features.hpp"
#include "services/displays/display_manager.hpp"
#include "services/language/app_locale.hpp"
#include "services/layout/layout_guard.hpp"
#include "services/modes/mode_controller.hpp"
#include "services/permissions/permissions.hpp"
#include "services/pictures/stream_controller.hpp"
#include "services/pictures/virtual_screen_controller.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/database_location.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/login_item.hpp"
#include "services/shell/navigation_state.hpp"
#include "services/shell/sidebar_section.hpp"
#include "services/tools/display_diagnostics.hpp"
#include "services/tools/override_installer.hpp"
#include "ui/automation/automation_sections.hpp"
#include "ui/automation/event_actions_section.hpp"
#include "ui/brightness/osd_panel.hpp"
#include "ui/brightness/overlay_windows.hpp"
#include "ui/brightness/sync_sections.hpp"
#include "ui/brightness/xdr_section.hpp"
#include "ui/common/screen_follower.hpp"
#include "ui/common/screen_map.hpp"
#include "ui/connection/connection_sections.hpp"
#include "ui/display/display_notices.hpp"
#include "ui/display/display_page_model.hpp"
#include "ui/display/display_sections.hpp"
#include "ui/hotkeys/shortcuts_page.hpp"
#include "ui/layout/arrangement_sections.hpp"
#include "ui/panel/displays_panel_content.hpp"
#include "ui/pictures/picture_window_widget.hpp"
#include "ui/pictures/streams_page.hpp"
#include "ui/pictures/virtual_screens_page.hpp"
#include "ui/safety/countdown_panel.hpp"
#include "ui/settings/settings_sections.hpp"
#include "ui/shell/about.hpp"
#include "ui/shell/appearance.hpp"
#include "ui/shell/global_hot_keys.hpp"
#include "ui/shell/log_window.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/status_bar_controller.hpp"

namespace vistrel {
namespace {

// A script that starts the program polls its command socket from the start; the socket is
// open a few tens of milliseconds in, and its first answers come before the main window's
// first build (several tens of milliseconds more) holds the event loop.
constexpr std::chrono::milliseconds kFirstWindowDelay{150};

// ---- the main window's pages ----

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

QWidget* displayPage(const UIServices& s, const QString& key) {
    DisplayManager& manager = s.displays;
    const auto display = manager.display(std::string_view(key.toStdString()));
    if (!display) return nullptr;
    auto [widget, layout] = page(QString::fromStdString(shownName(*display, manager.profile(*display))));
    auto* title = static_cast<QLabel*>(layout->itemAt(0)->widget());
    auto* sections = new DisplaySections(*display, {manager, s.settings, s.brightness, s.modes, s.configuration, s.ddc,
                                                    &s.ddcService, &s.connection, &s.overrides, &s.xdr});
    // The heading follows a rename.
    QObject::connect(&manager, &DisplayManager::profilesChanged, title, [title, sections, &manager] {
        title->setText(QString::fromStdString(shownName(sections->display(), manager.profile(sections->display()))));
    });
    // Shown by the page while the display's headroom allows it.
    sections->placeAfterBrightness(new XDRSection(*display, manager, s.settings, s.xdr));
    layout->addWidget(sections);
    layout->addStretch(1);
    return widget;
}

QWidget* arrangementPage(const UIServices& s) {
    auto [widget, layout] = page(AppLocale::localized("Arrangement"));
    const os::Backend& backend = s.features.backend();
    layout->addWidget(new ArrangementSection(s.displays, s.layoutGuard));
    layout->addWidget(new ProtectionSection(s.layoutGuard, s.displays, s.settings, backend.colorProfiles != nullptr,
                                            backend.panel != nullptr));
    layout->addWidget(new BrightnessSyncSection(s.displays, s.settings));
    // Night light and true tone exist only where the system has colour features.
    if (backend.color) layout->addWidget(new SystemColorsSection(s.settings));
    layout->addWidget(new ArrangementConnectionSection(s.connection, s.displays, s.settings));
    layout->addWidget(new EventActionsSection(s.settings, s.displays, s.displayEvents.shortcutsFolder()));
    auto* tablets = new TabletSection(s.features);
    tablets->refresh();
    layout->addWidget(tablets);
    layout->addStretch(1);
    return widget;
}

QWidget* automationPage(const UIServices& s, LogWindowController* logWindow) {
    auto [widget, layout] = page(AppLocale::localized("Automation"));
    AutomationPageServices pageServices{s.settings,  &s.automationToken, s.database.database,
                                        &s.diagnostics, logWindow,     QString::fromStdString(launcherExecutable()),
                                        &s.displays, &s.brightness};
    pageServices.server = &s.automation;
    if (s.actions.canPerform(DisplayAction::toggleHDR)) pageServices.exampleToggle = QStringLiteral("hdr");
    pageServices.busOffersActions = [&bus = s.shortcutBus] { return bus.isRegistered(); };
    layout->addWidget(new AutomationSections(std::move(pageServices)));
    layout->addStretch(1);
    return widget;
}

QWidget* settingsPage(const UIServices& s) {
    auto [widget, layout] = page(AppLocale::localized("Settings"));
    layout->addWidget(new SettingsSections(
        {s.preferences, s.settings, s.loginItem, s.permissions, s.updater, s.displays, s.backend.appearance.get()}));
    layout->addStretch(1);
    return widget;
}

QWidget* shortcutsPage(GlobalHotKeys* hotKeys) {
    auto [widget, layout] = page(AppLocale::localized("Shortcuts"));
    // The global hot keys' manager and actions; without them the page is empty.
    layout->addWidget(new DisplayShortcutsSections(hotKeys ? hotKeys->manager() : nullptr,
                                                   hotKeys ? hotKeys->actions() : nullptr));
    layout->addStretch(1);
    return widget;
}

QWidget* picturesPage(const UIServices& s) {
    auto [widget, layout] = page(AppLocale::localized("Picture in Picture"));
    StreamsEnvironment environment;
    environment.permissions = &s.permissions;
    environment.applications = s.backend.applications;
    environment.hdrCapture = s.backend.capture && s.backend.capture->capturesHDR();
    layout->addWidget(new StreamsSections(s.streams, s.displays, environment));
    layout->addStretch(1);
    return widget;
}

QWidget* virtualScreensPage(const UIServices& s) {
    auto [widget, layout] = page(AppLocale::localized("Virtual Screens"));
    layout->addWidget(new VirtualScreensSections(s.settings, s.virtualScreens, s.displays, s.modes));
    layout->addStretch(1);
    return widget;
}

// ---- the shell ----

// The connected displays as the sidebar and the panel list them: the profile's name when
// the user gave one, else the system's name.
std::vector<SidebarDisplay> connectedDisplays(const DisplayManager& manager) {
    std::vector<SidebarDisplay> out;
    for (const DisplayInfo& info : manager.displays()) {
        const DisplayProfile profile = manager.profile(info);
        const std::string& name = profile.name ? *profile.name : info.systemName;
        out.push_back({QString::fromStdString(info.key), QString::fromStdString(name), info.isMain, info.kind});
    }
    return out;
}

// Whether windows can be see-through now: a compositing manager blends them (asked each
// time a panel shows). Where the backend cannot tell, they can.
std::function<bool()> translucentWindows(const os::Backend& backend) {
    return [compositing = backend.compositing] { return !compositing || compositing->translucentWindows(); };
}

// Countdown panels that follow the displays as the registry sees them. On X11 the registry
// knows a display's new geometry when Qt's screen still has the old one; elsewhere (sim
// under the offscreen platform) Qt's screens are what the panels stand on.
std::shared_ptr<CountdownPanels> makeCountdownPanels(const os::Backend& backend, DisplayManager& manager) {
    auto panels = std::make_shared<CountdownPanels>();
    if (backend.name == "x11") panels->setDisplayAreas(registryDisplayAreas(manager));
    // Round corners need a see-through window; without a compositing manager they are square.
    panels->setTranslucentWindows(translucentWindows(backend));
    QObject::connect(&manager, &DisplayManager::displaysChanged, panels.get(), &CountdownPanels::displaysChanged);
    return panels;
}

} // namespace

QWidget* makeMainWindowPage(const UIServices& services, const SidebarSection& section, const ShellParts& shell) {
    switch (section.kind) {
    case SidebarSection::Kind::display: return displayPage(services, section.displayKey);
    case SidebarSection::Kind::arrangement: return arrangementPage(services);
    case SidebarSection::Kind::automation: return automationPage(services, shell.logWindow);
    case SidebarSection::Kind::shortcuts: return shortcutsPage(shell.hotKeys);
    case SidebarSection::Kind::settings: return settingsPage(services);
    case SidebarSection::Kind::pictureInPicture: return picturesPage(services);
    case SidebarSection::Kind::virtualScreens: return virtualScreensPage(services);
    default: return nullptr;
    }
}

QWidget* makeMainWindowNotices(const UIServices& services) {
    auto* notices = new DisplayNotices(services.safety, &services.gamma);
    notices->followSaves(services.displays, services.settings, services.preferences);
    return notices;
}

QWidget* makeMenuBarPanelContent(const UIServices& s, MainWindowPages& pages) {
    return new DisplaysPanelContent(
        {s.displays, s.settings, s.brightness, s.modes, s.configuration, s.ddc, s.connection, &s.xdr, &s.streams, &pages});
}

// ---- the root ----

AppUI::AppUI(UIServices services) : s_(services), presenter_([this] { return makeMainWindow(); }) {
    AboutWindow::setBackendDescription(QString::fromStdString(s_.backend.name));
    statusBar_ = std::make_unique<StatusBarController>(presenter_, std::function<qint64()>{}, &s_.updater,
                                                       &s_.permissions, &s_.hotKeys, &s_.streams);
    statusBar_->setContentFactory([this] { return makeMenuBarPanelContent(s_, presenter_); });
    // The global hot keys: the panel's key opens the status item's panel, the others are
    // display actions.
    hotKeys_ = std::make_unique<GlobalHotKeys>(&s_.hotKeys, &s_.actions, *statusBar_);
    screenFollower_ = std::make_unique<ScreenFollower>();
    logWindow_ = std::make_unique<LogWindowController>(s_.logModel, &s_.preferences);
    // The window's pages reach the hot keys and the log window: they join `shell_` before
    // anything can show the window.
    shell_ = {hotKeys_.get(), logWindow_.get()};
    handHostsToServices();

    QObject::connect(&s_.displays, &DisplayManager::displaysChanged, &presenter_, [this] { publishDisplays(); });
    QObject::connect(&s_.displays, &DisplayManager::profilesChanged, &presenter_, [this] { publishDisplays(); });
}

// The presenter, declared first, goes last: the status item's panel and menu, which refer
// to it, go before.
AppUI::~AppUI() = default;

MainWindow* AppUI::makeMainWindow() {
    auto* window = new MainWindow(s_.navigation, &s_.updater);
    window->keepFrameIn(&s_.preferences);
    window->judgeFrameWith(ScreenMap(s_.displays));
    window->setDisplays(connectedDisplays(s_.displays));
    window->setPageFactory([this](const SidebarSection& section) { return makeMainWindowPage(s_, section, shell_); });
    window->setHeaderFactory([this] { return makeMainWindowNotices(s_); });
    QObject::connect(window, &MainWindow::aboutRequested, [] { AboutWindow::show(); });
    QObject::connect(window, &MainWindow::quitRequested, [] { QCoreApplication::exit(0); });
    return window;
}

void AppUI::handHostsToServices() {
    s_.safety.setPanelHost(makeCountdownPanels(s_.backend, s_.displays));
    s_.dimOverlay.setHost(std::make_shared<OverlayWindows>(ScreenMap(s_.displays)));
    auto osdHost = std::make_shared<OSDPanelHost>(s_.osd, ScreenMap(s_.displays));
    // Round corners see-through where windows blend, cut out with a mask where they do not.
    osdHost->setTranslucentWindows(translucentWindows(s_.backend));
    s_.osd.setHost(std::move(osdHost));
    // Whether pictures may try GL is asked of the display server, not of a GL library.
    const std::optional<bool> gpuOffered = s_.backend.capture ? s_.backend.capture->offersGpu() : std::nullopt;
    s_.streams.setWindowFactory([gpuOffered](const StreamConfig& config) {
        return std::make_unique<PictureWindowWidget>(config, gpuOffered);
    });
}

void AppUI::publishDisplays() {
    // The panel's content follows the registry by itself.
    if (MainWindow* window = presenter_.mainWindow()) window->setDisplays(connectedDisplays(s_.displays));
}

// ---- the shell's launch steps ----

void AppUI::applyAppearance() {
    AppLocale::follow();
    // The desktop's colour scheme is not waited for, nor its session bus: the command
    // socket opens first. "System" then follows the desktop while the program runs.
    const auto& desktop = s_.backend.appearance;
    applyThemePreferenceAtLaunch(s_.preferences, desktop.get(),
                                 [&preferences = s_.preferences, desktop] { followDesktopAppearance(preferences, desktop); });
}

int AppUI::presentAlert(const DatabaseAlert& alert) { return presentAlertModally(alert); }

void AppUI::revealFile(const QString& path) { revealInFileManager(path); }

void AppUI::startHotKeys() { hotKeys_->start(); }

void AppUI::startStatusItem() { statusBar_->start(); }

bool AppUI::shiftHeld() const { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); }

// The root made the updater with the other services; nothing is left to make here.
void AppUI::createUpdater() {}

bool AppUI::openedAtLogin(const QDateTime& now) const { return LoginItemManager::wasOpenedAtLogin(now); }

void AppUI::showMainWindow() {
    // Requests already waiting are answered first: building the window takes a while.
    if (s_.automation.started) s_.automation.serveWaiting();
    presenter_.showMainWindow();
}

void AppUI::hideMainWindow() { presenter_.hideMainWindow(); }

std::chrono::milliseconds AppUI::firstWindowDelay() const { return kFirstWindowDelay; }

} // namespace vistrel
