#include "services/automation/automation_client.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/common/text.hpp"
#include "os/common/paths.hpp"
#include "os/ipc/instance_lock.hpp"
#include "os/ipc/local_socket.hpp"
#include "services/automation/command_socket_path.hpp"

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, text) text
#endif

namespace vistrel {
namespace {

constexpr const char* kNotRunning = "Vistrel isn't running, or commands are turned off in Automation.\n";

// The client has no Qt: its few texts carry their Vietnamese here, marked so that the
// translation table keeps the same wording.
struct Text {
    const char* english;
    const char* vietnamese;
};
const Text kNotAnswering{QT_TRANSLATE_NOOP("Vistrel", "The running copy of Vistrel (pid %1) does not answer."),
                         "Bản Vistrel đang chạy (pid %1) không phản hồi."};
const Text kNoSocket{
    QT_TRANSLATE_NOOP("Vistrel", "Vistrel is already running (pid %1) but cannot take requests from another start."),
    "Vistrel đang chạy (pid %1) nhưng không thể nhận yêu cầu từ một lần mở khác."};

bool vietnamese() {
    const auto value = [](const char* name) {
        const char* text = std::getenv(name);
        return std::string_view(text ? text : "");
    };
    std::string_view locale = value("LC_ALL");
    if (locale.empty()) locale = value("LC_MESSAGES");
    if (locale.empty()) locale = value("LANG");
    // LANGUAGE's list comes first, except under the C locale (as gettext reads them).
    if (!locale.empty() && locale != "C" && locale != "POSIX" && !value("LANGUAGE").empty()) locale = value("LANGUAGE");
    return locale.starts_with("vi");
}

std::string withPid(const Text& text, long pid) {
    std::string line = vietnamese() ? text.vietnamese : text.english;
    const auto at = line.find("%1");
    if (at != std::string::npos) line.replace(at, 2, std::to_string(pid));
    return line;
}

void writeAll(FILE* stream, const std::string& text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

std::string notAnsweringLine(long pid) { return withPid(kNotAnswering, pid); }

std::string noSocketLine(long pid) { return withPid(kNoSocket, pid); }

bool isAutomationClientRequest(const std::vector<std::string>& arguments) {
    return arguments.size() >= 2 && arguments[1] == "display";
}

std::vector<std::string> instanceLockPaths() {
    std::vector<std::string> paths;
    if (const auto runtime = os::runtimeDirectory()) paths.push_back(*runtime + "/" + os::ipc::kInstanceLockName);
    const std::string data = os::dataDirectory();
    paths.push_back(data + "/" + os::ipc::kDataLockName);
    paths.push_back(data);
    return paths;
}

namespace {

// No socket answers: the text for that, naming a copy that holds the instance lock but is
// stopped (before it got as far as listening), as one stopped later is named.
std::string noConnectionText(const std::vector<std::string>& lockPaths) {
    for (const std::string& path : lockPaths) {
        const auto pid = os::ipc::InstanceLock::holder(path);
        if (!pid) continue;
        if (os::ipc::activity(*pid).stopped) return notAnsweringLine(*pid) + '\n';
        break;
    }
    return kNotRunning;
}

} // namespace

ClientResult runAutomationClient(const std::vector<std::string>& words, const std::optional<std::string>& socketPath,
                                 int timeoutMillis, int stallCheckMillis, const std::vector<std::string>& lockPaths) {
    ClientResult result;
    // A path that does not fit the address is refused, never cut short: a shorter path
    // would name another file.
    if (!socketPath || !socketPathFits(*socketPath)) {
        result.err = noConnectionText(lockPaths);
        return result;
    }
    std::string request;
    try {
        request = nlohmann::json(words).dump();
    } catch (const nlohmann::json::exception&) {
        request = "[]";
    }
    request += '\n';
    const auto exchanged = os::ipc::exchange(*socketPath, request, std::chrono::milliseconds(timeoutMillis), false,
                                             std::chrono::milliseconds(stallCheckMillis));
    // Somebody else's socket is treated as no program at all.
    if (!exchanged.connected || exchanged.refused) {
        result.err = exchanged.refused ? kNotRunning : noConnectionText(lockPaths);
        return result;
    }
    if (exchanged.unanswered) {
        result.err = notAnsweringLine(exchanged.peer) + '\n';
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
    const ClientResult result =
        runAutomationClient(words, commandSocketPath(), 30000, kClientStallCheckMillis, instanceLockPaths());
    writeAll(stdout, result.out);
    writeAll(stderr, result.err);
    return result.status;
}

} // namespace vistrel
