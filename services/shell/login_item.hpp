#pragma once
// Starting the program at login through an XDG autostart desktop file, and telling
// during the launch whether this launch was such a start.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vistrel {

// One user-process entry of the system's login records.
struct LoginRecord {
    QString line;
    QString user;
    qint64 loginSeconds = 0; // since 1970, whole seconds
};

class LoginItemManager {
public:
    // The argument the autostart file passes, so a start at login recognises itself.
    static constexpr const char* kLoginArgument = "--login-item";
    static constexpr qint64 kRecentLoginSeconds = 120;

    enum class Status { notRegistered = 0, enabled = 1 };

    // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
    static QString defaultAutostartFolder();

    // autostartFolder: where the desktop file goes ($XDG_CONFIG_HOME/autostart by default);
    // executable: the program the file starts.
    LoginItemManager(QString autostartFolder, QString executable);

    // True when the arguments carry the login flag, or when the user's graphical session
    // began less than 120 seconds before `now` (a login date after `now` counts too).
    static bool wasOpenedAtLogin(const QDateTime& now);
    static bool wasOpenedAtLogin(const QDateTime& now, const QStringList& arguments,
                                 const std::vector<LoginRecord>& records, const QString& userName);
    // The login time of the first record of `userName` on a console line ("console",
    // "seatN" or an X display ":N").
    static std::optional<qint64> consoleLoginSeconds(const std::vector<LoginRecord>& records, const QString& userName);
    // The system's login records (utmp), user processes only.
    static std::vector<LoginRecord> systemLoginRecords();

    Status status() const;
    // Writes the autostart file. Answers whether the user must approve it somewhere else
    // (never on this platform). Throws std::runtime_error with the reason on failure.
    bool enable();
    // Removes the autostart file when there is one. Throws std::runtime_error on failure.
    void disable();

    QString desktopFilePath() const;

private:
    QString folder_;
    QString executable_;
};

} // namespace vistrel
