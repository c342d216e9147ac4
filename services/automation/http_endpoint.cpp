#include "services/automation/http_endpoint.hpp"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "services/automation/http_request.hpp"

namespace vistrel {
namespace {

std::string notFound() { return httpResponse("404 Not Found", "text/plain", "not found\n"); }

// Per-connection state, owned by the socket; its timer goes with it, so nothing of a
// finished exchange stays armed.
struct Exchange : QObject {
    std::string bytes;
    bool answered = false;
    QTimer deadline{this};
};

bool requestComplete(const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; }

} // namespace

HttpEndpoint::HttpEndpoint(CommandRunner runner, std::function<std::string()> token, QObject* parent)
    : QObject(parent), runner_(std::move(runner)), token_(std::move(token)) {}

HttpEndpoint::~HttpEndpoint() { stop(); }

std::string HttpEndpoint::respond(std::string_view request, std::string_view token, const CommandRunner& runner) {
    return respondToHttpRequest(request, token, runner);
}

bool HttpEndpoint::listen(std::uint16_t port) {
    stop();
    auto* server = new QTcpServer(this);
    // Connections beyond the cap wait here rather than being refused.
    server->setListenBacklogSize(kListenBacklog);
    if (!server->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        delete server;
        log::error("HTTP listener not made");
        return false;
    }
    server_ = server;
    ++generation_;
    connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
    return true;
}

void HttpEndpoint::stop() {
    if (!server_) return;
    server_->close();
    delete server_; // open connections are children of the server's parent, not of it
    server_ = nullptr;
}

bool HttpEndpoint::isListening() const { return server_ && server_->isListening(); }

std::uint16_t HttpEndpoint::boundPort() const { return isListening() ? server_->serverPort() : 0; }

void HttpEndpoint::accept() {
    while (server_ && server_->hasPendingConnections()) {
        if (open_ >= connectionLimit_) {
            // Full: the rest wait in the listen queue until a slot frees, never reset.
            server_->pauseAccepting();
            return;
        }
        QTcpSocket* socket = server_->nextPendingConnection();
        socket->setParent(this);
        serve(socket);
    }
}

void HttpEndpoint::release() {
    --open_;
    if (server_ && open_ < connectionLimit_) {
        server_->resumeAccepting();
        // Those already taken from the queue but not served yet.
        QMetaObject::invokeMethod(this, [this] { accept(); }, Qt::QueuedConnection);
    }
}

void HttpEndpoint::serve(QTcpSocket* socket) {
    ++open_;
    auto* exchange = new Exchange;
    exchange->setParent(socket);

    // `complete`: the request is whole and may run. Otherwise it is answered without
    // running anything: nothing came (404), it stopped early or went past the size limit
    // (400, 431), or the deadline passed (408).
    auto answer = [this, socket, exchange](bool complete, bool timedOut) {
        if (exchange->answered) return;
        exchange->answered = true;
        std::string reply;
        if (complete) {
            const std::string request = text::replacingInvalidUtf8(exchange->bytes);
            const std::string token = token_ ? token_() : std::string();
            reply = respond(request, token, runner_);
        } else if (timedOut) {
            reply = httpResponse("408 Request Timeout", "text/plain", "the request did not arrive whole in time\n");
        } else if (exchange->bytes.empty()) {
            reply = notFound();
        } else if (exchange->bytes.size() >= kRequestLimit) {
            reply = httpResponse("431 Request Header Fields Too Large", "text/plain", "the request is too long\n");
        } else {
            reply = httpResponse("400 Bad Request", "text/plain", "the request ended before its blank line\n");
        }
        // Unread input at close would reset the connection and could cut the reply short.
        socket->readAll();
        socket->write(reply.data(), static_cast<qint64>(reply.size()));
        socket->disconnectFromHost(); // closes once the reply is written
        // A peer that never takes its reply is dropped after another deadline.
        exchange->deadline.start(readDeadline_);
        emit responded();
    };
    auto collect = [socket, exchange, answer] {
        if (exchange->answered) {
            socket->readAll(); // anything after the request is not read as such
            return;
        }
        const std::size_t room = kRequestLimit - exchange->bytes.size();
        const QByteArray chunk = socket->read(static_cast<qint64>(room));
        exchange->bytes.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        if (requestComplete(exchange->bytes)) answer(true, false);
        else if (exchange->bytes.size() >= kRequestLimit) answer(false, false);
    };

    connect(socket, &QTcpSocket::readyRead, exchange, collect);
    connect(socket, &QTcpSocket::readChannelFinished, exchange,
            [exchange, answer] { answer(requestComplete(exchange->bytes), false); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        release();
        socket->deleteLater();
    });
    exchange->deadline.setSingleShot(true);
    connect(&exchange->deadline, &QTimer::timeout, exchange, [socket, exchange, answer] {
        if (!exchange->answered) answer(false, true);
        else socket->abort();
    });
    exchange->deadline.start(readDeadline_);
    if (socket->bytesAvailable() > 0) collect();
}

} // namespace vistrel
