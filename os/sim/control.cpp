/*
 * Lets a client steer the simulated machine through lines of JSON on a local socket. A connection
 * cuts the received bytes into lines, the command table parses each line and runs the handler
 * registered under its name, and the replies collect in an output buffer that is sent as the
 * socket allows. Handlers report refusals by throwing, and the table turns those into error
 * replies. The machine's handlers hold it weakly, so the table may outlive it. Everything runs
 * from Qt socket notifiers, which have to be destroyed before the descriptors they watch.
 */
#include "os/sim/control.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <cstdlib>

#include <QFile>
#include <QSocketNotifier>

#include "core/common/json.hpp"
#include "core/common/log.hpp"
#include "os/sim/machine.hpp"

namespace vistrel::os::sim {

using Json = nlohmann::json;

// Built on first use, so code that adds commands during static initialisation does not depend on
// the order of initialisers.
ControlCommands& ControlCommands::shared() {
    static ControlCommands commands;
    return commands;
}

void ControlCommands::add(const std::string& name, Handler handler) { handlers_[name] = std::move(handler); }

// Removing a name that was not added does nothing.
void ControlCommands::remove(const std::string& name) { handlers_.erase(name); }

// Checks the shape of the request before the lookup, so a handler can rely on getting an object
// with a text "command"; its other arguments are its own to check.
Json ControlCommands::run(const Json& request) const {
    auto failure = [](const std::string& text) { return Json{{"ok", false}, {"error", text}}; };
    if (!request.is_object()) return failure("a request is a JSON object");
    auto it = request.find("command");
    if (it == request.end() || !it->is_string()) return failure("missing \"command\"");
    auto handler = handlers_.find(it->get<std::string>());
    if (handler == handlers_.end()) return failure("unknown command \"" + it->get<std::string>() + "\"");
    try {
        Json extra = handler->second(request);
        Json reply = {{"ok", true}};
        // A null result adds nothing. The members are written over the reply, so a handler that
        // returned its own "ok" would replace the true set above.
        if (extra.is_object())
            for (auto& [k, v] : extra.items()) reply[k] = v;
        return reply;
    } catch (const ControlError& e) {
        // The text reaches the client unchanged. ControlError is itself a std::exception, so this
        // clause has to stand before the general one.
        return failure(e.what());
    } catch (const std::exception& e) {
        // Catches what a handler did not foresee, such as a JSON type error; the "failed: " prefix
        // tells it apart from a deliberate refusal.
        return failure(std::string("failed: ") + e.what());
    }
}

std::string ControlCommands::runLine(const std::string& line) const {
    const auto request = json::parse(line);
    Json reply = request ? run(*request) : Json{{"ok", false}, {"error", "not JSON"}};
    // An indent of -1 keeps the reply on one line, which the protocol depends on. Invalid UTF-8,
    // for instance in text quoted back from elsewhere, is replaced, because the default handler
    // would throw here, outside the catches in run.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---------------------------------------------------------------------------------------
// The machine's commands

namespace {

// Accepts integers from 0 to 4294967295 and checks the range before narrowing, so 4294967296 is
// refused rather than wrapping to 0. An unsigned value too big for 64 signed bits turns negative
// in the conversion and is refused as well.
DisplayId idArg(const Json& r, const char* name = "id") {
    auto it = r.find(name);
    if (it == r.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0 ||
        it->get<std::int64_t>() > 0xFFFFFFFFll)
        throw ControlError(std::string("\"") + name + "\" must be a display id");
    return static_cast<DisplayId>(it->get<std::int64_t>());
}

// Takes whole numbers and fractions alike, and refuses non-finite values, so positions and levels
// read through here are finite.
double numberArg(const Json& r, const char* name) {
    auto it = r.find(name);
    if (it == r.end() || !it->is_number() || !std::isfinite(it->get<double>()))
        throw ControlError(std::string("\"") + name + "\" must be a number");
    return it->get<double>();
}

bool boolArg(const Json& r, const char* name) {
    auto it = r.find(name);
    if (it == r.end() || !it->is_boolean()) throw ControlError(std::string("\"") + name + "\" must be true or false");
    return it->get<bool>();
}

// Turns a false result from the machine into the error text of the reply.
void check(bool ok, const char* what) {
    if (!ok) throw ControlError(what);
}

// Wraps a body taking the machine into a handler that answers an error once it is gone.
class OnMachine {
public:
    explicit OnMachine(std::weak_ptr<Machine> machine) : machine_(std::move(machine)) {}
    template <typename Body>
    ControlCommands::Handler operator()(Body body) const {
        // Copies the weak pointer and the body into the handler, because the OnMachine object is a
        // local of addMachineCommands and is gone by the time a request comes.
        return [weak = machine_, body](const Json& r) -> Json {
            // The locked pointer keeps the machine alive until the body has returned.
            auto m = weak.lock();
            if (!m) throw ControlError("the simulated machine is gone");
            return body(*m, r);
        };
    }

private:
    std::weak_ptr<Machine> machine_;
};

// Displays plugged, unplugged and changed behind the program's back.
void addDisplayCommands(ControlCommands& commands, const OnMachine& with) {
    // Has two forms: "display" describes a display to add, while a bare "id" reconnects one the
    // machine already knows. If both are given, "display" wins.
    commands.add("plug", with([](Machine& m, const Json& r) {
        if (r.contains("display")) {
            RigDisplay d;
            try {
                d = parseRigDisplay(r["display"], "display");
            } catch (const RigError& e) {
                // Thrown again as a ControlError so that the parser's own message becomes the
                // reply.
                throw ControlError(e.what());
            }
            check(m.plug(d), "that id or connector is in use");
        } else {
            check(m.plug(idArg(r)), "no unplugged display has that id");
        }
        return Json();
    }));
    commands.add("unplug", with([](Machine& m, const Json& r) {
        check(m.unplug(idArg(r)), "no connected display has that id");
        return Json();
    }));
    commands.add("mode", with([](Machine& m, const Json& r) {
        auto it = r.find("mode");
        if (it == r.end() || !it->is_number_integer()) throw ControlError("\"mode\" must be a mode number");
        // The machine gives one false for an unknown id, an offline display and a mode the display
        // lacks, hence the shared message.
        check(m.setModeExternally(idArg(r), it->get<std::int64_t>()), "no online display with that mode");
        return Json();
    }));
    commands.add("origin", with([](Machine& m, const Json& r) {
        check(m.setOriginExternally(idArg(r), Point{numberArg(r, "x"), numberArg(r, "y")}), "no online display has that id");
        return Json();
    }));
    // The level is not limited here; the machine clamps it, so 1.5 is stored as 1.
    commands.add("brightness", with([](Machine& m, const Json& r) {
        check(m.setBrightnessExternally(idArg(r), numberArg(r, "level")), "no online display with a backlight has that id");
        return Json();
    }));
    // Sends a notice without changing the machine. The id is not looked up, so a notice about an
    // unknown display can be produced too.
    commands.add("notice", with([](Machine& m, const Json& r) {
        auto it = r.find("flags");
        if (it == r.end() || !it->is_number_unsigned()) throw ControlError("\"flags\" must be a number");
        m.postDisplayNotice(DisplayNotice{idArg(r), it->get<std::uint32_t>()});
        return Json();
    }));
}

// Sleep and wake, the battery and the thermal state.
void addPowerCommands(ControlCommands& commands, const OnMachine& with) {
    commands.add("sleep", with([](Machine& m, const Json&) { m.sleep(); return Json(); }));
    commands.add("wake", with([](Machine& m, const Json&) { m.wake(); return Json(); }));
    commands.add("screensSleep", with([](Machine& m, const Json&) { m.screensSleep(); return Json(); }));
    commands.add("screensWake", with([](Machine& m, const Json&) { m.screensWake(); return Json(); }));
    commands.add("battery", with([](Machine& m, const Json& r) {
        // "present": false means no battery at all, and the other arguments are then not read.
        if (r.contains("present") && !boolArg(r, "present")) {
            m.setBattery(std::nullopt);
            return Json();
        }
        BatteryState s;
        s.level = numberArg(r, "level");
        check(s.level >= 0 && s.level <= 1, "\"level\" must be from 0 to 1");
        // A missing "charging" counts as false, but a missing "externalPower" counts as true:
        // {"level": 0.5} gives a half-full battery on external power that is not charging.
        s.charging = r.contains("charging") && boolArg(r, "charging");
        s.onExternalPower = !r.contains("externalPower") || boolArg(r, "externalPower");
        m.setBattery(s);
        return Json();
    }));
    commands.add("thermal", with([](Machine& m, const Json& r) {
        static const std::map<std::string, ThermalState> names{{"nominal", ThermalState::nominal},
                                                               {"fair", ThermalState::fair},
                                                               {"serious", ThermalState::serious},
                                                               {"critical", ThermalState::critical}};
        auto it = r.find("state");
        // An explicit null makes the reading unavailable; a missing "state" falls through to the
        // error below.
        if (it != r.end() && it->is_null()) {
            m.setThermalState(std::nullopt);
            return Json();
        }
        // A missing or non-text state is mapped to end(), so it meets the same error as an unknown
        // name.
        auto name = it != r.end() && it->is_string() ? names.find(it->get<std::string>()) : names.end();
        if (name == names.end()) throw ControlError("\"state\" must be nominal, fair, serious, critical or null");
        m.setThermalState(name->second);
        return Json();
    }));
}

// What is around the displays: the pointer, the room's light, the focused window, the
// sound output and drawing tablets.
void addSurroundingCommands(ControlCommands& commands, const OnMachine& with) {
    commands.add("pointer", with([](Machine& m, const Json& r) {
        // "available": false clears the pointer position; in the other case both coordinates are
        // required.
        if (r.contains("available") && !boolArg(r, "available")) m.setPointer(std::nullopt);
        else m.setPointer(Point{numberArg(r, "x"), numberArg(r, "y")});
        return Json();
    }));
    commands.add("light", with([](Machine& m, const Json& r) {
        auto it = r.find("lux");
        // Null clears the reading, while a missing "lux" goes on to numberArg and is refused.
        if (it != r.end() && it->is_null()) {
            m.setLux(std::nullopt);
        } else {
            double lux = numberArg(r, "lux");
            check(lux >= 0, "\"lux\" must not be negative");
            m.setLux(lux);
        }
        return Json();
    }));
    commands.add("focusedWindow", with([](Machine& m, const Json& r) {
        auto it = r.find("frame");
        // Here a missing "frame" means the same as null, unlike the "light" and "thermal"
        // commands.
        if (it == r.end() || it->is_null()) {
            m.setFocusedWindow(std::nullopt);
            return Json();
        }
        if (!it->is_array() || it->size() != 4) throw ControlError("\"frame\" must be [x, y, width, height] or null");
        Rect f;
        // All four are checked before any is converted, because get<double> on text would throw a
        // JSON type error with a less helpful message.
        for (std::size_t i = 0; i < 4; ++i)
            if (!(*it)[i].is_number()) throw ControlError("\"frame\" must hold numbers");
        f = Rect{(*it)[0].get<double>(), (*it)[1].get<double>(), (*it)[2].get<double>(), (*it)[3].get<double>()};
        m.setFocusedWindow(f);
        return Json();
    }));
    commands.add("audioOutput", with([](Machine& m, const Json& r) {
        if (r.contains("present") && !boolArg(r, "present")) {
            m.setAudioOutput(std::nullopt);
            return Json();
        }
        AudioOutputInfo out;
        auto name = r.find("name");
        if (name == r.end() || !name->is_string()) throw ControlError("\"name\" must be text");
        out.name = name->get<std::string>();
        // A missing transport counts as "other". One that is not text makes value() throw, which
        // the client sees as a "failed: " reply.
        const std::string transport = r.value("transport", std::string("other"));
        if (transport == "hdmi") out.transport = AudioOutputInfo::Transport::hdmi;
        else if (transport == "displayPort") out.transport = AudioOutputInfo::Transport::displayPort;
        else if (transport != "other") throw ControlError("\"transport\" must be hdmi, displayPort or other");
        m.setAudioOutput(out);
        return Json();
    }));
    commands.add("tablet", with([](Machine& m, const Json& r) {
        auto it = r.find("name");
        if (it == r.end() || !it->is_string()) throw ControlError("\"name\" must be text");
        // An unknown name changes nothing and is still answered with ok, as setTabletConnected has
        // no result to check.
        m.setTabletConnected(it->get<std::string>(), boolArg(r, "connected"));
        return Json();
    }));
}

// How the system answers: the administrator's approval, virtual displays that stay.
void addSystemCommands(ControlCommands& commands, const OnMachine& with) {
    commands.add("privileged", with([](Machine& m, const Json& r) {
        m.setPrivilegedApproves(boolArg(r, "approve"));
        return Json();
    }));
    commands.add("virtualDisplaysStay", with([](Machine& m, const Json& r) {
        m.setVirtualDisplaysStay(boolArg(r, "stay"));
        return Json();
    }));
}

// The machine's state and the changes the program made.
void addRecordCommands(ControlCommands& commands, const OnMachine& with) {
    // Added without the machine wrapper, so it answers even after the machine is gone.
    commands.add("ping", [](const Json&) { return Json(); });
    commands.add("state", with([](Machine& m, const Json&) { return Json{{"state", m.state()}}; }));
    commands.add("changes", with([](Machine& m, const Json& r) {
        // Anything but a non-negative integer leaves 0 here. A client that passes the last
        // sequence it saw gets just the later records.
        std::uint64_t since = 0;
        if (auto it = r.find("since"); it != r.end() && it->is_number_unsigned()) since = it->get<std::uint64_t>();
        Json list = Json::array();
        for (const auto& c : m.changesSince(since)) list.push_back(toJson(c));
        return Json{{"changes", list}};
    }));
    commands.add("clearChanges", with([](Machine& m, const Json&) { m.clearChanges(); return Json(); }));
}

} // namespace

// Names already in the table are replaced, so after a second call with another machine these
// commands steer that one.
void addMachineCommands(ControlCommands& commands, const std::shared_ptr<Machine>& machine) {
    const OnMachine with{machine};
    addRecordCommands(commands, with);
    addDisplayCommands(commands, with);
    addPowerCommands(commands, with);
    addSurroundingCommands(commands, with);
    addSystemCommands(commands, with);
}

// ---------------------------------------------------------------------------------------
// The server

// One client: requests read as they come, replies sent in order without blocking. Its
// notifiers are its children and go before its descriptor is closed.
class ControlServer::Connection : public QObject {
public:
    // The server becomes the Qt parent, which is how its destructor finds the open connections.
    Connection(ControlServer& server, ipc::Descriptor fd) : QObject(&server), server_(server), fd_(std::move(fd)) {
        reader_ = new QSocketNotifier(static_cast<qintptr>(fd_.get()), QSocketNotifier::Read, this);
        connect(reader_, &QSocketNotifier::activated, this, [this] { read(); });
        // Serves bytes that arrived before the notifier existed. If the peer has already gone, the
        // object is only marked for later deletion, so the constructor still finishes.
        read();
    }
    // Members, the descriptor among them, are destroyed before the QObject base deletes its
    // children. Leaving the notifiers to the base would therefore have them watch a closed
    // descriptor.
    ~Connection() override {
        delete reader_;
        delete writer_;
    }

private:
    // Runs the complete lines and keeps the rest: after "a\nb" has arrived, "a" is run and "b"
    // waits in in_ for its line feed.
    void read() {
        // A command that turns the event loop must not read this connection again inside.
        reader_->setEnabled(false);
        const ipc::IoResult result = ipc::readAvailable(fd_.get(), in_, in_.size() + 65536);
        std::size_t start = 0;
        while (!closing_) {
            const auto lineFeed = in_.find('\n', start);
            if (lineFeed == std::string::npos) break;
            std::string line = in_.substr(start, lineFeed - start);
            start = lineFeed + 1;
            // Accepts lines ended by a carriage return and line feed as well.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Blank lines get no reply, so a client matching replies to requests must not count
            // them.
            if (QByteArray::fromStdString(line).trimmed().isEmpty()) continue;
            // Appending behind replies that are still unsent keeps the answers in the order of the
            // requests.
            out_ += server_.commands_.runLine(line);
            out_ += '\n';
        }
        // One erase for the whole batch; what stays is the start of an unfinished line.
        in_.erase(0, start);
        // The loop has used up the line feeds, so the size left is the length of one unfinished
        // line. Above 1048576 bytes the connection ends, after the error reply has gone out.
        if (!closing_ && in_.size() > static_cast<std::size_t>(kMaxLine)) {
            out_ += "{\"ok\":false,\"error\":\"request line too long\"}\n";
            closing_ = true;
        }
        // Checked after the lines have run, so a peer that sends its requests and then closes its
        // sending side still gets the replies.
        if (result == ipc::IoResult::closed) closing_ = true;
        if (!closing_) reader_->setEnabled(true);
        write();
    }

    // Sends what is pending. When the socket would block, out_ and sent_ are kept as they are and
    // the write notifier calls this again, so a closing connection lives on until its replies are
    // out.
    void write() {
        const auto result = ipc::sendAvailable(fd_.get(), out_, sent_);
        if (result == ipc::IoResult::wouldBlock) {
            if (!writer_) {
                writer_ = new QSocketNotifier(static_cast<qintptr>(fd_.get()), QSocketNotifier::Write, this);
                connect(writer_, &QSocketNotifier::activated, this, [this] { write(); });
            }
            writer_->setEnabled(true);
            return;
        }
        out_.clear();
        sent_ = 0;
        // A socket is writable most of the time, so a notifier left on with nothing to send would
        // fire again and again.
        if (writer_) writer_->setEnabled(false);
        if (closing_ || result == ipc::IoResult::closed) {
            reader_->setEnabled(false);
            // Deferred because this can run inside a notifier's signal or the constructor, where
            // deleting the object at once would pull it from under its caller.
            deleteLater();
        }
    }

    ControlServer& server_;
    ipc::Descriptor fd_;
    QSocketNotifier* reader_ = nullptr;
    // Null until a send first blocks.
    QSocketNotifier* writer_ = nullptr;
    std::string in_;
    std::string out_;
    // How far out_ has been sent; it goes back to 0 together with the clearing of out_.
    std::size_t sent_ = 0;
    // Once set, no further requests are read, and the connection is deleted when out_ has been
    // sent.
    bool closing_ = false;
};

// The table is kept by reference and has to outlive the server.
ControlServer::ControlServer(ControlCommands& commands, QObject* parent) : QObject(parent), commands_(commands) {}

ControlServer::~ControlServer() {
    // The listener's notifier, then the connections (the only other children), before
    // the listening descriptor closes: each notifier goes before the descriptor it watches.
    delete notifier_;
    // A copy, because each deleted child takes itself out of the parent's own list while
    // qDeleteAll walks this one.
    const QObjectList connections = children();
    qDeleteAll(connections);
}

bool ControlServer::listen(const QString& path, QString* error) {
    QByteArray native = QFile::encodeName(path);
    // lstat looks at the entry itself, so a symbolic link is refused below even when it leads to a
    // socket. A path that does not exist passes on to the listener.
    struct stat st {};
    // Only ever replace a socket: the path comes from the environment.
    if (::lstat(native.constData(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
        if (error) *error = QStringLiteral("%1 exists and is not a socket").arg(path);
        return false;
    }
    // A socket somebody still answers on is theirs; only a stale one is replaced.
    switch (listener_.open(native.toStdString(), ipc::Listener::kLargeBacklog)) {
    case ipc::Listener::Opened::ok: break;
    case ipc::Listener::Opened::inUse:
        if (error) *error = QStringLiteral("%1 is in use by another program").arg(path);
        return false;
    case ipc::Listener::Opened::tooLong:
        if (error) *error = QStringLiteral("%1 is too long for a socket path").arg(path);
        return false;
    case ipc::Listener::Opened::failed:
        if (error) *error = QStringLiteral("%1 could not be made").arg(path);
        return false;
    }
    // Set only after a successful open, so path() stays empty when listening failed.
    path_ = path;
    notifier_ = new QSocketNotifier(static_cast<qintptr>(listener_.descriptor()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ControlServer::accept);
    return true;
}

QString ControlServer::path() const { return path_; }

// Takes waiting clients until there are none, as one notification may stand for several. An
// outcome that is neither none nor a connection is passed over and the loop goes on.
void ControlServer::accept() {
    while (true) {
        ipc::Descriptor fd;
        const auto accepted = listener_.accept(fd);
        if (accepted == ipc::Listener::Accepted::none) return;
        // Owned by the server as its child, or deleted by itself once its peer is done.
        if (accepted == ipc::Listener::Accepted::connection) new Connection(*this, std::move(fd));
    }
}

// An empty variable counts as unset. The commands are added before listening, so the first client
// finds them; they stay in the shared table even when the listen fails.
std::unique_ptr<ControlServer> ControlServer::startFromEnvironment(const std::shared_ptr<Machine>& machine) {
    const char* path = std::getenv("VISTREL_SIM_CONTROL");
    if (!path || !*path) return nullptr;
    addMachineCommands(ControlCommands::shared(), machine);
    auto server = std::make_unique<ControlServer>(ControlCommands::shared());
    QString error;
    if (!server->listen(QString::fromLocal8Bit(path), &error)) {
        log::error("sim control socket not started at %s: %s", path, error.toStdString());
        return nullptr;
    }
    log::notice("sim control socket at %s", path);
    return server;
}

} // namespace vistrel::os::sim
