#include "app/app_delegate.hpp"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "core/common/log.hpp"
#include "services/language/app_locale.hpp"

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

int presentAlertModally(const DatabaseAlert& alert) {
    QMessageBox box(QMessageBox::Critical, AppLocale::localized("Vistrel"), alert.message);
    box.setInformativeText(alert.informative);
    QPushButton* continueButton = box.addButton(alert.continueButton, QMessageBox::AcceptRole);
    QPushButton* reveal = box.addButton(alert.revealButton, QMessageBox::ActionRole);
    box.setDefaultButton(continueButton);
    box.exec();
    return box.clickedButton() == reveal ? 1 : 0;
}

// There is no common way on Linux desktops to select one file in the file manager: it
// opens on the folder.
void revealInFileManager(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        log::error("can't open the folder %s in the file manager", folder.toStdString());
    }
}

AppDelegate::AppDelegate(ServiceSteps& services, ShellSteps& shell, QObject* parent)
    : QObject(parent), services_(services), shell_(shell),
      links_(services.linkCommands(), services.automationSwitch()) {}

void AppDelegate::applicationDidFinishLaunching() {
    shell_.applyAppearance();

    // The alert comes before the status item and the services, and the launch goes on
    // whatever the answer: without a database nothing is stored this run.
    if (const auto [path, error] = services_.openedDatabase(); error) {
        log::error("database %s can't be opened: %s", path.toStdString(), error->toStdString());
        const DatabaseAlert alert = databaseFailureAlert(*error, path);
        if (shell_.presentAlert(alert) == 1) shell_.revealFile(path);
    }

    // The status item's hot keys, with their one handler, come before the display services
    // (the bootstrap may register the panic key). The item itself is made after the
    // services, in the same turn, so it shows no sooner or later; a script that waits for
    // the command socket from the start is answered before it is made.
    shell_.startHotKeys();
    services_.startServices(shell_.shiftHeld());
    services_.serveWaiting();
    shell_.startStatusItem();

    const bool hadLinks = links_.servicesStarted();

    shell_.createUpdater();

    if (shell_.openedAtLogin(QDateTime::currentDateTime())) {
        loginLaunch_ = true;
        shell_.hideMainWindow();
        finishLaunch();
        return;
    }

    if (hadLinks) {
        QTimer::singleShot(0, this, [this] { shell_.hideMainWindow(); });
    } else {
        QTimer::singleShot(shell_.firstWindowDelay(), this, [this] { shell_.showMainWindow(); });
    }
    finishLaunch();
}

void AppDelegate::finishLaunch() {
    log::notice("vistrel %s ready", VISTREL_VERSION);
    emit launched();
}

void AppDelegate::openLinks(const QStringList& links) {
    std::vector<std::string> list;
    for (const QString& link : links) list.push_back(link.toStdString());
    links_.receive(list);
}

void AppDelegate::reopen() { shell_.showMainWindow(); }

void AppDelegate::sessionEnding() { services_.flushSaves(); }

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    services_.flushSaves();
    services_.reconnectDisplays();
    services_.restoreColorPause();
    services_.restoreColorTables();
    services_.removeLaunchMarker();
    log::info("clean-up done");
}

} // namespace vistrel
