#pragma once
// The application's life: the launch sequence, links handed to the program, the
// clean-up at quit, and "open again" from a second start without links.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

#include "services/automation/automation_links.hpp"
#include "services/automation/command_runner.hpp"

namespace vistrel {

class AppServices;
class StatusBarController;
class WindowPresenter;

// The alert shown when the database cannot be opened; texts already localized.
struct DatabaseAlert {
    QString message;
    QString informative;
    QString continueButton; // first, the default
    QString revealButton;   // second
    QString path;           // the database file
};

DatabaseAlert databaseFailureAlert(const QString& error, const QString& path);

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // What the launch reaches of the rest of the program. The defaults are the real
    // services; tests replace some of them.
    struct Environment {
        std::function<void()> applyAppearance;
        // The database's path and, when opening it failed, the error.
        std::function<std::pair<QString, std::optional<QString>>()> openDatabase;
        // Shows the alert modally; answers the chosen button (0 continue, 1 reveal).
        std::function<int(const DatabaseAlert&)> presentAlert;
        std::function<void(const QString& path)> revealFile;
        // The status item's global hot keys (their handler is in place before the display
        // services start) and the item itself, made after the services in the same turn.
        std::function<void()> startHotKeys;
        std::function<void()> startStatusItem;
        std::function<void()> startServices;
        // Answers the requests already waiting on the command socket and the HTTP endpoint,
        // right after the services opened them, before the rest of the launch.
        std::function<void()> serveWaiting;
        std::function<bool()> automationOn;
        // Runs a link's command; its reply is dropped.
        CommandRunner runCommand;
        std::function<void()> createUpdater;
        std::function<bool(const QDateTime& now)> openedAtLogin;
        std::function<void()> showMainWindow;
        std::function<void()> hideMainWindow;
        // How long after the launch the main window is first built and shown: building it
        // takes a while, and the scripts that start the program and wait for its command
        // socket are answered first. 0: the next turn of the event loop.
        std::chrono::milliseconds firstWindowDelay{0};
        // The clean-up steps, in order: the changes still waiting for their delayed save
        // written, displays back on, colour pause given back, colour tables back to the
        // displays' own (X keeps them after the program ends), launch marker removed.
        std::function<void()> flushSaves;
        std::function<void()> reconnectDisplays;
        std::function<void()> restoreColorPause;
        std::function<void()> restoreColorTables;
        std::function<void()> removeLaunchMarker;

        // Over the composition root's services, the menu-bar item and the main window's
        // presenter; all outlive it.
        static Environment live(AppServices& services, StatusBarController& statusBar, WindowPresenter& presenter);
    };

    explicit AppDelegate(Environment environment, QObject* parent = nullptr);

    // The launch sequence. The main window is shown `firstWindowDelay` later (or hidden
    // one turn later).
    void applicationDidFinishLaunching();
    // Links handed to the program: run at once after the bootstrap, queued before.
    void openLinks(const QStringList& links);
    // The clean-up; runs once, whatever asks for it (Quit, a signal, the session).
    void applicationWillTerminate();
    // The program was started again without links.
    void reopen();

    bool hasPendingLinks() const { return links_.hasPending(); }
    bool launchedAsLoginItem() const { return loginLaunch_; }

signals:
    // The launch sequence has run to its end (the window step is still one turn away).
    void launched();

private:
    Environment env_;
    AutomationLinks links_;
    bool terminated_ = false;
    bool loginLaunch_ = false;
};

} // namespace vistrel
