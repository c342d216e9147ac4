#include "services/automation/http_endpoint.hpp"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/command/constant_time.hpp"
#include "core/command/text.hpp"
#include "core/command/url.hpp"
#include "core/common/log.hpp"

namespace vistrel {
namespace {

std::string response(std::string_view status, std::string_view type, std::string_view body) {
    std::string out;
    out.reserve(body.size() + 128);
    out += "HTTP/1.1 ";
    out += status;
    out += "\r\nContent-Type: ";
    out += type;
    out += "; charset=utf-8\r\nContent-Length: ";
    out += std::to_string(body.size());
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

std::string notFound() { return response("404 Not Found", "text/plain", "not found\n"); }

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string_view> splitSpaces(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        std::string_view piece = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// Per-connection state, owned by the socket.
struct Exchange : QObject {
    std::string bytes;
    bool answered = false;
};

} // namespace

HttpEndpoint::HttpEndpoint(CommandRunner runner, std::function<std::string()> token, QObject* parent)
    : QObject(parent), runner_(std::move(runner)), token_(std::move(token)) {}

HttpEndpoint::~HttpEndpoint() { stop(); }

std::string HttpEndpoint::respond(std::string_view request, std::string_view token, const CommandRunner& runner) {
    const auto lines = splitLines(request);
    const auto pieces = splitSpaces(lines.front());
    if (pieces.size() < 2) return notFound();
    if (pieces[0] != "GET" && pieces[0] != "POST") return notFound();
    auto url = Url::parse("http://localhost" + std::string(pieces[1]));
    if (!url || !url->path.starts_with("/display/")) return notFound();

    std::string given;
    for (const auto& item : url->queryItems) {
        if (item.name == "token") {
            given = item.value.value_or("");
            break;
        }
    }
    static constexpr std::string_view prefix = "authorization: bearer ";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Only the prefix's letter case is ignored; the token stays exactly as sent.
        if (lines[i].size() >= prefix.size() && text::lowercased(lines[i].substr(0, prefix.size())) == prefix)
            given = std::string(lines[i].substr(prefix.size()));
    }
    if (token.empty() || !ConstantTime::equal(given, token))
        return response("401 Unauthorized", "text/plain", "a valid token is required\n");

    AutomationReply reply;
    try {
        reply = runner(DisplayCommand::fromUrl(*url));
    } catch (const DisplayCommand::ParseError& error) {
        reply = {false, describe(error)};
    }
    const std::string type = reply.text.starts_with("{") ? "application/json" : "text/plain";
    return response(reply.ok ? "200 OK" : "400 Bad Request", type, reply.text + "\n");
}

bool HttpEndpoint::listen(std::uint16_t port) {
    stop();
    auto* server = new QTcpServer(this);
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
        QTcpSocket* socket = server_->nextPendingConnection();
        if (open_ >= connectionLimit_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        serve(socket);
    }
}

void HttpEndpoint::serve(QTcpSocket* socket) {
    ++open_;
    auto* exchange = new Exchange;
    exchange->setParent(socket);
    QPointer<QTcpSocket> guard(socket);

    auto finish = [this, socket, exchange] {
        if (exchange->answered) return;
        exchange->answered = true;
        const std::string request = text::replacingInvalidUtf8(exchange->bytes);
        const std::string token = token_ ? token_() : std::string();
        const std::string reply = respond(request, token, runner_);
        // Unread input at close would reset the connection and could cut the reply short.
        socket->readAll();
        socket->write(reply.data(), static_cast<qint64>(reply.size()));
        socket->disconnectFromHost(); // closes once the reply is written
        emit responded();
    };
    auto collect = [socket, exchange, finish] {
        if (exchange->answered) {
            socket->readAll(); // anything after the request is not read as such
            return;
        }
        const std::size_t room = kRequestLimit - exchange->bytes.size();
        const QByteArray chunk = socket->read(static_cast<qint64>(room));
        exchange->bytes.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        if (exchange->bytes.size() >= kRequestLimit || exchange->bytes.find("\r\n\r\n") != std::string::npos) finish();
    };

    connect(socket, &QTcpSocket::readyRead, exchange, collect);
    connect(socket, &QTcpSocket::readChannelFinished, exchange, finish);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        --open_;
        socket->deleteLater();
    });
    // The read deadline answers with what has come; a second deadline drops a peer that
    // never takes its reply.
    QTimer::singleShot(readDeadline_, exchange, finish);
    QTimer::singleShot(readDeadline_ * 2, exchange, [guard] {
        if (guard) guard->abort();
    });
    if (socket->bytesAvailable() > 0) collect();
}

} // namespace vistrel
