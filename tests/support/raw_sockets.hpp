#pragma once
// Raw client connections for the tests and benchmarks that speak to the command socket and
// the HTTP endpoint byte by byte: blocking, close-on-exec, and the descriptor is the
// caller's to close. -1 when nobody accepts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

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

} // namespace vistrel::test
