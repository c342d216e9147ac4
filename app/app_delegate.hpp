#pragma once
// The application's life: the launch sequence, links handed to the program, the
// clean-up at quit, and "open again" from a second start without links.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/launch_steps.hpp"
#include "services/automation/automation_links.hpp"

namespace vistrel {

// The alert shown when the database cannot be opened; texts already localized.
struct DatabaseAlert {
    QString message;
    QString informative;
    QString continueButton; // first, the default
    QString revealButton;   // second
    QString path;           // the database file
};

DatabaseAlert databaseFailureAlert(const QString& error, const QString& path);

// Shows the alert modally; answers the chosen button (0 continue, 1 reveal).
int presentAlertModally(const DatabaseAlert& alert);
// The desktop's file manager, opened on the folder that holds the file.
void revealInFileManager(const QString& path);

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Over the services' steps and the shell's; both outlive the delegate.
    AppDelegate(ServiceSteps& services, ShellSteps& shell, QObject* parent = nullptr);

    // The launch sequence. The main window is shown `firstWindowDelay` later (or hidden
    // one turn later).
    void applicationDidFinishLaunching();
    // Links handed to the program: run at once after the bootstrap, queued before.
    void openLinks(const QStringList& links);
    // The clean-up; runs once, whatever asks for it (Quit, a signal, the session).
    void applicationWillTerminate();
    // The program was started again without links.
    void reopen();
    // The session is ending (logout): what waits for a delayed save is written now, since
    // the session manager may end the program without a quit.
    void sessionEnding();

    bool hasPendingLinks() const { return links_.hasPending(); }
    bool launchedAsLoginItem() const { return loginLaunch_; }

signals:
    // The launch sequence has run to its end (the window step is still one turn away).
    void launched();

private:
    // Logs the end of the launch and says so.
    void finishLaunch();

    ServiceSteps& services_;
    ShellSteps& shell_;
    AutomationLinks links_;
    bool terminated_ = false;
    bool loginLaunch_ = false;
};

} // namespace vistrel
