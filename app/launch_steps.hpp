#pragma once
// What the launch and the clean-up do, step by step; the application delegate
// (app/app_delegate.hpp) runs them in their order. The services' composition root
// (app/app_services.hpp) does the services' steps, the UI's composition root
// (app/app_ui.hpp) the shell's; tests record them.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace vistrel {

class AutomationSwitch;
class CommandRunner;
struct DatabaseAlert;

class ServiceSteps {
public:
    virtual ~ServiceSteps() = default;

    // The database's path and, when opening it failed, the error.
    virtual std::pair<QString, std::optional<QString>> openedDatabase() const = 0;
    // The bootstrap; `shiftHeld` makes it a safe-mode launch.
    virtual void startServices(bool shiftHeld) = 0;
    // Answers the requests already waiting on the command socket and the HTTP endpoint.
    virtual void serveWaiting() = 0;
    // What links run through, and whether "displays_automation" is on.
    virtual CommandRunner& linkCommands() = 0;
    virtual const AutomationSwitch& automationSwitch() const = 0;

    // The clean-up, in this order: the changes still waiting for their delayed save
    // written, displays back on, colour pause given back, colour tables back to the
    // displays' own (X keeps them after the program ends), launch marker removed.
    virtual void flushSaves() = 0;
    virtual void reconnectDisplays() = 0;
    virtual void restoreColorPause() = 0;
    virtual void restoreColorTables() = 0;
    virtual void removeLaunchMarker() = 0;
};

class ShellSteps {
public:
    virtual ~ShellSteps() = default;

    virtual void applyAppearance() = 0;
    // Shows the alert modally; answers the chosen button (0 continue, 1 reveal).
    virtual int presentAlert(const DatabaseAlert& alert) = 0;
    virtual void revealFile(const QString& path) = 0;
    // The global hot keys (their handler is in place before the display services start)
    // and the status item, made after the services in the same turn.
    virtual void startHotKeys() = 0;
    virtual void startStatusItem() = 0;
    // Shift is held at this moment (services know no keyboard).
    virtual bool shiftHeld() const = 0;
    virtual void createUpdater() = 0;
    virtual bool openedAtLogin(const QDateTime& now) const = 0;
    virtual void showMainWindow() = 0;
    virtual void hideMainWindow() = 0;
    // How long after the launch the main window is first built and shown: building it
    // takes a while, and the scripts that start the program and wait for its command
    // socket are answered first. 0: the next turn of the event loop.
    virtual std::chrono::milliseconds firstWindowDelay() const = 0;
};

} // namespace vistrel
