#pragma once
// The local HTTP endpoint: 127.0.0.1 only, one request per connection, GET or POST
// "/display/<verb>?<settings>", guarded by a bearer token. A request is collected across
// reads until the blank line that ends its header, so one that arrives in several
// segments gets the same answer as one that arrives whole; only a whole request runs (one
// cut short by the peer, the size limit or the read deadline is answered with an error
// and nothing runs); the head has kHeadDeadline to arrive. Open connections are capped:
// past the cap the slowest connection still sending its head (nothing sent, or bytes
// trickling in slower than any real client sends) gives up its slot, and when there is none
// the listener stops accepting and the rest wait in the listen queue. Connections are read and written
// without blocking on the event loop (os/ipc); the command runs on the main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <QObject>

#include "services/automation/command_runner.hpp"

namespace vistrel {

namespace os::ipc {
class LocalServer;
}

class HttpEndpoint : public QObject {
    Q_OBJECT
public:
    // `token` gives the expected token for each request (empty: nothing is authorized).
    // Both outlive the endpoint.
    HttpEndpoint(CommandRunner& runner, TokenSource& token, QObject* parent = nullptr);
    ~HttpEndpoint() override;

    enum class Opened { ok, inUse, failed };
    // Starts listening on 127.0.0.1:port, replacing a listener that runs. Port 0 lets the
    // system choose (tests). inUse: another program listens on the port. Logs nothing.
    Opened open(std::uint16_t port);
    // The same; false when the listener could not be made (logged).
    bool listen(std::uint16_t port);
    void stop();
    bool isListening() const;
    // The port actually bound; 0 when not listening.
    std::uint16_t boundPort() const;
    int openConnections() const;
    // Answers the requests waiting now, before the event loop would.
    void serveWaiting();
    // Counts the listeners made so far (tests tell a kept listener from a new one).
    int generation() const { return generation_; }

    void setReadDeadline(std::chrono::milliseconds deadline);
    void setConnectionLimit(int limit);

    // The whole response text for one request text and the expected token.
    static std::string respond(std::string_view request, std::string_view token, CommandRunner& runner);

    static constexpr std::size_t kRequestLimit = 16384;
    static constexpr int kConnectionLimit = 128;
    static constexpr int kListenBacklog = 1024;
    // Time for a request's head to arrive whole (and again for taking the response).
    static constexpr std::chrono::milliseconds kHeadDeadline{2000};

private:
    CommandRunner& runner_;
    TokenSource& token_;
    os::ipc::LocalServer* server_ = nullptr;
    int generation_ = 0;
};

} // namespace vistrel
