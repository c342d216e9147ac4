#include "services/automation/http_endpoint.hpp"

#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "os/ipc/local_server.hpp"
#include "services/automation/http_request.hpp"

namespace vistrel {
namespace {

bool requestComplete(std::string_view bytes) { return bytes.find("\r\n\r\n") != std::string_view::npos; }

} // namespace

HttpEndpoint::HttpEndpoint(CommandRunner& runner, TokenSource& token, QObject* parent)
    : QObject(parent), runner_(runner), token_(token) {
    using Ending = os::ipc::LocalServer::Ending;
    os::ipc::LocalServer::Options options;
    options.backlog = kListenBacklog;
    options.connectionLimit = kConnectionLimit;
    // A request is whole once its blank line came within this many bytes.
    options.requestLimit = kRequestLimit - 1;
    // The head comes in one piece from any real client: one still unfinished after this
    // long is not going to be.
    options.deadline = kHeadDeadline;
    options.answerAtDeadline = true;
    // Connections past the cap wait in the listen queue, never reset; but the slowest of
    // those still sending their head (nothing sent yet, or trickling slower than any real
    // client) gives its slot to the next that comes (answered 408 as at its deadline), so
    // clients that connect and stay silent or trickle cannot hold every slot.
    options.waitWhenFull = true;
    options.evictSlowWhenFull = true;
    // Only a whole request runs. Otherwise it is answered without running anything: the
    // deadline passed (408) or it went past the size limit (431); a peer that ended its
    // stream before the blank line gets nothing.
    auto respond = [this](std::string_view bytes, Ending ending) -> std::string {
        std::string reply;
        switch (ending) {
        case Ending::complete: {
            const std::string request = text::replacingInvalidUtf8(bytes);
            const std::string token = token_.current();
            reply = HttpEndpoint::respond(request, token, runner_);
            break;
        }
        case Ending::deadline:
        case Ending::evicted:
            reply = httpResponse("408 Request Timeout", "text/plain", "the request did not arrive whole in time\n");
            break;
        case Ending::limit:
            reply = httpResponse("431 Request Header Fields Too Large", "text/plain", "the request is too long\n");
            break;
        case Ending::closed: return {};
        }
        return reply;
    };
    server_ = new os::ipc::LocalServer(std::move(options), requestComplete, std::move(respond), this);
}

HttpEndpoint::~HttpEndpoint() { stop(); }

std::string HttpEndpoint::respond(std::string_view request, std::string_view token, CommandRunner& runner) {
    return respondToHttpRequest(request, token, runner);
}

HttpEndpoint::Opened HttpEndpoint::open(std::uint16_t port) {
    stop();
    switch (server_->openLoopback(port)) {
    case os::ipc::Listener::Opened::ok: ++generation_; return Opened::ok;
    case os::ipc::Listener::Opened::inUse: return Opened::inUse;
    case os::ipc::Listener::Opened::tooLong:
    case os::ipc::Listener::Opened::failed: break;
    }
    return Opened::failed;
}

bool HttpEndpoint::listen(std::uint16_t port) {
    const Opened opened = open(port);
    if (opened == Opened::ok) return true;
    log::error(log::Area::automation, "HTTP listener not made%s", opened == Opened::inUse ? ": the port is in use" : "");
    return false;
}

void HttpEndpoint::stop() { server_->close(); }

bool HttpEndpoint::isListening() const { return server_->isOpen(); }

std::uint16_t HttpEndpoint::boundPort() const { return isListening() ? server_->port() : 0; }

int HttpEndpoint::openConnections() const { return server_->openConnections(); }

void HttpEndpoint::serveWaiting() { server_->serveWaiting(); }

void HttpEndpoint::setReadDeadline(std::chrono::milliseconds deadline) { server_->options().deadline = deadline; }

void HttpEndpoint::setConnectionLimit(int limit) { server_->options().connectionLimit = limit; }

} // namespace vistrel
