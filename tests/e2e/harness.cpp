/*
 * Builds a temporary user's folder tree and environment, then launches the program in it. Home's
 * paths feed both the child's environment and the test's own access to the database and control
 * socket, so the two sides agree on locations. runProgram collects output once the process is
 * over, while Instance keeps a live process whose output accumulates in log_ for text searches.
 * storeSetting needs the database file to exist, which is why tests call createDatabase first.
 */
#include "tests/e2e/harness.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <SQLiteCpp/SQLiteCpp.h>

#include <csignal>
#include <sys/stat.h>

namespace vistrel::e2e {

QString executable() {
    // Read at run time so that one test binary can be pointed at another build; an empty value
    // counts as unset and falls back to the compiled-in default.
    const QByteArray dir = qgetenv("VISTREL_BINARY_DIR");
    return QString::fromLocal8Bit(dir.isEmpty() ? QByteArray(VISTREL_BINARY_DIR_DEFAULT) : dir) +
           QStringLiteral("/app/vistrel");
}

Home::Home() {
    // Just the parent folders are made here. The com.qelvora.vistrel folders below config and data
    // do not exist yet, so a test that puts files there before a first start must create them.
    QDir(path()).mkpath(QStringLiteral("config"));
    QDir(path()).mkpath(QStringLiteral("data"));
    QDir(path()).mkpath(QStringLiteral("run"));
    ::chmod(runtimeFolder().toLocal8Bit().constData(), 0700);
}

QString Home::configFolder() const { return path() + QStringLiteral("/config/com.qelvora.vistrel"); }
QString Home::dataFolder() const { return path() + QStringLiteral("/data/com.qelvora.vistrel"); }
QString Home::runtimeFolder() const { return path() + QStringLiteral("/run"); }
QString Home::databasePath() const { return dataFolder() + QStringLiteral("/vistrel.db"); }
QString Home::preferencesPath() const { return configFolder() + QStringLiteral("/preferences.conf"); }
QString Home::simControlPath() const { return runtimeFolder() + QStringLiteral("/sim-control.sock"); }

QProcessEnvironment Home::environment() const {
    // Starts from the caller's environment so that PATH and the like survive; whatever would tie
    // the child to the real user or desktop is overwritten or removed below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Every log line on stderr, the debug ones too: tests wait for them.
    env.insert(QStringLiteral("VISTREL_LOG_DEBUG"), QStringLiteral("1"));
    env.insert(QStringLiteral("VISTREL_BACKEND"), QStringLiteral("sim"));
    env.insert(QStringLiteral("VISTREL_SIM_CONTROL"), simControlPath());
    env.remove(QStringLiteral("VISTREL_RIG"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // No session bus (the program then has none and starts none; XDG_RUNTIME_DIR above holds
    // no user bus): a test that needs one brings its own (tests/support/test_buses.hpp).
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

void ensureApplication(const char* name) {
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, hence the
    // statics. The application object is deliberately not deleted.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

void storeSetting(const Home& home, const char* key, const std::string& value) {
    // Without OPEN_CREATE a missing database throws here instead of leaving an empty file.
    SQLite::Database db(home.databasePath().toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)");
    insert.bind(1, key);
    insert.bind(2, value);
    insert.exec();
}

std::string createDatabase(const Home& home) {
    Instance first(home);
    if (!first.start()) return "no first start: " + first.log().toStdString();
    const std::optional<int> status = first.stop(SIGTERM);
    // An empty optional also differs from 0, so a crash or a timeout lands here and is reported as
    // -1.
    if (status != 0)
        return "the first run ended with " + std::to_string(status ? *status : -1) + ": " + first.log().toStdString();
    return {};
}

Finished runToEnd(const Home& home, const QStringList& arguments, std::chrono::milliseconds timeout) {
    return runProgram(executable(), arguments, home.environment(), timeout);
}

Finished runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                    std::chrono::milliseconds timeout) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Finished result;
    // False on a timeout, but also when the program could not be started. Both set crashed, so
    // exitCode means something only while crashed is false.
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        process.waitForFinished();
        result.crashed = true;
    }
    result.exitCode = process.exitCode();
    result.crashed = result.crashed || process.exitStatus() == QProcess::CrashExit;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The home is held by reference and must outlive the instance.
Instance::Instance(const Home& home, QStringList arguments) : home_(home), arguments_(std::move(arguments)) {
    process_.setProcessEnvironment(home_.environment());
}

Instance::Instance(const Home& home, QStringList arguments, const QProcessEnvironment& environment)
    : home_(home), arguments_(std::move(arguments)) {
    process_.setProcessEnvironment(environment);
}

Instance::~Instance() {
    // Reached with a live process when a failed ASSERT leaves the test before stop().
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void Instance::drain() {
    // Stderr is appended before stdout, so log_ does not show how the two streams interleaved.
    // Text is only ever appended, which keeps offsets taken from log().size() valid.
    log_ += QString::fromUtf8(process_.readAllStandardError());
    log_ += QString::fromUtf8(process_.readAllStandardOutput());
}

QString Instance::log() {
    drain();
    return log_;
}

bool Instance::start(std::chrono::milliseconds timeout) {
    process_.start(executable(), arguments_);
    // Both waits get the full timeout, so a 60 s limit can add up to nearly 120 s.
    if (!process_.waitForStarted(static_cast<int>(timeout.count()))) return false;
    return waitForLog(QStringLiteral(" ready"), timeout);
}

bool Instance::waitForLog(const QString& text, std::chrono::milliseconds timeout, qsizetype from) {
    QDeadlineTimer deadline(timeout);
    while (true) {
        // Draining comes before the state check so that the last words of a process that has just
        // ended are still searched.
        drain();
        if (log_.indexOf(text, from) >= 0) return true;
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) return false;
        // This wait watches the current read channel, stdout by default, while log lines come on
        // stderr; the 50 ms cap makes it a polling step.
        process_.waitForReadyRead(50);
    }
}

std::optional<int> Instance::stop(int signal, std::chrono::milliseconds timeout) {
    // Also protects the kill below: processId() is 0 once the process is over, and kill(0, ...)
    // would signal the test's own process group.
    if (process_.state() == QProcess::NotRunning) return std::nullopt;
    ::kill(static_cast<pid_t>(process_.processId()), signal);
    // On a timeout the process is left running, for the destructor to kill.
    if (!process_.waitForFinished(static_cast<int>(timeout.count()))) return std::nullopt;
    drain();
    if (process_.exitStatus() == QProcess::CrashExit) return std::nullopt;
    return process_.exitCode();
}

std::optional<nlohmann::json> Instance::simControl(const nlohmann::json& request) {
    // The control socket is served on the program's main thread: on a loaded machine (a sanitizer
    // build beside a full parallel test run) a first answer after start can take seconds while the
    // window is built, so the limits are those of start(), not of a quiet machine.
    QLocalSocket socket;
    // The path comes from the home, even if the instance was given an environment with another
    // VISTREL_SIM_CONTROL.
    socket.connectToServer(home_.simControlPath());
    if (!socket.waitForConnected(10000)) return std::nullopt;
    // dump() without indentation escapes newlines inside strings, so the added one is the only
    // line end in the request.
    socket.write(QByteArray::fromStdString(request.dump() + "\n"));
    socket.waitForBytesWritten(10000);
    QDeadlineTimer deadline(20000);
    while (!socket.canReadLine()) {
        // A failed 100 ms wait is not final; the loop gives up only at the 20 s deadline.
        if (deadline.hasExpired() || !socket.waitForReadyRead(100)) {
            if (deadline.hasExpired()) return std::nullopt;
        }
    }
    // With exceptions off, a malformed answer yields a discarded JSON value inside a filled
    // optional, not nullopt.
    return nlohmann::json::parse(socket.readLine().toStdString(), nullptr, false);
}

} // namespace vistrel::e2e
