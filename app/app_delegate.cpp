#include "app/app_delegate.hpp"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "app/app_services.hpp"
#include "os/backend.hpp"
#include "services/brightness/xdr_controller.hpp"
#include "core/command/display_command.hpp"
#include "core/common/log.hpp"
#include "services/automation/automation_router.hpp"
#include "services/automation/automation_server.hpp"
#include "services/brightness/color_pause.hpp"
#include "services/brightness/gamma_controller.hpp"
#include "services/common/preferences.hpp"
#include "services/connection/connection_controller.hpp"
#include "services/language/app_locale.hpp"
#include "services/safety/display_safety.hpp"
#include "services/settings/database_location.hpp"
#include "services/settings/settings_view_model.hpp"
#include "services/shell/login_item.hpp"
#include "services/shell/updater.hpp"
#include "ui/shell/appearance.hpp"
#include "ui/shell/status_bar_controller.hpp"
#include "ui/shell/window_presenter.hpp"

namespace vistrel {

DatabaseAlert databaseFailureAlert(const QString& error, const QString& path) {
    DatabaseAlert alert;
    alert.message = AppLocale::localized("Vistrel can't open its database");
    alert.informative = AppLocale::localized("Settings can't be saved until this is fixed.") + QStringLiteral("\n\n") +
                        error + QStringLiteral("\n\n") + AppLocale::localized("The database is at:") +
                        QStringLiteral("\n") + path;
    alert.continueButton = AppLocale::localized("Continue Anyway");
    alert.revealButton = AppLocale::localized("Show in File Manager");
    alert.path = path;
    return alert;
}

namespace {

// A script that starts the program polls its command socket from the start; the socket is
// open a few tens of milliseconds in, and its first answers come before the main window's
// first build (several tens of milliseconds more) holds the event loop.
constexpr std::chrono::milliseconds kFirstWindowDelay{150};

int presentAlertModally(const DatabaseAlert& alert) {
    QMessageBox box(QMessageBox::Critical, AppLocale::localized("Vistrel"), alert.message);
    box.setInformativeText(alert.informative);
    QPushButton* continueButton = box.addButton(alert.continueButton, QMessageBox::AcceptRole);
    QPushButton* reveal = box.addButton(alert.revealButton, QMessageBox::ActionRole);
    box.setDefaultButton(continueButton);
    box.exec();
    return box.clickedButton() == reveal ? 1 : 0;
}

// The desktop's file manager, opened on the folder that holds the file: there is no
// common way on Linux desktops to select one file in it.
void revealInFileManager(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        log::error("can't open the folder %s in the file manager", folder.toStdString());
    }
}


} // namespace

AppDelegate::Environment AppDelegate::Environment::live(AppServices& services, StatusBarController& statusBar,
                                                        WindowPresenter& presenter) {
    Environment env;
    env.applyAppearance = [&services] {
        AppLocale::follow();
        // The desktop's colour scheme is not waited for, nor its session bus: the command
        // socket opens first. "System" then follows the desktop while the program runs.
        const auto& desktop = services.backend()->appearance;
        applyThemePreferenceAtLaunch(services.preferences(), desktop.get(),
                                     [&services, desktop] { followDesktopAppearance(services.preferences(), desktop); });
    };
    env.openDatabase = [&services] {
        const OpenedDatabase& opened = services.database();
        std::optional<QString> error;
        if (!opened.ok()) error = QString::fromStdString(opened.error);
        return std::make_pair(QString::fromStdString(opened.path), error);
    };
    env.presentAlert = presentAlertModally;
    env.revealFile = revealInFileManager;
    env.startHotKeys = [&statusBar] { statusBar.startHotKeys(); };
    env.startStatusItem = [&statusBar] { statusBar.start(); };
    // Shift held at this moment makes it a safe-mode launch.
    env.startServices = [&services] {
        services.start(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
    };
    // Requests already waiting are answered first: what comes next takes a while.
    env.serveWaiting = [&services] {
        if (services.isStarted()) services.automation().serveWaiting();
    };
    env.automationOn = [&services] { return services.settings().settings().displaysAutomation; };
    env.runCommand = [&services](const DisplayCommand& command) {
        log::info("link: %s", std::string(verbName(command.verb)));
        return services.router().run(command);
    };
    // The root made the updater with the other services; nothing is left to make here.
    env.createUpdater = [] {};
    env.openedAtLogin = [](const QDateTime& now) { return LoginItemManager::wasOpenedAtLogin(now); };
    env.showMainWindow = [serveWaiting = env.serveWaiting, &presenter] {
        serveWaiting();
        presenter.showMainWindow();
    };
    env.hideMainWindow = [&presenter] { presenter.hideMainWindow(); };
    env.firstWindowDelay = kFirstWindowDelay;
    // A change answered "ok" a moment before the quit is kept like any other.
    env.flushSaves = [&services] { services.flushSaves(); };
    // Every display the program switched off comes back on, in list order; results ignored.
    env.reconnectDisplays = [&services] { services.connection().reconnectAll(); };
    // With no HDR content shown the colour pause switches back on what it paused and
    // clears its state; what it did not pause is left alone. Ending extended brightness
    // gives back night light when a boost paused it (it would stay off after the quit).
    env.restoreColorPause = [&services] {
        if (services.isStarted()) services.xdr().stopAll();
        services.colorPause().restore();
    };
    // Last, once the displays are back on: a display switched on again may come back on a
    // CRTC that still shows our table. Nothing is written after this.
    env.restoreColorTables = [&services] {
        if (services.isStarted()) services.gamma().finish();
    };
    env.removeLaunchMarker = [&services] { services.safety().endLaunchGuard(); };
    return env;
}

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)),
      links_(env_.runCommand ? env_.runCommand : CommandRunner([](const DisplayCommand&) { return AutomationReply{}; }),
             env_.automationOn ? env_.automationOn : std::function<bool()>([] { return false; })) {}

void AppDelegate::applicationDidFinishLaunching() {
    if (env_.applyAppearance) env_.applyAppearance();

    // The alert comes before the status item and the services, and the launch goes on
    // whatever the answer: without a database nothing is stored this run.
    if (env_.openDatabase) {
        const auto [path, error] = env_.openDatabase();
        if (error) {
            log::error("database %s can't be opened: %s", path.toStdString(), error->toStdString());
            const DatabaseAlert alert = databaseFailureAlert(*error, path);
            if (env_.presentAlert && env_.presentAlert(alert) == 1 && env_.revealFile) env_.revealFile(path);
        }
    }

    // The status item's hot keys, with their one handler, come before the display services
    // (the bootstrap may register the panic key). The item itself is made after the
    // services, in the same turn, so it shows no sooner or later; a script that waits for
    // the command socket from the start is answered before it is made.
    if (env_.startHotKeys) env_.startHotKeys();
    if (env_.startServices) env_.startServices();
    if (env_.serveWaiting) env_.serveWaiting();
    if (env_.startStatusItem) env_.startStatusItem();

    const bool hadLinks = links_.servicesStarted();

    if (env_.createUpdater) env_.createUpdater();

    if (env_.openedAtLogin && env_.openedAtLogin(QDateTime::currentDateTime())) {
        loginLaunch_ = true;
        if (env_.hideMainWindow) env_.hideMainWindow();
        emit launched();
        return;
    }

    if (hadLinks) {
        QTimer::singleShot(0, this, [this] {
            if (env_.hideMainWindow) env_.hideMainWindow();
        });
    } else {
        QTimer::singleShot(env_.firstWindowDelay, this, [this] {
            if (env_.showMainWindow) env_.showMainWindow();
        });
    }
    emit launched();
}

void AppDelegate::openLinks(const QStringList& links) {
    std::vector<std::string> list;
    for (const QString& link : links) list.push_back(link.toStdString());
    links_.receive(list);
}

void AppDelegate::reopen() {
    if (env_.showMainWindow) env_.showMainWindow();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    if (env_.flushSaves) env_.flushSaves();
    if (env_.reconnectDisplays) env_.reconnectDisplays();
    if (env_.restoreColorPause) env_.restoreColorPause();
    if (env_.restoreColorTables) env_.restoreColorTables();
    if (env_.removeLaunchMarker) env_.removeLaunchMarker();
    log::info("clean-up done");
}

} // namespace vistrel
