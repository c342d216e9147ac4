#pragma once
// Raw client connections for the tests and benchmarks that speak to the command socket and
// the HTTP endpoint byte by byte: blocking, close-on-exec, and the descriptor is the
// caller's to close. -1 when nobody accepts. And a running copy's socket that does not
// answer, in a child process.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vistrel::test {

// A connection to the local socket at `path`.
inline int connectToPath(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connection to `port` on 127.0.0.1.
inline int connectToLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` on `fd`, reads the reply to the end of stream and closes `fd`; nothing
// when `fd` is not a connection.
inline std::string exchangeOn(int fd, const std::string& request) {
    std::string reply;
    if (fd < 0) return reply;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

// A running copy of the program in a child process that listens at `path` and then either
// stops (SIGSTOP: it answers nothing and does nothing until killed) or accepts one
// client, works the processor for `busyMs` (busy, not stuck), reads the request and
// writes `reply`. Returns once the child listens (the socket's file is there from its bind,
// a moment before a client can connect), with the child's process id; -1 when it could not
// listen. The caller kills and reaps it.
inline pid_t listenInChild(const std::string& path, bool stop, int busyMs, std::string_view reply) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return -1;
    }
    if (pid > 0) {
        ::close(ready[1]);
        char byte = 0;
        ssize_t n;
        do n = ::read(ready[0], &byte, 1);
        while (n < 0 && errno == EINTR);
        ::close(ready[0]);
        if (n == 1) return pid;
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    ::close(ready[0]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
    [[maybe_unused]] const ssize_t told = ::write(ready[1], "l", 1);
    ::close(ready[1]);
    if (stop) ::raise(SIGSTOP);
    const int client = ::accept(fd, nullptr, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
    while (std::chrono::steady_clock::now() < until) {
    }
    char buffer[256];
    [[maybe_unused]] const ssize_t n = ::read(client, buffer, sizeof buffer);
    [[maybe_unused]] const ssize_t w = ::write(client, reply.data(), reply.size());
    ::_exit(0);
}

} // namespace vistrel::test
