#include "services/automation/automation_client.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "services/automation/command_socket_path.hpp"

namespace vistrel {
namespace {

constexpr const char* kNotRunning = "Vistrel isn't running, or commands are turned off in Automation.\n";

using Clock = std::chrono::steady_clock;

int remainingMillis(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void writeAll(FILE* stream, const std::string& text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

bool isAutomationClientRequest(int argc, char** argv) {
    return argc >= 2 && argv[1] && std::strcmp(argv[1], "display") == 0;
}

ClientResult runAutomationClient(const std::vector<std::string>& words, const std::optional<std::string>& socketPath,
                                 int timeoutMillis) {
    ClientResult result;
    // A path that does not fit the address is refused, never cut short: a shorter path
    // would name another file.
    if (!socketPath || !socketPathFits(*socketPath)) {
        result.err = kNotRunning;
        return result;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath->data(), socketPath->size());
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        result.err = kNotRunning;
        return result;
    }
    // Only the user's own program may answer.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        result.err = kNotRunning;
        return result;
    }

    std::string request;
    try {
        request = nlohmann::json(words).dump();
    } catch (const nlohmann::json::exception&) {
        request = "[]";
    }
    request += '\n';
    std::size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }

    std::string reply;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis);
    char buffer[4096];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, remainingMillis(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);

    const bool ok = reply.starts_with("OK\n");
    const auto lineFeed = reply.find('\n');
    std::string output = lineFeed == std::string::npos ? std::string() : reply.substr(lineFeed + 1);
    if (ok) {
        result.status = 0;
        result.out = std::move(output);
    } else {
        result.err = std::move(output);
    }
    return result;
}

int runAutomationClient(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);
    const ClientResult result = runAutomationClient(words, commandSocketPath());
    writeAll(stdout, result.out);
    writeAll(stderr, result.err);
    return result.status;
}

} // namespace vistrel
