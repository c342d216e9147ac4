/*
 * Sends text to a socket piece by piece and returns what the server answered as one string. The
 * local and the loopback client differ only in how they connect and share one blocking
 * send-and-read loop, which also closes the descriptor.
 */
#include "tests/services/automation/support.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/common/log.hpp"
#include "tests/support/raw_sockets.hpp"

namespace vistrel::testing {
namespace {

std::string exchangeOn(int fd, const std::vector<Chunk>& chunks, bool shutdownWrite) {
    for (const auto& chunk : chunks) {
        if (chunk.delayMillis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delayMillis));
        std::size_t sent = 0;
        while (sent < chunk.bytes.size()) {
            ssize_t n = ::send(fd, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
            // A failed send gives up this chunk only: the next ones are still tried, and an answer
            // that is already there is still read.
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    }
    if (shutdownWrite) ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[4096];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // The eight seconds count for each wait, not for the whole reply; on a timeout, what has
        // arrived so far is returned.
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
    // QCoreApplication keeps referring to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "test_services_automation";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    log::Store::shared().setMirrorToStderr(false);
}

int connectOnly(const std::string& path) { return test::connectToPath(path); }

std::string unixExchange(const std::string& path, const std::vector<Chunk>& chunks, bool shutdownWrite) {
    const int fd = test::connectToPath(path);
    if (fd < 0) return "<connect failed>";
    return exchangeOn(fd, chunks, shutdownWrite);
}

std::string tcpExchange(std::uint16_t port, const std::vector<Chunk>& chunks, bool shutdownWrite) {
    const int fd = test::connectToLoopback(port);
    if (fd < 0) return "<connect failed>";
    return exchangeOn(fd, chunks, shutdownWrite);
}

} // namespace vistrel::testing
