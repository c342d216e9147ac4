#pragma once
// The local command socket: one JSON array of words and a line feed per connection,
// answered "OK" or "ERROR", a line feed, the text and a line feed. It lives in the
// per-user runtime folder, is 0600 from the moment it exists, and serves only peers of
// the same user. Connections are read and written on the event loop without blocking,
// each under its own deadline; only the command itself runs synchronously. Past the cap
// on open connections a newcomer takes the slot of the slowest connection still sending
// its request (silent, or trickling slower than any real client), which ends unanswered,
// as soon as one can be judged so (as the HTTP endpoint does); only when every open one is
// sending at a real client's pace is the newcomer answered "ERROR" after a short grace.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "os/ipc/local_server.hpp"
#include "services/automation/command_runner.hpp"
#include "services/automation/command_socket_path.hpp"

namespace vistrel {

// The reply for the bytes of one request: "OK\n<text>\n" or "ERROR\n<text>\n".
std::string socketReply(std::string_view requestBytes, CommandRunner& runner);

class CommandSocket : public QObject {
    Q_OBJECT
public:
    // `runner` outlives the socket.
    explicit CommandSocket(CommandRunner& runner, QObject* parent = nullptr);
    ~CommandSocket() override;

    // Opens the socket at `path`. A file of that name is replaced only when nobody answers
    // on it; a live socket (another running copy) is left alone and the open fails. Does
    // nothing when open. False when it could not be opened (the reason is logged).
    bool open(const std::string& path);
    // Closes the socket and removes its file, unless another process has replaced it.
    // Does nothing when closed.
    void close();
    bool isOpen() const { return server_->isOpen(); }
    const std::string& path() const { return server_->path(); }
    int openConnections() const { return server_->openConnections(); }
    // Answers the requests waiting now, before the event loop would.
    void serveWaiting() { server_->serveWaiting(); }

    // Time allowed for reading one request, and again for writing its reply.
    void setExchangeDeadline(std::chrono::milliseconds deadline) { server_->options().deadline = deadline; }
    void setConnectionLimit(int limit) { server_->options().connectionLimit = limit; }

    static constexpr std::size_t kRequestLimit = 65535;
    static constexpr int kConnectionLimit = 128;
    static constexpr std::string_view kBusyText = "too many connections at once; try again";

signals:
    // After each connection ends (tests wait for it).
    void exchanged();

private:
    CommandRunner& runner_;
    os::ipc::LocalServer* server_;
};

} // namespace vistrel
