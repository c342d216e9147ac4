#include "services/automation/command_socket.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "core/common/json.hpp"
#include "core/common/log.hpp"

namespace vistrel {
namespace {

using Clock = std::chrono::steady_clock;

int remainingMillis(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until a line feed, more than the limit, end of stream, an error or the deadline.
std::string readRequest(int fd, Clock::time_point deadline) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() <= CommandSocket::kRequestLimit && bytes.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, remainingMillis(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Writes all of `reply` unless the peer goes away or the deadline passes; never raises SIGPIPE.
void writeReply(int fd, const std::string& reply, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < reply.size()) {
        ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, remainingMillis(deadline)) <= 0) return;
            continue;
        }
        return;
    }
}

} // namespace

std::string socketReply(std::string_view requestBytes, const CommandRunner& runner) {
    std::optional<std::vector<std::string>> words;
    if (auto parsed = json::parse(requestBytes); parsed && parsed->is_array()) {
        words.emplace();
        for (const auto& item : *parsed) {
            if (!item.is_string()) {
                words.reset();
                break;
            }
            words->push_back(item.get<std::string>());
        }
    }
    AutomationReply reply;
    if (!words) {
        reply = {false, "the request could not be read"};
    } else {
        try {
            reply = runner(DisplayCommand::fromArguments(*words));
        } catch (const DisplayCommand::ParseError& error) {
            reply = {false, describe(error)};
        }
    }
    return std::string(reply.ok ? "OK" : "ERROR") + "\n" + reply.text + "\n";
}

CommandSocket::CommandSocket(CommandRunner runner, QObject* parent) : QObject(parent), runner_(std::move(runner)) {}

CommandSocket::~CommandSocket() { close(); }

bool CommandSocket::open(const std::string& path) {
    if (isOpen()) return true;
    if (!socketPathFits(path)) {
        // A shortened path would name another file: refuse it.
        log::error("command socket path too long");
        return false;
    }
    ::unlink(path.c_str());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());

    // The file must never exist with wider rights, not even between bind and chmod.
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        log::error("command socket not opened");
        return false;
    }
    descriptor_ = fd;
    path_ = path;
    notifier_ = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptClient(); });
    return true;
}

void CommandSocket::close() {
    if (!isOpen()) return;
    delete notifier_;
    notifier_ = nullptr;
    ::close(descriptor_);
    descriptor_ = -1;
    ::unlink(path_.c_str());
    path_.clear();
}

void CommandSocket::acceptClient() {
    int client = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;

    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        log::error("command socket: a client of another user was refused");
        ::close(client);
        emit exchanged();
        return;
    }

    const std::string request = readRequest(client, Clock::now() + deadline_);
    const std::string reply = socketReply(request, runner_);
    writeReply(client, reply, Clock::now() + deadline_);
    ::close(client);
    emit exchanged();
}

} // namespace vistrel
