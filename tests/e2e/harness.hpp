#pragma once
// End-to-end harness: runs the real `vistrel` executable on the simulated machine in a
// throw-away HOME with its own XDG folders and Qt's offscreen platform, and talks to it
// only through what the outside world has: signals, its log on stderr, its files, the
// command-line client, a second start and the sim control socket.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vistrel::e2e {

// The folders of one throw-away user; several starts may share them.
class Home {
public:
    Home();
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString configFolder() const;  // $XDG_CONFIG_HOME/com.qelvora.vistrel
    QString dataFolder() const;    // $XDG_DATA_HOME/com.qelvora.vistrel
    QString runtimeFolder() const; // $XDG_RUNTIME_DIR (0700)
    QString databasePath() const;
    QString preferencesPath() const;
    QString simControlPath() const;
    QProcessEnvironment environment() const;

private:
    QTemporaryDir dir_;
};

struct Finished {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// The path of the built executable.
QString executable();

// The test process's QCoreApplication, made on first use (`name` must outlive the run).
void ensureApplication(const char* name);

// One row of the settings table, as another program or an earlier run left it.
void storeSetting(const Home& home, const char* key, const std::string& value);

// Starts and stops the program once on sim, so that its database exists with its tables.
// Answers "" or what went wrong: ASSERT_EQ(createDatabase(home), "").
std::string createDatabase(const Home& home);

// Runs `program` with `arguments` in `environment` to its end.
Finished runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs vistrel with `arguments` to its end (the client, a second start).
Finished runToEnd(const Home& home, const QStringList& arguments,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

class Instance {
public:
    explicit Instance(const Home& home, QStringList arguments = {});
    // With an environment of its own (an X display, say) in place of the home's.
    Instance(const Home& home, QStringList arguments, const QProcessEnvironment& environment);
    ~Instance();

    // Starts the process and waits for its "ready" log line. The limits are generous: a
    // sanitised program beside a full parallel build can take tens of seconds to start, and
    // these tests are about what it does, not how fast.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Waits until a log line holds `text`; with `from`, one of the log after that many
    // characters of it (log().size() taken before the step whose line is awaited).
    bool waitForLog(const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                    qsizetype from = 0);
    QString log();
    // Sends a signal and waits for the process to end.
    std::optional<int> stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    qint64 pid() const { return process_.processId(); }

    // One request on the sim control socket; nothing when the socket does not answer.
    std::optional<nlohmann::json> simControl(const nlohmann::json& request);

private:
    void drain();

    const Home& home_;
    QStringList arguments_;
    QProcess process_;
    QString log_;
};

} // namespace vistrel::e2e
