#include "os/ipc/local_socket.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vistrel::os::ipc {
namespace {

using Clock = std::chrono::steady_clock;

bool addressFor(const std::string& path, sockaddr_un& address) {
    if (!pathFits(path)) return false;
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

int remainingMillis(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool peerIs(int fd, uid_t user) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == user;
}

bool peerIsThisUser(int fd) { return peerIs(fd, ::geteuid()); }

pid_t peerProcess(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : 0;
}

} // namespace

bool pathFits(std::string_view path) { return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path); }

Probe probe(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Probe::absent : Probe::other;
    if (!S_ISSOCK(st.st_mode)) return Probe::other;
    sockaddr_un address{};
    if (!addressFor(path, address)) return Probe::other;
    // Non-blocking, so that a listener whose queue is full answers "live" at once instead
    // of holding this start until it accepts.
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return Probe::other;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Probe::live;
    switch (errno) {
    case ECONNREFUSED: return Probe::stale;
    case ENOENT: return Probe::absent;
    case EAGAIN:
    case EINPROGRESS: return Probe::live;
    default: return Probe::other;
    }
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int Descriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Descriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Listener::Opened Listener::open(const std::string& path, int backlog) {
    if (isOpen()) return Opened::ok;
    sockaddr_un address{};
    if (!addressFor(path, address)) return Opened::tooLong;
    switch (probe(path)) {
    case Probe::live: return Opened::inUse;
    case Probe::stale: ::unlink(path.c_str()); break;
    case Probe::other: {
        // A plain file (or anything but a socket) in our private folder is debris; a socket
        // that cannot be told apart is left alone.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return Opened::inUse;
        ::unlink(path.c_str());
        break;
    }
    case Probe::absent: break;
    }

    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return Opened::failed;
    // The file must never exist with wider rights, not even between bind and chmod.
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound) return errno == EADDRINUSE ? Opened::inUse : Opened::failed;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), backlog) != 0) {
        ::unlink(path.c_str());
        return Opened::failed;
    }
    fd_ = std::move(fd);
    path_ = path;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    owner_ = ::geteuid();
    return Opened::ok;
}

Listener::Opened Listener::openLoopback(std::uint16_t port, int backlog) {
    if (isOpen()) return Opened::ok;
    Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return Opened::failed;
    // A restart may bind again while the last connections wait out their close; a port
    // with a listener on it is still refused.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno == EADDRINUSE ? Opened::inUse : Opened::failed;
    if (::listen(fd.get(), backlog) != 0) return Opened::failed;
    socklen_t length = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return Opened::failed;
    fd_ = std::move(fd);
    port_ = ntohs(address.sin_port);
    return Opened::ok;
}

void Listener::close() {
    if (!isOpen()) return;
    fd_.reset();
    if (port_ != 0) {
        port_ = 0;
        return;
    }
    struct stat st {};
    // Another copy may have replaced the file since; its socket is not ours to remove.
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
    path_.clear();
}

Listener::Accepted Listener::accept(Descriptor& connection) {
    while (true) {
        const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return Accepted::none;
        }
        if (port_ == 0 && !peerIs(fd, owner_)) {
            ::close(fd);
            return Accepted::refused;
        }
        connection = Descriptor(fd);
        return Accepted::connection;
    }
}

// A read shorter than asked for ends the call (`progress`), so the end of stream may be told
// by the next call.
IoResult readAvailable(int fd, std::string& into, std::size_t limit) {
    char buffer[4096];
    bool any = false;
    while (into.size() < limit) {
        const std::size_t room = std::min(sizeof buffer, limit - into.size());
        const ssize_t n = ::recv(fd, buffer, room, 0);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            any = true;
            // Less than asked for: that was all there was. Asking again to hear so would
            // cost a call per exchange; what comes later wakes the reader again.
            if (static_cast<std::size_t>(n) < room) return IoResult::progress;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return any ? IoResult::progress : IoResult::wouldBlock;
        return IoResult::closed; // end of stream or an error
    }
    return IoResult::progress;
}

IoResult sendAvailable(int fd, std::string_view data, std::size_t& sent) {
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return IoResult::wouldBlock;
        return IoResult::closed;
    }
    return IoResult::progress;
}

void shutdownWrite(int fd) { ::shutdown(fd, SHUT_WR); }

void discardAvailable(int fd) {
    char buffer[4096];
    for (int rounds = 0; rounds < 16; ++rounds) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}

Activity activity(pid_t pid, const std::string& procRoot) {
    Activity out;
    if (pid <= 0) return out;
    const std::string path = procRoot + "/" + std::to_string(pid) + "/stat";
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return out;
    char buffer[1024];
    ssize_t n = 0;
    do {
        n = ::read(fd.get(), buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return out;
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    // The command name in parentheses may hold anything, spaces and parentheses included:
    // the fields start after the last ')'. Then: state, and 11 fields on, utime and stime.
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return out;
    std::vector<std::string_view> fields;
    std::size_t at = close + 1;
    while (at < text.size() && fields.size() < 13) {
        while (at < text.size() && text[at] == ' ') ++at;
        const auto end = std::min(text.find(' ', at), text.size());
        if (end > at) fields.push_back(text.substr(at, end - at));
        at = end;
    }
    if (fields.size() < 13 || fields[0].empty()) return out;
    const auto number = [](std::string_view field) {
        unsigned long long value = 0;
        for (char c : field) {
            if (c < '0' || c > '9') break;
            value = value * 10 + static_cast<unsigned long long>(c - '0');
        }
        return value;
    };
    const char state = fields[0][0];
    out.present = true;
    out.stopped = state == 'T' || state == 't' || state == 'Z' || state == 'X';
    out.getsOn = state == 'R' || state == 'D';
    out.ticks = number(fields[11]) + number(fields[12]);
    return out;
}

ClientExchange exchange(const std::string& path, std::string_view request, std::chrono::milliseconds timeout,
                        bool halfClose, std::chrono::milliseconds stallCheck) {
    ClientExchange result;
    sockaddr_un address{};
    if (!addressFor(path, address)) return result;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return result;
    // A listener with a full queue makes connect wait; the send timeout bounds that wait.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval limit{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        result.noListener = errno == ECONNREFUSED || errno == ENOENT;
        return result;
    }
    result.connected = true;
    result.peer = peerProcess(fd.get());
    // Only the user's own program may answer.
    if (!peerIsThisUser(fd.get())) {
        result.refused = true;
        return result;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    if (halfClose) shutdownWrite(fd.get());

    const auto deadline = Clock::now() + timeout;
    const bool checking = stallCheck.count() > 0 && result.peer > 0;
    auto nextCheck = Clock::now() + stallCheck;
    unsigned long long ticks = checking ? activity(result.peer).ticks : 0;
    char buffer[4096];
    while (true) {
        const auto until = checking && result.reply.empty() ? std::min(deadline, nextCheck) : deadline;
        pollfd p{fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMillis(until));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 && until != deadline && Clock::now() < deadline) {
            // Nothing yet: is it working at it? One that used no processor time since the
            // last look is stuck, unless it is waiting for a processor or the disk (a loaded
            // machine, a slow write): that one is getting on, only slowly.
            const Activity now = activity(result.peer);
            if (!now.present || now.stopped || (now.ticks == ticks && !now.getsOn)) {
                result.unanswered = true;
                break;
            }
            ticks = now.ticks;
            nextCheck = Clock::now() + stallCheck;
            continue;
        }
        if (ready <= 0) {
            result.unanswered = result.reply.empty();
            break;
        }
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.reply.append(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

} // namespace vistrel::os::ipc
