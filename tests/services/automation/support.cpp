#include "tests/services/automation/support.hpp"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/common/log.hpp"

namespace vistrel::testing {
namespace {

std::string exchangeOn(int fd, const std::vector<Chunk>& chunks, bool shutdownWrite) {
    for (const auto& chunk : chunks) {
        if (chunk.delayMillis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delayMillis));
        std::size_t sent = 0;
        while (sent < chunk.bytes.size()) {
            ssize_t n = ::send(fd, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    }
    if (shutdownWrite) ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[4096];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 8000) <= 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

} // namespace

void ensureApplication() {
    static int argc = 1;
    static char name[] = "test_services_automation";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    log::Store::shared().setMirrorToStderr(false);
}

int connectOnly(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string unixExchange(const std::string& path, const std::vector<Chunk>& chunks, bool shutdownWrite) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "<connect failed>";
    }
    return exchangeOn(fd, chunks, shutdownWrite);
}

std::string tcpExchange(std::uint16_t port, const std::vector<Chunk>& chunks, bool shutdownWrite) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "<connect failed>";
    }
    return exchangeOn(fd, chunks, shutdownWrite);
}

} // namespace vistrel::testing
