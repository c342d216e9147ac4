#pragma once
// The sim control socket: lets tests steer the simulated machine of a running `vistrel`.
//
// Enabled by VISTREL_SIM_CONTROL=<socket path> when the program runs on `sim`. Protocol
// (docs/sim-rig.md): a Unix-domain stream socket; each request is one JSON object on one
// line, {"command": "<name>", ...arguments}; each gets one reply line, {"ok": true, ...} or
// {"ok": false, "error": "<text>"}, in order. A connection may send many requests.
//
// Commands are pluggable: any part of the program may add one (os/keys adds key presses,
// os/ddc its monitor faults) to ControlCommands::shared() before or after the server starts.
// Handlers run on the main thread.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <QObject>
#include <QString>

#include "os/ipc/local_socket.hpp"

#include <nlohmann/json.hpp>

class QSocketNotifier;

namespace vistrel::os::sim {

class Machine;

// Thrown by a handler for a request it refuses; the text becomes the reply's "error".
class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ControlCommands {
public:
    // The request object in, the reply's extra members out (an object, or null for none).
    using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;

    static ControlCommands& shared();

    // Adds or replaces the command `name`.
    void add(const std::string& name, Handler handler);
    void remove(const std::string& name);
    bool contains(const std::string& name) const { return handlers_.count(name) > 0; }

    // Runs one request and gives the reply object (never throws).
    nlohmann::json run(const nlohmann::json& request) const;
    // Parses and runs one line; gives the reply line without its line feed.
    std::string runLine(const std::string& line) const;

private:
    std::map<std::string, Handler> handlers_;
};

// Adds the machine's own commands ("ping", "state", "plug", "unplug", "mode", "origin",
// "brightness", "sleep", "wake", "screensSleep", "screensWake", "pointer", "light",
// "battery", "tablet", "notice", "changes", "clearChanges") to `commands`.
void addMachineCommands(ControlCommands& commands, const std::shared_ptr<Machine>& machine);

class ControlServer : public QObject {
    Q_OBJECT
public:
    explicit ControlServer(ControlCommands& commands, QObject* parent = nullptr);
    ~ControlServer() override;

    // Listens at `path` (owner-only access). A stale socket there is replaced; a socket
    // that still answers, or any other file, is left alone and the listen fails. False with `error` set on failure.
    bool listen(const QString& path, QString* error = nullptr);
    QString path() const;

    // When VISTREL_SIM_CONTROL is set: adds the machine's commands to the shared commands
    // and starts a server there (logging the outcome). nullptr when unset or on failure.
    static std::unique_ptr<ControlServer> startFromEnvironment(const std::shared_ptr<Machine>& machine);

    static constexpr qint64 kMaxLine = 1 << 20;

private:
    class Connection;
    void accept();

    ControlCommands& commands_;
    ipc::Listener listener_;
    QSocketNotifier* notifier_ = nullptr;
    QString path_;
};

} // namespace vistrel::os::sim
