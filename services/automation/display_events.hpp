#pragma once
// The user's display event rules: when a display connects or disconnects, or the screens
// sleep or wake, each matching rule runs one of the user's shortcut programs or opens a
// file or application with the desktop's default application.
//
// A shortcut is an executable of that name in the shortcuts folder
// ($XDG_CONFIG_HOME/com.qelvora.vistrel/shortcuts/), started detached with no arguments and
// no shell. A name that could leave the folder or be taken for an option ("/" anywhere, a
// leading "." or "-") is refused. An opened target must be an absolute path: an executable
// file is started as a shortcut is (opening an application starts it), anything else is
// handed to xdg-open as one argument. Neither is started when another user could change it
// or put another file in its place (the rules can come from an imported archive): the log
// says why. Nothing is reported to the caller; launches are not waited for.
// Main thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

#include "core/records/display_event_action.hpp"
#include "services/connection/display_event_runner.hpp"

namespace vistrel {

class SettingsViewModel;

class DisplayEvents : public DisplayEventRunner {
public:
    // Starts `program` with `arguments`, detached; false when it could not be started.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;

    // The standard shortcuts folder.
    static QString standardShortcutsFolder();
    // Whether `name` may name a program in the shortcuts folder.
    static bool isAcceptableShortcutName(const std::string& name);

    // `start` empty: QProcess::startDetached.
    DisplayEvents(const SettingsViewModel& settings, QString shortcutsFolder = standardShortcutsFolder(),
                  Starter start = {});

    // Runs the rules of `trigger` that match `display` (none for sleep and wake), in list
    // order, read from the settings as they are now.
    void run(DisplayEventAction::Trigger trigger, const std::optional<std::string>& display) const override;

    const QString& shortcutsFolder() const { return shortcutsFolder_; }

private:
    void runShortcut(const std::string& name) const;
    void open(const std::string& target) const;

    const SettingsViewModel& settings_;
    QString shortcutsFolder_;
    Starter start_;
};

} // namespace vistrel
