/*
 * Registers the program for start at login by writing a desktop file into the autostart folder,
 * and judges whether the present launch came from a login. The existence of that file is the whole
 * registration state: status() looks for it, enable() creates it and disable() removes it. The
 * file passes a marker argument, which wasOpenedAtLogin checks first; without it, the age of the
 * user's console login decides.
 */
#include "services/shell/login_item.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

#include "os/common/paths.hpp"
#include "os/process/login_records.hpp"

namespace vistrel {
namespace {

// Exec= quoting of the desktop-entry format: the path in double quotes with `"`, `` ` ``,
// `$` and `\` escaped, so a folder name with spaces or quotes starts the right file.
QString quotedExec(const QString& path) {
    QString out;
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
        out += c;
    }
    return u'"' + out + u'"';
}

// Remote and terminal lines such as "pts/0" fail all three tests. A lone ":" fails too, since a
// display needs something after the colon: ":0" passes.
bool isConsoleLine(const QString& line) {
    if (line == QLatin1String("console")) return true;
    if (line.startsWith(QLatin1String("seat"))) return true;
    return line.size() > 1 && line.startsWith(u':');
}

} // namespace

QString LoginItemManager::defaultAutostartFolder() {
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    // The XDG rules accept only absolute paths here, so a relative value is ignored; an unset
    // variable gives an empty array and also ends up at the home folder.
    if (xdg.startsWith('/')) return QString::fromLocal8Bit(xdg) + QStringLiteral("/autostart");
    return QDir::homePath() + QStringLiteral("/.config/autostart");
}

LoginItemManager::LoginItemManager(QString autostartFolder, QString executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

QString LoginItemManager::desktopFilePath() const {
    return folder_ + u'/' + QString::fromLatin1(os::kAppFolder) + QStringLiteral(".desktop");
}

bool LoginItemManager::wasOpenedAtLogin(const QDateTime& now) {
    const QString user = QString::fromLocal8Bit(qgetenv("USER"));
    return wasOpenedAtLogin(now, QCoreApplication::arguments(), systemLoginRecords(), user);
}

bool LoginItemManager::wasOpenedAtLogin(const QDateTime& now, const QStringList& arguments,
                                        const std::vector<LoginRecord>& records, const QString& userName) {
    // The first argument is the program's own name, so the search starts after it.
    if (arguments.mid(1).contains(QString::fromLatin1(kLoginArgument))) return true;
    const auto login = consoleLoginSeconds(records, userName);
    // Without a console record for this user there is no login time to compare, and the launch
    // counts as started by hand.
    if (!login) return false;
    // A login at 1000 counts up to a `now` of 1119 (119 seconds) and no longer at 1120. A login
    // after `now` gives a negative difference, which passes as well.
    return now.toSecsSinceEpoch() - *login < kRecentLoginSeconds;
}

std::optional<qint64> LoginItemManager::consoleLoginSeconds(const std::vector<LoginRecord>& records,
                                                            const QString& userName) {
    for (const auto& record : records) {
        if (record.user == userName && isConsoleLine(record.line)) return record.loginSeconds;
    }
    return std::nullopt;
}

std::vector<LoginRecord> LoginItemManager::systemLoginRecords() {
    std::vector<LoginRecord> out;
    for (const auto& entry : os::process::loginRecords())
        out.push_back({QString::fromStdString(entry.line), QString::fromStdString(entry.user), entry.loginSeconds});
    return out;
}

LoginItemManager::Status LoginItemManager::status() const {
    return QFile::exists(desktopFilePath()) ? Status::enabled : Status::notRegistered;
}

bool LoginItemManager::enable() {
    // False here means that no approval is needed, not that enabling failed; failures leave only
    // by exception.
    if (status() == Status::enabled) return false;
    if (!os::makeDirectories(folder_.toStdString(), 0700)) {
        throw std::runtime_error("can't create the folder " + folder_.toStdString());
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a session never
    // finds a half-written entry, and a throw before that leaves no desktop file behind.
    QSaveFile file(desktopFilePath());
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
    // The user's own, whatever the umask says.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Vistrel\n"
                                        "Exec=%1 %2\n"
                                        "Icon=video-display\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(quotedExec(executable_), QString::fromLatin1(kLoginArgument));
    file.write(text.toUtf8());
    // Also catches a failed write() above, whose result is not looked at: QSaveFile remembers the
    // error and refuses the commit.
    if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
    return false;
}

void LoginItemManager::disable() {
    // Nothing to remove already is the wanted state, so a repeated call does not throw.
    if (status() == Status::notRegistered) return;
    QFile file(desktopFilePath());
    if (!file.remove()) throw std::runtime_error(file.errorString().toStdString());
}

} // namespace vistrel
