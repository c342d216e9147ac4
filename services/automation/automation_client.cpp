#include "services/automation/automation_client.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/common/text.hpp"
#include "os/ipc/local_socket.hpp"
#include "services/automation/command_socket_path.hpp"

namespace vistrel {
namespace {

constexpr const char* kNotRunning = "Vistrel isn't running, or commands are turned off in Automation.\n";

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
    std::string request;
    try {
        request = nlohmann::json(words).dump();
    } catch (const nlohmann::json::exception&) {
        request = "[]";
    }
    request += '\n';
    const auto exchanged = os::ipc::exchange(*socketPath, request, std::chrono::milliseconds(timeoutMillis));
    // Somebody else's socket is treated as no program at all.
    if (!exchanged.connected || exchanged.refused) {
        result.err = kNotRunning;
        return result;
    }
    const std::string& reply = exchanged.reply;
    const bool ok = reply.starts_with("OK\n");
    const auto lineFeed = reply.find('\n');
    // The reply carries names and values as they were typed or stored; a terminal gets
    // valid UTF-8 whatever they hold.
    std::string output =
        lineFeed == std::string::npos ? std::string() : text::replacingInvalidUtf8(std::string_view(reply).substr(lineFeed + 1));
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
